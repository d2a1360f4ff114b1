#include "platform/folders.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/open_folder.h"
#include "platform/random.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

TEST(PlatformFolders, DataFolderFollowsXdgDataHome) {
  test::TempHome home;
  struct Row {
    const char* what;
    std::optional<std::string> xdg;
    std::filesystem::path expected;
  };
  const std::vector<Row> rows = {
      {"absolute XDG_DATA_HOME", "/srv/data", "/srv/data/Hearthlode"},
      {"unset", std::nullopt, home.home() / ".local/share/Hearthlode"},
      {"empty", "", home.home() / ".local/share/Hearthlode"},
      {"relative is ignored", "relative/data", home.home() / ".local/share/Hearthlode"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.xdg) setenv("XDG_DATA_HOME", row.xdg->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(app_data_folder().value(), row.expected);
  }
  EXPECT_EQ(home_folder().value(), home.home());
}

TEST(PlatformFolders, HomeFallsBackToTheUserDatabase) {
  test::TempHome home;
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  auto folder = home_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(app_data_folder().value(), *folder / ".local/share/Hearthlode");
}

TEST(PlatformRandom, GivesFreshBytesOfTheAskedLength) {
  EXPECT_TRUE(random_bytes(0).empty());
  auto a = random_bytes(32), b = random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

// What a killed launcher left in the temporary folder goes; what is in use,
// someone else's, or only looks like a leftover stays.
TEST(StalePrivateTempFolders, RemovesOnlyOldLeftoversOfThisUserReachedWithoutLinks) {
  namespace fs = std::filesystem;
  test::TempDir base;
  test::TempDir elsewhere;
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  const auto make = [&](const fs::path& folder, std::vector<std::string> files, fs::perms perms, bool aged) {
    fs::create_directories(folder);
    for (const auto& file : files) std::ofstream(folder / file) << "--accessToken\nsecret\n";
    fs::permissions(folder, perms);
    if (aged) fs::last_write_time(folder, old);
  };
  make(base / ".args.tmp-0123456789ab", {"args"}, fs::perms::owner_all, true);
  make(base / ".args.tmp-fedcba987654", {"args"}, fs::perms::owner_all, false);
  make(base / "args-stale1", {"args"}, fs::perms::owner_all, true);
  make(base / "args-fresh1", {"args"}, fs::perms::owner_all, false);
  make(base / "args-other1", {"args", "notes"}, fs::perms::owner_all, true);
  make(base / "args-open01", {"args"}, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read, true);
  make(base / "args-name-too-long", {"args"}, fs::perms::owner_all, true);
  make(elsewhere / "target", {"args"}, fs::perms::owner_all, true);
  fs::create_directory_symlink(elsewhere / "target", base / "args-link01");

  EXPECT_EQ(remove_abandoned_temporaries(*OpenFolder::open(base.path(), false),
                                        abandoned_private_temp_folders("args", "args", std::chrono::seconds(60))),
            2u);
  struct Case {
    const char* name;
    fs::path path;
    bool kept;
  };
  const Case cases[] = {
      {"an old leftover", base / ".args.tmp-0123456789ab", false},
      {"a folder in use", base / ".args.tmp-fedcba987654" / "args", true},
      {"an old leftover of an earlier version", base / "args-stale1", false},
      {"a folder in use", base / "args-fresh1" / "args", true},
      {"a folder holding more: its file goes, it stays", base / "args-other1" / "args", false},
      {"a folder holding more: what else it holds", base / "args-other1" / "notes", true},
      {"a folder others may read: not one of ours", base / "args-open01" / "args", true},
      {"another name", base / "args-name-too-long" / "args", true},
      {"the link", base / "args-link01", true},
      {"what the link leads to", elsewhere / "target" / "args", true},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), c.kept) << c.name;
}

}  // namespace
}  // namespace launcher::platform
