// The records that hold a collection, changed by several instances on one
// data folder at once (a named data profile lets any number run): each
// instance's change survives the others', and a save that answered ok is in
// the file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "core/events.h"
#include "folders/data_folder.h"
#include "launch/installed_profiles.h"
#include "launch/profile_mods.h"
#include "packs/packs_state.h"
#include "platform/digest.h"
#include "records/record_file.h"
#include "runtime/runtime.h"
#include "support/forked_jobs.h"
#include "support/record_launch.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"

namespace launcher::records {
namespace {

namespace fs = std::filesystem;
using FileNames = std::vector<std::string>;

constexpr int kInstances = 6;
constexpr int kSavesEach = 5;

// One launcher: in the test, each is made inside its own process after the
// fork, as a real one starts. A thread of the test process that held the
// allocator's lock as it forked would hold it for good in every child (a
// sanitizer's allocator is not made safe for that).
struct Launcher {
  Launcher() { packs::register_packs(app); }
  runtime::Runtime rt{1};
  App app{rt, std::make_shared<RecordingEventSink>()};
};

FileNames sorted(FileNames names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SharedRecordFiles, SavesOfInstancesAtOnceAreAllKept) {
  struct Case {
    const char* file;
    std::function<Result<void>(const App&, const std::string& name)> save;
    std::function<FileNames(const App&)> on_disk;
  };
  const Case cases[] = {
      {"packs.json",
       [](const App& app, const std::string& name) {
         return packs::change_own_packs(app, [&](std::vector<packs::Pack>& own) -> Result<bool> {
           own.push_back(packs::Pack{.id = name, .name = name});
           return true;
         });
       },
       [](const App&) {
         FileNames ids;
         auto own = read_record_file<std::vector<packs::Pack>>(*folders::data_file_path(packs::kPacksFile));
         for (const auto& pack : own.value_or(std::vector<packs::Pack>{})) ids.push_back(pack.id);
         return ids;
       }},
      {"installed.json", [](const App& app, const std::string& name) { return launcher::test::record_launch(app, name, "Fabric 1.20.1"); },
       [](const App& app) {
         FileNames ids;
         for (const auto& [id, installed] : launch::read_installed(app)) ids.push_back(id);
         return ids;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempHome home;
    const int succeeded = test::run_forked_at_once(kInstances, [&](int instance) {
      Launcher launcher;
      for (int save = 0; save < kSavesEach; ++save)
        if (!c.save(launcher.app, std::to_string(instance) + "-" + std::to_string(save))) return false;
      return true;
    });
    EXPECT_EQ(succeeded, kInstances) << "every save answered ok";
    FileNames expected;
    for (int instance = 0; instance < kInstances; ++instance)
      for (int save = 0; save < kSavesEach; ++save) expected.push_back(std::to_string(instance) + "-" + std::to_string(save));
    Launcher reader;
    EXPECT_EQ(sorted(c.on_disk(reader.app)), sorted(expected));
  }
}

// Two launches of one instance folder at once: the record read by the later
// prune names what the earlier one placed, so every mod left in the folder
// is one the record names and the next launch can take away.
TEST(SharedRecordFiles, PrunesOfInstancesAtOnceLeaveNoModTheRecordForgot) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    test::TempDir instance;
    fs::create_directories(instance / "mods");
    for (int i = 0; i < kInstances; ++i) std::ofstream(instance / "mods" / (std::to_string(i) + ".jar")) << i;
    const int succeeded = test::run_forked_at_once(kInstances, [&](int i) {
      const launch::ListedMod own{std::to_string(i) + ".jar", platform::sha1_hex(std::to_string(i)), true};
      return launch::prune_placed_mods(instance.path(), std::vector<launch::ListedMod>{own}).has_value();
    });
    EXPECT_EQ(succeeded, kInstances);
    auto recorded = read_record_file<std::vector<launch::PlacedMod>>(instance / ".launcher" / "mods.json");
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->size(), 1u) << "the last prune's list";
    FileNames left;
    for (const auto& entry : fs::directory_iterator(instance / "mods")) left.push_back(entry.path().filename());
    EXPECT_EQ(left, FileNames{recorded->front().fileName});
  }
}

// Launches of one instance folder at once, each about to download a mod of
// its own: every sync's record survives the others', so whichever of them
// is killed before its prune leaves no mod the record forgot.
TEST(SharedRecordFiles, SyncsOfInstancesAtOnceRecordEveryModAboutToBeWritten) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    test::TempDir instance;
    const int succeeded = test::run_forked_at_once(kInstances, [&](int i) {
      const launch::ModFile own{std::to_string(i) + ".jar", "https://cdn.modrinth.com/" + std::to_string(i) + ".jar",
                                platform::sha1_hex(std::to_string(i)), 1, {}};
      auto plan = launch::sync_mods(instance.path(), {own});
      return plan.has_value() && plan->downloads.size() == 1;
    });
    EXPECT_EQ(succeeded, kInstances);
    auto recorded = read_record_file<std::vector<launch::PlacedMod>>(instance / ".launcher" / "mods.json");
    ASSERT_TRUE(recorded);
    FileNames names;
    for (const auto& mod : *recorded) names.push_back(mod.fileName);
    FileNames expected;
    for (int i = 0; i < kInstances; ++i) expected.push_back(std::to_string(i) + ".jar");
    EXPECT_EQ(sorted(names), expected);
  }
}

}  // namespace
}  // namespace launcher::records
