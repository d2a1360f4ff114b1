/*
 * Runs link_allowed over a table of links: one passes if it is a web link equal to a catalog
 * entry, or if it begins with a built-in sign-in prefix.
 */
#include "main/open_url.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace launcher::commands {
namespace {

TEST(OpenUrl, OnlyHttpLinksOfTheCatalogOrUnderTheSignInPrefixesOpen) {
  const std::vector<std::string> catalog = {"https://hearthlode.net/rules", "mailto:team@hearthlode.net",
                                            "http://wiki.example.org/a"};
  struct Case {
    const char* url;
    bool allowed;
  };
  // The final "/" is part of each prefix, so the host name must end there: a longer host that goes
  // on after ".com" with ".evil" has a "." where the prefix wants "/". A bare host without the "/"
  // fails for the same reason. Nothing is normalised first, so a catalog link in another case or
  // with an added "/" is a different link.
  const Case cases[] = {
      {"https://hearthlode.net/rules", true},           // exact catalog link
      {"HTTPS://hearthlode.net/rules", false},          // upper-case scheme
      {"https://hearthlode.net/rules/", false},         // not byte for byte
      {"https://hearthlode.net/rule", false},
      {"http://wiki.example.org/a", true},
      {"mailto:team@hearthlode.net", false},            // in the catalog, but no web link
      {"https://www.microsoft.com/", true},             // a prefix itself
      {"https://www.microsoft.com", false},             // without its final "/"
      {"https://www.microsoft.com/link", true},
      {"https://microsoft.com/", true},
      {"https://microsoft.com", false},
      {"https://login.live.com/oauth20_remoteconnect.srf", true},
      {"https://login.live.com", false},
      {"https://login.microsoftonline.com/consumers/", true},
      {"https://login.microsoftonline.com", false},
      {"http://www.microsoft.com/", false},             // prefixes are https
      {"https://www.microsoft.com.evil.example/", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(link_allowed(c.url, catalog), c.allowed) << c.url;
}

}  // namespace
}  // namespace launcher::commands
