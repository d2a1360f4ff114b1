/*
 * Follows installed.json from writing to reading: entries go in through record_launch or as raw
 * text, and come back through read_installed, list_installed and forget_installed. Some checks
 * compare the file's exact bytes, so the layout on disk is pinned along with the parsed values.
 * The fixture declares its temporary home before the runtime and the app, so the home is set up
 * first and outlives both.
 */
#include "launch/installed_profiles.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core/events.h"
#include "folders/data_folder.h"
#include "platform/whole_file.h"
#include "runtime/runtime.h"
#include "support/record_launch.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"

namespace launcher::launch {
namespace {

namespace fs = std::filesystem;

class InstalledProfiles : public testing::Test {
 protected:
  fs::path file() const { return *folders::data_file_path("installed.json"); }
  void put(const std::string& text) { std::ofstream(file()) << text; }

  test::TempHome home;
  runtime::Runtime rt{1};
  App app{rt, std::make_shared<RecordingEventSink>()};
};

TEST_F(InstalledProfiles, NoFileListsNothing) { EXPECT_EQ(list_installed(app)->text, "{}"); }

TEST_F(InstalledProfiles, EntriesAreWrittenPrettyInByteOrderOfTheirIds) {
  ASSERT_TRUE(launcher::test::record_launch(app, "zeta", "Fabric 1.20.1"));
  ASSERT_TRUE(launcher::test::record_launch(app, "Alpha", "Vanilla 1.8.9"));
  auto text = platform::read_file_bytes(file());
  ASSERT_TRUE(text);
  const auto installed = read_installed(app);
  const auto at = installed.at("zeta").installedAt;
  EXPECT_GT(at, 1700000000u);
  // "A" is 0x41 and "z" is 0x7a, so Alpha comes first although zeta was recorded before it. The
  // file is indented, while the text from list_installed carries no whitespace.
  EXPECT_EQ(*text, "{\n  \"Alpha\": {\n    \"version\": \"Vanilla 1.8.9\",\n    \"installedAt\": " +
                       std::to_string(installed.at("Alpha").installedAt) +
                       "\n  },\n  \"zeta\": {\n    \"version\": \"Fabric 1.20.1\",\n    \"installedAt\": " +
                       std::to_string(at) + "\n  }\n}");
  EXPECT_EQ(list_installed(app)->text.rfind(R"({"Alpha":{"version":"Vanilla 1.8.9","installedAt":)", 0), 0u);
}

TEST_F(InstalledProfiles, ABrokenEntryEmptiesTheListAndIsKeptBesideBeforeTheNextWrite) {
  // Entry a lacks installedAt. Entry b is complete but is not salvaged: one bad entry makes the
  // whole record read as empty, so only c remains after the next write.
  const std::string broken = R"({"a":{"version":"Vanilla 1.20.1"},"b":{"version":"Fabric 1.20.1","installedAt":5}})";
  put(broken);
  EXPECT_EQ(list_installed(app)->text, "{}");
  ASSERT_TRUE(launcher::test::record_launch(app, "c", "Quilt 1.20.1"));
  EXPECT_EQ(read_installed(app).size(), 1u);
  EXPECT_EQ(platform::read_file_bytes(fs::path(file().string() + ".bad")), broken);
}

TEST_F(InstalledProfiles, ALaterDuplicateIdCountsAndForgettingWritesOnlyWhenThereWasAnEntry) {
  put(R"({"a":{"version":"Old 1","installedAt":1},"a":{"version":"New 2","installedAt":2}})");
  EXPECT_EQ(read_installed(app).at("a").version, "New 2");
  // Forgetting an unknown id must leave the modification time alone. Removing the last entry does
  // write, and leaves an empty object rather than no file.
  const auto before = fs::last_write_time(file());
  auto kept = forget_installed(app, "missing");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 1u);
  EXPECT_EQ(fs::last_write_time(file()), before);
  auto left = forget_installed(app, "a");
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
  EXPECT_EQ(platform::read_file_bytes(file()), "{}");
}

}  // namespace
}  // namespace launcher::launch
