#include "minecraft/meta/asset_index.h"

#include <gtest/gtest.h>

#include "minecraft/meta/metadata_cache.h"
#include "support/block_on.h"
#include "support/heap_in_use.h"

namespace launcher::minecraft::meta {
namespace {

namespace fs = std::filesystem;

const std::string kHashA = "aa11111111111111111111111111111111111111";
const std::string kHashB = "bb22222222222222222222222222222222222222";

TEST(PlanAssetDownloads, OneDownloadPerHashInsideTheObjectsFolder) {
  auto index = parse_asset_index("https://res.example/i.json", R"({"objects":{
    "minecraft/sounds/a.ogg":{"hash":")" + kHashA + R"(","size":10},
    "minecraft/sounds/copy.ogg":{"hash":")" + kHashA + R"(","size":10},
    "icons/b.png":{"hash":")" + kHashB + R"(","size":7},
    "short":{"hash":"a","size":1},
    "escape":{"hash":"../../etc/passwd","size":1},
    "escape2":{"hash":"../../etc/passwd00000000000000000000000000","size":1},
    "not hex":{"hash":"zz22222222222222222222222222222222222222","size":1}
  }, "virtual": true})");
  ASSERT_TRUE(index.has_value()) << index.error();
  const fs::path game = "/games/mc";
  runtime::Runtime rt(1);
  // Nothing is on disk there: every object is missing.
  auto files = test::block_on(rt, download::missing_files(asset_object_files(*index, game)));
  auto items = asset_object_downloads(std::move(files), "https://res.example", game);
  ASSERT_EQ(items.size(), 2u);
  std::map<std::string, download::DownloadItem> by_hash;
  for (auto& item : items) {
    EXPECT_EQ(item.path.parent_path().parent_path(), game / "assets" / "objects");
    by_hash[*item.sha1] = item;
  }
  EXPECT_EQ(by_hash.at(kHashA).url, "https://res.example/aa/" + kHashA);
  EXPECT_EQ(by_hash.at(kHashA).path, game / "assets/objects/aa" / kHashA);
  EXPECT_EQ(by_hash.at(kHashA).size, 10u);
  EXPECT_EQ(by_hash.at(kHashB).size, 7u);
}

TEST(ParseAssetIndex, IsStrictAboutObjects) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"objects":{}})", true},
      {R"({})", false},
      {R"({"objects":{"a":{"hash":"h","size":1.5}}})", false},
      {R"({"objects":{"a":{"hash":"h","size":-1}}})", false},
      {R"({"objects":{"a":{"hash":"h"}}})", false},
  };
  for (const auto& [text, reads] : cases) EXPECT_EQ(parse_asset_index("u", text).has_value(), reads) << text;
  auto repeated = parse_asset_index("u", R"({"objects":{"a":{"hash":"h1","size":1},"a":{"hash":"h2","size":2}}})");
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->objects.at("a").hash, "h2");
  EXPECT_TRUE(asset_object_files(*parse_asset_index("u", R"({"objects":{}})"), "/g").empty());
}

// "0":1,"1":1,... with `count` members.
std::string members(std::size_t count) {
  std::string text;
  text.reserve(count * 10);
  for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\":1";
  return text;
}

// "":{"hash":"","size":0},... with `count` members, the shortest an object
// can be. (A member that is no object at all is refused at the first one,
// by its type, before any bound is reached.)
std::string shortest_members(std::size_t count) {
  std::string text;
  text.reserve(count * 25);
  for (std::size_t i = 0; i < count; ++i) text += i > 0 ? R"(,"":{"hash":"","size":0})" : R"("":{"hash":"","size":0})";
  return text;
}

// {"objects":{...}} with `count` objects named 0, 1, ..., each with `inner`
// as its members, and `after` placed after "objects".
std::string index_of(std::size_t count, const std::string& inner = R"("hash":"h","size":1)",
                     const std::string& after = "") {
  std::string text = R"({"objects":{)";
  text.reserve(count * (inner.size() + 12) + after.size() + 16);
  for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\":{" + inner + "}";
  return text + "}" + after + "}";
}

