/*
 * Checks how a loader version is chosen from published lists, with plain strings and no network.
 * For Forge, a build comes from the promotions and is then matched to a full version in the maven
 * list; for NeoForge, the game version gives a number prefix and the newest entry under it wins.
 * The last tests cover what these rest on: number keys for comparing versions and the reading of
 * version tags from maven metadata. Most tests are tables whose expected value is a Result, so a
 * version and an error text are compared in the same way.
 */
#include "minecraft/forge/forge_versions.h"

#include <gtest/gtest.h>

namespace launcher::minecraft::forge {
namespace {

using Versions = std::vector<std::string>;

// Puts the entries in as they are, without escaping, so a test can pass text that already holds an
// entity.
std::string xml_of(const Versions& versions) {
  std::string xml = "<metadata><versioning><versions>";
  for (const auto& v : versions) xml += "<version>" + v + "</version>";
  return xml + "</versions></versioning></metadata>";
}

TEST(ForgeVersions, RecommendedBeforeLatest) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> promos;
    Result<std::string> build;
  };
  const Case cases[] = {
      {"both", {{"1.20.1-latest", "47.3.0"}, {"1.20.1-recommended", "47.2.0"}, {"1.20-latest", "46.0.1"}}, "47.2.0"},
      {"latest only", {{"1.20.1-latest", "47.3.0"}}, "47.3.0"},
      {"another version only", {{"1.20-recommended", "46.0.1"}}, fail("Forge has no build for Minecraft 1.20.1")},
  };
  for (const auto& c : cases) EXPECT_EQ(promoted_forge_build({c.promos}, "1.20.1"), c.build) << c.name;
}

TEST(ForgeVersions, PromotionsReadOrFailAsBadMetadata) {
  auto read = read_promotions("https://files.example/p.json", R"({"homepage":"x","promos":{"1.20.1-latest":"47.3.0"}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->promos.at("1.20.1-latest"), "47.3.0");
  // Valid JSON, but promos is a list where an object is needed. The error names only the host and
  // leaves out the path.
  auto bad = read_promotions("https://files.example/p.json", R"({"promos":[1]})");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Bad metadata from files.example: ")) << bad.error();
}

TEST(ForgeVersions, TheForgeVersionIsTheGameVersionAndBuildOrThatFollowedByADash) {
  // The near misses stand before the right entries on purpose. 1.20.1-47.2.00 begins with
  // 1.20.1-47.2.0, so a search by bare prefix would stop at the wrong one.
  const Versions list = {"1.20.1-47.2.00", "1.20.1-47.2.0", "1.7.10-10.13.4.16140", "1.7.10-10.13.4.1614-1.7.10"};
  struct Case {
    const char* name;
    std::string game, build;
    Result<std::string> version;
  };
  // Game version and build are joined with a dash before the search, so a build that already
  // carries the game version is looked up as 1.20.1-1.20.1-47.2.0 and not found.
  const Case cases[] = {
      {"exact, past a longer build that merely starts the same", "1.20.1", "47.2.0", "1.20.1-47.2.0"},
      {"continued with a dash", "1.7.10", "10.13.4.1614", "1.7.10-10.13.4.1614-1.7.10"},
      {"a build that carries the game version already", "1.20.1", "1.20.1-47.2.0",
       fail("Forge 1.20.1-47.2.0 doesn't exist for Minecraft 1.20.1")},
      {"unknown build", "1.20.1", "47.9.9", fail("Forge 47.9.9 doesn't exist for Minecraft 1.20.1")},
  };
  for (const auto& c : cases) EXPECT_EQ(find_forge_version(list, c.game, c.build), c.version) << c.name;
}

TEST(ForgeVersions, NeoForgePicksTheNewestReleaseByNumbers) {
  struct Case {
    const char* name;
    std::string game;
    Versions list;
    Result<std::string> version;
  };
  const auto unsupported = [](const char* game) { return fail(std::string("NeoForge doesn't support Minecraft ") + game); };
  // For 1.21.1 the leading 1 is dropped and entries under 21.1 count; for 1.21 the missing third
  // piece is taken as 0, giving 21.0. Compared as text 21.1.9 would beat 21.1.10, so the pieces
  // are compared as numbers. A beta is taken only if no release matches.
  const Case cases[] = {
      {"numeric order, beta passed over", "1.21.1", {"21.1.9", "21.1.10", "21.1.11-beta", "21.0.99"}, "21.1.10"},
      {"only betas: the newest beta", "1.21.1", {"21.1.2-beta", "21.1.1-beta"}, "21.1.2-beta"},
      {"two-piece game version", "1.21", {"21.0.5", "21.1.9"}, "21.0.5"},
      {"three-piece prefix is not a prefix of a longer minor", "1.20.4", {"20.4.5", "20.40.1"}, "20.4.5"},
      {"new numbering", "25.1", {"25.1.0.3", "25.1.0.12-beta", "25.1.0.11"}, "25.1.0.11"},
      {"nothing under the prefix", "1.20.1", {"20.2.1", "21.1.1"}, unsupported("1.20.1")},
      {"four pieces", "1.20.4.1", {"20.4.1"}, unsupported("1.20.4.1")},
      {"not digits", "1.21-pre1", {"21.0.1"}, unsupported("1.21-pre1")},
      {"empty piece", "1..1", {"1.1"}, unsupported("1..1")},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_neoforge_version(c.list, c.game), c.version) << c.name;
}

TEST(ForgeVersions, EqualKeysKeepTheirDocumentOrder) {
  // 21.1.10 and 21.1.010 have the same key; the later one in the document wins.
  EXPECT_EQ(pick_neoforge_version({"21.1.010", "21.1.10", "21.1.9"}, "1.21.1"), "21.1.10");
  // Swapping the two entries swaps the answer, so the tie is settled by position and not by the
  // text.
  EXPECT_EQ(pick_neoforge_version({"21.1.10", "21.1.010", "21.1.9"}, "1.21.1"), "21.1.010");
}

TEST(ForgeVersions, VersionKeys) {
  using Key = std::vector<std::uint64_t>;
  // The key takes pieces from the left and ends at the first one that does not read as a number. A
  // suffix after a dash is left out, so a beta has the same key as its release and has to be told
  // apart by other means.
  EXPECT_EQ(version_key("21.1.77"), (Key{21, 1, 77}));
  EXPECT_EQ(version_key("21.1.77-beta"), (Key{21, 1, 77}));
  EXPECT_EQ(version_key("21.1.x"), (Key{21, 1}));
  // An empty piece ends the key too, so the 1 after it is lost.
  EXPECT_EQ(version_key("21..1"), (Key{21}));
  EXPECT_EQ(version_key("x.1"), Key{});
  // The first piece is above 18446744073709551615, the largest 64-bit value, so nothing is read,
  // not even the 1 after it.
  EXPECT_EQ(version_key("99999999999999999999.1"), Key{});  // past 64 bits does not read
}

TEST(ForgeVersions, MavenListTakesEntriesRaw) {
  // Neither trimmed nor decoded: the spaces and the entity come back as written.
  EXPECT_EQ(maven_version_list(xml_of({"1", " 2 ", "a&amp;b"})), (Versions{"1", " 2 ", "a&amp;b"}));
  // An entry without its closing tag runs to the next opening tag, or to the end.
  EXPECT_EQ(maven_version_list("<version>1<version>2</version><version>3"), (Versions{"1", "2", "3"}));
  // The enclosing versions tag must not be taken for a version tag, though the names differ by one
  // letter.
  EXPECT_EQ(maven_version_list("<versions></versions>"), Versions{});
}

}  // namespace
}  // namespace launcher::minecraft::forge
