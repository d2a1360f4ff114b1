/*
 * Checks that scanning an instance folder reports its existence, total bytes and world names,
 * without failing on a missing folder, and that only a usable profile id is turned into a folder
 * path.
 */
#include "launch/profile_files.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace launcher::launch {
namespace {

namespace fs = std::filesystem;

TEST(ProfileFiles, WorldsAreFoldersWithALevelFileInByteOrder) {
  test::TempDir dir;
  const auto saves = dir / "instance" / "saves";
  for (const char* world : {"b", "A", "a"}) {
    fs::create_directories(saves / world);
    std::ofstream(saves / world / "level.dat") << "level";
  }
  // Neither of these is a world: one has no level.dat, and in the other that name is a directory.
  fs::create_directories(saves / "no level");
  fs::create_directories(saves / "level is a folder" / "level.dat");
  fs::create_directories(saves / "linked");
  // A level.dat that links to a regular file still makes its folder a world.
  fs::create_symlink(saves / "a" / "level.dat", saves / "linked" / "level.dat");
  auto files = scan_profile_files(dir / "instance");
  EXPECT_TRUE(files.exists);
  EXPECT_EQ(files.worlds, (std::vector<std::string>{"A", "a", "b", "linked"}));
  // Three 5-byte files give 15; the link adds the length of its target path, not the 5 bytes it
  // leads to.
  EXPECT_EQ(files.bytes, 15u + fs::read_symlink(saves / "linked" / "level.dat").native().size());
}

TEST(ProfileFiles, AMissingFolderHasNothing) {
  test::TempDir dir;
  auto files = scan_profile_files(dir / "never made");
  EXPECT_FALSE(files.exists);
  EXPECT_EQ(files.bytes, 0u);
  EXPECT_TRUE(files.worlds.empty());
  EXPECT_EQ(records::to_compact(files), R"({"exists":false,"bytes":0,"worlds":[]})");
}

TEST(ProfileFiles, IdsThatCannotNameAFolderAreUnknown) {
  test::TempHome home;
  for (const std::string& id : std::vector<std::string>{"", std::string(65, 'a'), "a.b", "a/b", "a\\b", "..", "caf\xc3\xa9"})
    EXPECT_EQ(profile_instance_folder(id).error(), "Unknown profile") << id;
  // 64 characters is the longest id accepted; the 65 above is refused.
  auto folder = profile_instance_folder(std::string(64, 'a'));
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(folder->filename(), std::string(64, 'a'));
}

}  // namespace
}  // namespace launcher::launch
