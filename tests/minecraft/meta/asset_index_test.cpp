#include "minecraft/meta/asset_index.h"

#include <gtest/gtest.h>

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
  auto items = asset_object_downloads(asset_object_files(*index, game), "https://res.example", game);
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

}  // namespace
}  // namespace launcher::minecraft::meta
