/*
 * Checks how update_endpoint joins a base address with the update path and fills in the values for
 * system, processor and version, and which bases it refuses with an error.
 */
#include "updater/update_endpoint.h"

#include <gtest/gtest.h>

namespace launcher::updater {
namespace {

const EndpointValues kValues{"linux", "x86_64", "0.1.4"};

TEST(UpdateEndpoint, FillsThePlaceholdersAfterTheBase) {
  EXPECT_EQ(update_endpoint("http://127.0.0.1:8080", kValues),
            "http://127.0.0.1:8080/api/launcher/update/linux/x86_64/0.1.4");
  EXPECT_EQ(update_endpoint("https://example.test/base", kValues),
            "https://example.test/base/api/launcher/update/linux/x86_64/0.1.4");
}

TEST(UpdateEndpoint, RefusesAddressesItCannotAsk) {
  auto relative = update_endpoint("not a url", kValues);
  ASSERT_FALSE(relative);
  EXPECT_TRUE(relative.error().starts_with(
      "bad update address not a url/api/launcher/update/{{target}}/{{arch}}/{{current_version}}: "))
      << relative.error();

  // A file address parses as a URL, so it gets past the first refusal and is turned down for its
  // scheme.
  auto file = update_endpoint("file:///tmp", kValues);
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("neither http nor https"), std::string::npos) << file.error();
}

}  // namespace
}  // namespace launcher::updater
