// Every record file a command rewrites goes through the one keeping step: a
// file the launcher cannot read (too large, another owner's) is moved aside
// whole before the command writes the file anew.
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "auth/accounts_env.h"
#include "auth/sign_in.h"
#include "launch/installed_profiles.h"
#include "launch/profile_mods.h"
#include "packs/packs_state.h"
#include "settings/settings.h"
#include "support/record_launch.h"

namespace launcher::records {
namespace {

namespace fs = std::filesystem;

// A sparse file one byte past the cap: nothing is read, so size is free.
void put_oversized(const fs::path& path, std::uint64_t cap) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "[";
  fs::resize_file(path, cap + 1);
}

// A save of the player's packs that changes nothing still writes the file.
Result<void> rewrite_packs(const App& app) {
  return packs::change_own_packs(app, [](std::vector<packs::Pack>&) -> Result<bool> { return true; });
}

TEST(KeptRecordFiles, EveryRewrittenRecordFileKeepsOneItCannotRead) {
  struct Case {
    const char* file;
    std::uint64_t cap;
    std::function<fs::path(const auth::test::AccountsEnv&)> path;
    std::function<bool(const auth::test::AccountsEnv&)> rewrite;
  };
  auto in_data = [](const char* name) {
    return [name](const auth::test::AccountsEnv& env) { return env.data_file(name); };
  };
  auto instance = [](const auth::test::AccountsEnv& env) { return env.data_file("instance"); };
  const Case cases[] = {
      {"settings.json", platform::kMaxWholeFileBytes, in_data("settings.json"),
       [](const auto& env) { return settings::save_settings(env.app, settings::default_settings()).has_value(); }},
      {"packs.json", packs::kMaxPacksFileBytes, in_data("packs.json"),
       [](const auto& env) { return rewrite_packs(env.app).has_value(); }},
      {"installed.json", platform::kMaxWholeFileBytes, in_data("installed.json"),
       [](const auto& env) { return launcher::test::record_launch(env.app, "p", "fabric 1.20.1").has_value(); }},
      {"mods.json", platform::kMaxWholeFileBytes,
       [instance](const auto& env) { return instance(env) / ".launcher" / "mods.json"; },
       [instance](const auto& env) { return launch::prune_placed_mods(instance(env), {}).has_value(); }},
      {"session.json", platform::kMaxWholeFileBytes, in_data("session.json"),
       [](const auto& env) {
         const auth::Session offline{auth::AccountKind::offline, "Steve", "5627dd98-e6be-3c21-b8a8-e92344183641",
                                     std::nullopt};
         return auth::complete_sign_in(env.app, offline, std::nullopt, true).has_value();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auth::test::AccountsEnv env;
    packs::register_packs(env.app);
    const fs::path path = c.path(env);
    put_oversized(path, c.cap);
    ASSERT_TRUE(c.rewrite(env));
    auto kept = path;
    kept += ".bad";
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(fs::file_size(kept), c.cap + 1);
    EXPECT_LT(fs::file_size(path), 4096u) << "written anew";
  }
}

// A record file that cannot be written fails with a sentence that names it.
TEST(KeptRecordFiles, AWriteFailureNamesTheFile) {
  struct Case {
    const char* file;
    std::function<fs::path(const auth::test::AccountsEnv&)> path;
    std::function<Result<void>(const auth::test::AccountsEnv&)> rewrite;
  };
  auto in_data = [](const char* name) {
    return [name](const auth::test::AccountsEnv& env) { return env.data_file(name); };
  };
  auto instance = [](const auth::test::AccountsEnv& env) { return env.data_file("instance"); };
  const Case cases[] = {
      {"packs.json", in_data("packs.json"), [](const auto& env) { return rewrite_packs(env.app); }},
      {"installed.json", in_data("installed.json"),
       [](const auto& env) { return launcher::test::record_launch(env.app, "p", "fabric 1.20.1"); }},
      {"mods.json", [instance](const auto& env) { return instance(env) / ".launcher" / "mods.json"; },
       [instance](const auto& env) { return launch::prune_placed_mods(instance(env), {}); }},
      {"settings.json", in_data("settings.json"),
       [](const auto& env) -> Result<void> {
         auto saved = settings::save_settings(env.app, settings::default_settings());
         if (!saved) return fail(saved.error());
         return {};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auth::test::AccountsEnv env;
    packs::register_packs(env.app);
    // A folder that is not empty stands where the file goes.
    fs::create_directories(c.path(env) / "inside");
    EXPECT_EQ(c.rewrite(env), fail("Couldn't rename the new file onto " + c.path(env).string() + ": Is a directory"));
  }
}

// The packs list has no length limit, so its file is read far beyond the
// cap of the other records.
TEST(KeptRecordFiles, APacksFileLargerThanOtherRecordsStillLoads) {
  auth::test::AccountsEnv env;
  packs::register_packs(env.app);
  const std::string pack = R"({"id":"p-000000000001","name":"Everything"})";
  std::string text = "[" + std::string(platform::kMaxWholeFileBytes, ' ') + pack + "]";
  env.write_data_file("packs.json", text);
  auto loaded = packs::load_own_packs(env.app);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].name, "Everything");
}

}  // namespace
}  // namespace launcher::records
