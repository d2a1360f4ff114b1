/*
 * Runs normalize_server_url over a table pairing each input with the text it must give, or with
 * nullopt where the input is refused. Accepted addresses lose the blanks around them and their
 * trailing slashes and otherwise stay as typed, letter case included.
 */
#include "settings/server_url.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace launcher::settings {
namespace {

TEST(ServerUrl, NormalizeServerUrl) {
  struct Row {
    std::string input;
    std::optional<std::string> expected;
  };
  // Slashes go from the very end only: /base/api// becomes /base/api, while /?q=1 keeps its slash
  // because the text ends in the query. Port 65536 is one past the largest 16-bit number, hence
  // refused.
  const std::vector<Row> rows = {
      {"https://example.com", "https://example.com"},
      {"  https://example.com//  ", "https://example.com"},
      {"\xc2\xa0\thttps://example.com/\xe3\x80\x80", "https://example.com"},  // no-break and ideographic spaces
      {"\xe2\x80\x83https://example.com\xe2\x80\xa8", "https://example.com"},  // em space, line separator
      {"HTTP://Example.COM/", "HTTP://Example.COM"},
      {"hTtPs://example.com", "hTtPs://example.com"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"https://example.com:8443/base/api//", "https://example.com:8443/base/api"},
      {"https://example.com/?q=1", "https://example.com/?q=1"},
      {"https://user@example.com", "https://user@example.com"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"example.com", std::nullopt},
      {"//example.com", std::nullopt},
      {"ftp://example.com", std::nullopt},
      {"ws://example.com", std::nullopt},
      {"wss://example.com", std::nullopt},
      {"file:///tmp/catalog", std::nullopt},
      {"https://", std::nullopt},
      {"https:///", std::nullopt},
      {"https://:443", std::nullopt},
      {"http:example.com", std::nullopt},
      {"https://exa mple.com", std::nullopt},
      {"https://example.com:65536", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"/", std::nullopt},
  };
  // The quotes around the input make blank rows readable in a failure message.
  for (const auto& row : rows) EXPECT_EQ(normalize_server_url(row.input), row.expected) << '"' << row.input << '"';
}

}  // namespace
}  // namespace launcher::settings
