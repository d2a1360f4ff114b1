/*
 * Runs move_legacy_files on a temporary data folder and checks what ends up in the new root and
 * what stays. The new root lies inside the old folder, so each move goes into a subfolder of its
 * source. The returned list holds a message for a move that failed; something left behind because
 * its new place is taken is no failure. One test passes its own rename function to make a single
 * move fail.
 */
#include "main/legacy_files.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace launcher {
namespace {
namespace fs = std::filesystem;

// A missing file reads as empty, so a match with non-empty text also proves that the file is
// there.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_legacy_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

struct LegacyFiles : ::testing::Test {
  test::TempDir dir;
  fs::path old_dir = dir / "Hearthlode";
  fs::path root = dir / "Hearthlode/.launcher";
  void SetUp() override { fs::create_directories(root); }
};

TEST_F(LegacyFiles, MovesOldFilesOnlyWhereTheNewPlaceIsEmpty) {
  write_legacy_file(old_dir / "settings.json", "old settings");
  write_legacy_file(old_dir / "session.json", "old session");
  write_legacy_file(root / "session.json", "new session");
  write_legacy_file(root / "catalog.json", "new catalog");
  write_legacy_file(old_dir / "profiles/dev/settings.json", "dev settings");

  EXPECT_TRUE(move_legacy_files(old_dir, root).empty());

  EXPECT_EQ(read(root / "settings.json"), "old settings");
  EXPECT_FALSE(fs::exists(old_dir / "settings.json"));
  // Both present: both stay, the launcher root's copy wins.
  EXPECT_EQ(read(root / "session.json"), "new session");
  EXPECT_EQ(read(old_dir / "session.json"), "old session");
  // Only the new one present: untouched.
  EXPECT_EQ(read(root / "catalog.json"), "new catalog");
  // The root had no profiles folder, so the old one moved as a whole with what lies below it.
  EXPECT_EQ(read(root / "profiles/dev/settings.json"), "dev settings");
}

TEST_F(LegacyFiles, NeverMergesAClashingProfilesFolder) {
  write_legacy_file(old_dir / "profiles/old/settings.json", "old");
  write_legacy_file(root / "profiles/new/settings.json", "new");

  EXPECT_TRUE(move_legacy_files(old_dir, root).empty());

  EXPECT_TRUE(fs::exists(old_dir / "profiles/old/settings.json"));
  EXPECT_FALSE(fs::exists(root / "profiles/old"));
  EXPECT_EQ(read(root / "profiles/new/settings.json"), "new");
}

TEST_F(LegacyFiles, ReportsAFailedMoveAndGoesOnWithTheRest) {
  for (auto name : kLegacyNames) write_legacy_file(old_dir / name, std::string(name));
  std::vector<std::string> tried;
  auto rename = [&](const fs::path& from, const fs::path& to) {
    tried.push_back(from.filename().string());
    if (from.filename() == "account.json")
      return Result<void>(fail(Error("busy", std::make_error_code(std::errc::device_or_resource_busy))));
    return platform::rename_path(from, to);
  };

  auto failures = move_legacy_files(old_dir, root, rename);

  ASSERT_EQ(failures.size(), 1u);
  // The reason comes from the error code; the error's own text, "busy", doesn't appear.
  EXPECT_EQ(failures[0], "couldn't move " + (old_dir / "account.json").string() +
                             " into .launcher: " +
                             std::make_error_code(std::errc::device_or_resource_busy).message());
  // The list matches in full and in order: the failure on account.json didn't end the run, and no
  // name was tried twice.
  EXPECT_EQ(tried, std::vector<std::string>(kLegacyNames.begin(), kLegacyNames.end()));
  EXPECT_TRUE(fs::exists(old_dir / "account.json"));
  EXPECT_EQ(read(root / "profiles"), "profiles");
  EXPECT_EQ(read(root / "installed.json"), "installed.json");
}

TEST_F(LegacyFiles, ADanglingLinkIsNothingToMove) {
  // exists() follows a link, so one without a target counts as absent. symlink_status() below
  // looks at the link itself and would show it had it been moved.
  fs::create_symlink(dir / "nowhere", old_dir / "server.json");
  EXPECT_TRUE(move_legacy_files(old_dir, root).empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "server.json")));
}

}  // namespace
}  // namespace launcher
