// The game's default skins, from game jars built in the test.
#include "skins/default_skins.h"

#include <gtest/gtest.h>

#include "folders/data_folder.h"
#include "platform/base64.h"
#include "platform/whole_file.h"
#include "skins/skins.h"
#include "support/block_on.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace launcher::skins {
namespace {

namespace fs = std::filesystem;
using launcher::test::ZipEntry;
using nlohmann::json;

// Two layouts are covered: one folder per model, and the flat one that the 1.7 and 1.8 jars below
// use.
const std::string kWide = "assets/minecraft/textures/entity/player/wide/steve.png";
const std::string kSlim = "assets/minecraft/textures/entity/player/slim/alex.png";
const std::string kLegacySteve = "assets/minecraft/textures/entity/steve.png";
const std::string kLegacyAlex = "assets/minecraft/textures/entity/alex.png";

// Lays out versions/1.8/1.8.jar for "1.8". A failed ASSERT here leaves only this helper; the test
// itself runs on.
void add_jar(const fs::path& versions, const std::string& version, const std::vector<ZipEntry>& entries) {
  fs::create_directories(versions / version);
  ASSERT_TRUE(platform::write_file_atomic(versions / version / (version + ".jar"), launcher::test::build_zip(entries)));
}

// The jars hold short words in place of images, so the expected answer is those same bytes as data
// URLs: extraction passes them on without looking inside.
json pair(const std::string& classic, const std::string& slim) {
  return {{"classic", platform::png_data_url(classic)}, {"slim", platform::png_data_url(slim)}};
}

TEST(DefaultSkins, FirstJarWithBothImagesElseTheLastWithAClassicOne) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> lay_out;
    json expected;
  };
  const std::vector<Case> cases = {
      {"no versions folder", [](const fs::path&) {}, nullptr},
      {"jars without Steve", [](const fs::path& v) { add_jar(v, "1.0", {{"a.txt", "x"}, {kSlim, "alex"}}); }, nullptr},
      {"legacy Steve alone stands in for slim",
       [](const fs::path& v) { add_jar(v, "1.7", {{kLegacySteve, "old-steve"}}); }, pair("old-steve", "old-steve")},
      {"legacy pair", [](const fs::path& v) { add_jar(v, "1.8", {{kLegacySteve, "s"}, {kLegacyAlex, "a"}}); },
       pair("s", "a")},
      {"an old classic-only jar and a newer one with both",
       [](const fs::path& v) {
         // The jars are written out of version order, and two hold only a classic image. 1.20 must
         // win for having both, whatever order the folders are met in.
         add_jar(v, "1.7", {{kLegacySteve, "old-steve"}});
         add_jar(v, "1.20", {{kWide, "steve"}, {kSlim, "alex"}});
         add_jar(v, "1.6", {{kLegacySteve, "older-steve"}});
       },
       pair("steve", "alex")},
      {"broken jars, folders without a jar and a damaged entry are passed over",
       [](const fs::path& v) {
         fs::create_directories(v / "empty");
         // A folder where the name suggests a jar: it must be skipped, not opened.
         fs::create_directories(v / "dir.jar" / "dir.jar");
         fs::create_directories(v / "broken");
         ASSERT_TRUE(platform::write_file_atomic(v / "broken" / "broken.jar", "not a zip"));
         fs::create_directories(v / "bad");
         auto zip = launcher::test::build_zip({{kWide, "steve"}, {kSlim, "alex"}});
         // Only the slim image's checksum is spoilt. That entry counts as absent while the classic
         // one beside it is still read, so "steve" is expected for both models.
         launcher::test::corrupt_crc(zip, kSlim);
         ASSERT_TRUE(platform::write_file_atomic(v / "bad" / "bad.jar", zip));
       },
       pair("steve", "steve")},
  };
  for (const auto& c : cases) {
    launcher::test::TempDir game;
    // The first case creates nothing, so the versions folder itself is missing there.
    c.lay_out(game / "versions");
    EXPECT_EQ(extract_default_skins(game / "versions"), c.expected) << c.name;
  }
}

TEST(DefaultSkins, TheCommandKeepsTheFirstFindForTheRun) {
  launcher::test::TempHome home;
  runtime::Runtime rt(2);
  App app(rt, std::make_shared<RecordingEventSink>());
  app.manage(std::make_shared<Skins>());
  auto versions = *folders::default_game_folder() / "versions";

  // Nothing installed yet: null, and the next call looks again.
  EXPECT_EQ(launcher::test::block_on(rt, default_skins(app)), json(nullptr));
  // Had the null answer been kept, this jar would go unseen.
  add_jar(versions, "1.20", {{kWide, "steve"}, {kSlim, "alex"}});
  EXPECT_EQ(launcher::test::block_on(rt, default_skins(app)), pair("steve", "alex"));
  // With the folder gone, a fresh search would give null again, as the first call did.
  fs::remove_all(versions);
  EXPECT_EQ(launcher::test::block_on(rt, default_skins(app)), pair("steve", "alex")) << "answered without the disk";
}

}  // namespace
}  // namespace launcher::skins
