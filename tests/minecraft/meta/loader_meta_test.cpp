/*
 * Checks how a loader's name is recognised, how a list of loader versions is read from JSON, and
 * which entry of that list is chosen. The choice tests go through list_of, so each list passes the
 * real parser before choose_loader_version sees it.
 */
#include "minecraft/meta/loader_meta.h"

#include <gtest/gtest.h>

namespace launcher::minecraft::meta {
namespace {

// Only letter case is forgiven: a leading space makes the name unknown.
TEST(ParseLoader, ComparesAsciiLettersInLowerCase) {
  const std::pair<const char*, std::optional<LoaderKind>> cases[] = {
      {"vanilla", LoaderKind::vanilla}, {"Fabric", LoaderKind::fabric},   {"QUILT", LoaderKind::quilt},
      {"forge", LoaderKind::forge},     {"NEOFORGE", LoaderKind::neoforge}, {" fabric", std::nullopt},
      {"", std::nullopt},               {"rift", std::nullopt},
  };
  for (const auto& [name, kind] : cases) {
    auto parsed = parse_loader(name);
    if (kind) {
      EXPECT_EQ(parsed, *kind) << name;
    } else {
      // The text repeats the name as it was given, so the empty name yields a sentence that starts
      // with a space.
      EXPECT_EQ(parsed.error(), std::string(name) + " profiles aren't supported yet");
    }
  }
}

// A list that does not read is reported here and becomes an empty one, so the calling test goes
// on.
std::vector<LoaderEntry> list_of(std::string_view json) {
  auto list = parse_loader_versions("https://meta.example/v2/versions/loader/1.20", json);
  EXPECT_TRUE(list.has_value()) << (list ? "" : list.error());
  return list.value_or(std::vector<LoaderEntry>{});
}

// A requested version is matched by name, whatever its stable mark, and its absence is a failure,
// not a reason to pick another. Without a request, an entry marked false is passed over, and so is
// an unmarked one with "beta" or "pre" in its version. If that leaves none, the first entry is
// used: 0.5 (false) before 0.4-pre gives 0.5.
TEST(ChooseLoaderVersion, PrefersTheRequestedThenTheStableThenTheFirst) {
  struct Case {
    const char* name;
    const char* list;
    std::optional<std::string> requested;
    const char* answer;  // a version, or the failure text
  };
  const Case cases[] = {
      {"the first entry marked stable", R"([{"loader":{"version":"0.2-pre1"}},{"loader":{"version":"0.1","stable":true}}])",
       std::nullopt, "0.1"},
      {"unknown stability without beta or pre", R"([{"loader":{"version":"0.3-beta"}},{"loader":{"version":"0.2"}}])",
       std::nullopt, "0.2"},
      {"the beta test is case-sensitive", R"([{"loader":{"version":"0.3-Beta"}}])", std::nullopt, "0.3-Beta"},
      {"all unstable: the first entry", R"([{"loader":{"version":"a","stable":false}},{"loader":{"version":"b","stable":false}}])",
       std::nullopt, "a"},
      {"stable false is never the stable pick", R"([{"loader":{"version":"0.5","stable":false}},{"loader":{"version":"0.4-pre"}}])",
       std::nullopt, "0.5"},
      {"an empty list", "[]", std::nullopt, "fabric doesn't support Minecraft 1.20 yet"},
      {"a requested version marked unstable is used", R"([{"loader":{"version":"0.1","stable":true}},{"loader":{"version":"0.2","stable":false}}])",
       "0.2", "0.2"},
      {"a requested version missing from the list", R"([{"loader":{"version":"0.1","stable":true}}])", "0.9",
       "fabric 0.9 isn't available for Minecraft 1.20"},
  };
  for (const auto& c : cases) {
    auto chosen = choose_loader_version(list_of(c.list), "fabric", c.requested, "1.20");
    // One column serves both outcomes: the chosen version is compared on success, the error text
    // on failure.
    EXPECT_EQ(chosen ? chosen->loader.version : chosen.error(), c.answer) << c.name;
  }
}

TEST(ParseLoaderVersions, RefusesAnEntryOfTheWrongShape) {
  // In turn: an object where a list belongs, a missing version, a mark that is text, and a field
  // given twice.
  const char* bad[] = {R"({"loader":{"version":"1"}})", R"([{"loader":{}}])", R"([{"loader":{"version":"1","stable":"yes"}}])",
                       R"([{"loader":{"version":"1","version":"2"}}])"};
  for (const char* text : bad) {
    auto list = parse_loader_versions("https://meta.example/x", text);
    ASSERT_FALSE(list.has_value()) << text;
    EXPECT_TRUE(list.error().starts_with("Bad metadata from meta.example: ")) << list.error();
  }
  // Members the record does not know are skipped, and a null mark reads like an absent one.
  auto skipped = parse_loader_versions("u", R"([{"intermediary":{"x":1},"loader":{"version":"1","stable":null,"build":3}}])");
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->at(0).loader, (LoaderVersion{"1", std::nullopt}));
}

}  // namespace
}  // namespace launcher::minecraft::meta