// {"objects":{...}} with `count` objects as a game's index writes them,
// each name and hash as long as a real one's.
std::string game_index(std::size_t count) {
  std::string text = R"({"objects":{)";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const std::string hash = std::string(40 - n.size(), 'a') + n;
    text += (i > 0 ? ", \"" : "\"") + std::string("minecraft/sounds/ambient/cave/cave") + n +
            R"(.ogg": {"hash": ")" + hash + R"(", "size": 12345})";
  }
  return text + "}}";
}

TEST(ParseAssetIndex, RefusesMoreObjectsThanAnyGameHas) {
  const std::string refusal = "Bad metadata from res.example: the asset index lists more than " +
                              std::to_string(kAssetObjectLimit) + " objects, far more than any game has";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::size_t> objects;  // none: refused as a flood
  };
  const std::string flood = index_of(kAssetObjectLimit + 1);
  const Case cases[] = {
      {"exactly the limit", index_of(kAssetObjectLimit), kAssetObjectLimit},
      {"a game's 5,000 objects, longer than five bytes per allowed object", game_index(5'000), 5'000},
      {"one past the limit", flood, std::nullopt},
      // Repeated empty names with the shortest objects: every entry counts,
      // a repeated name too.
      {"one past the limit, each member as short as can be",
       R"({"objects":{)" + shortest_members(kAssetObjectLimit + 1) + "}}", std::nullopt},
      // A number the quick scan leaves to nlohmann before the objects: the
      // count goes on through nlohmann's parser.
      {"one past the limit, after a number only nlohmann reads",
       R"({"tiny":1e-400,)" + flood.substr(1), std::nullopt},
      // Refused as soon as the count is passed, not read to its end.
      {"one past the limit, then cut short", flood.substr(0, flood.size() - 10), std::nullopt},
      // Only the members of "objects" count, not theirs nor another key's.
      {"many members inside each object",
       index_of(2, R"("hash":"h","size":1,"x":{)" + members(kAssetObjectLimit + 1) + "}"), std::size_t{2}},
      {"many members beside the objects",
       index_of(3, R"("hash":"h","size":1)", R"(,"virtual":{)" + members(kAssetObjectLimit + 1) + "}"),
       std::size_t{3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto index = parse_asset_index("https://res.example/indexes/flood.json", c.text);
    if (c.objects) {
      ASSERT_TRUE(index.has_value()) << index.error();
      EXPECT_EQ(index->objects.size(), *c.objects);
    } else {
      ASSERT_FALSE(index.has_value());
      EXPECT_EQ(index.error(), refusal);
    }
  }
}

// The bound belongs to the record: an index read through it by any way
// refuses a flood, and a game's index of 5,000 objects (some 585 KB) is
// read in one pass like any other.
TEST(ParseAssetIndex, TheRecordItselfBoundsItsObjects) {
  const std::string game = game_index(5'000);
  ASSERT_GT(game.size(), std::size_t{500'000});
  auto read = records::parse<AssetIndex>(game);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->objects.size(), 5'000u);
  auto flood = records::parse<AssetIndex>(index_of(kAssetObjectLimit + 1));
  ASSERT_FALSE(flood);
  EXPECT_EQ(flood.error(), "the asset index lists more than " + std::to_string(kAssetObjectLimit) +
                               " objects, far more than any game has");
}

// A document deeper than any record is refused at once, not after a pass
// over it: the parser's stack for 64 MiB of brackets came to some 50 MiB.
TEST(ParseAssetIndex, ADocumentDeeperThanAnyRecordCostsNothingToRefuse) {
  const std::string brackets(kMetadataLimit - 1, '[');
  const std::string objects = R"({"objects":)" + std::string(kMetadataLimit / 2, '[');
  for (const auto& text : {brackets, objects}) {
    Result<AssetIndex> index;
    const std::size_t growth = test::peak_heap_growth_bytes([&] { index = parse_asset_index("u", text); });
    EXPECT_FALSE(index.has_value());
    EXPECT_LT(growth, std::size_t{4} << 20) << text.substr(0, 12);
  }
}

}  // namespace
}  // namespace launcher::minecraft::meta
