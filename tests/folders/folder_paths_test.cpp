#include "folders/folder_paths.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace launcher::folders {
namespace {

namespace fs = std::filesystem;

TEST(NestedFolders, ComparesTheFoldersPathsReallyName) {
  test::TempDir dir;
  const fs::path mc = dir / "mc";
  fs::create_directories(mc / "sub");
  fs::create_directories(dir / "x");
  fs::create_directory_symlink(mc, dir / "link-to-mc");
  const struct {
    const char* name;
    fs::path target;
    bool nested;
  } cases[] = {
      {"the folder itself", mc, true},
      {"a subfolder", mc / "sub", true},
      {"a subfolder not there yet", mc / "new/deeper", true},
      {"the parent", dir.path(), true},
      {"a sibling whose name begins the same", dir / "mc2", false},
      {"a sibling", dir / "x", false},
      {"a detour through ..", dir / "x/../mc/sub", true},
      {"a detour through a folder not there", dir / "nothere/../mc/sub", true},
      {"a link into the folder", dir / "link-to-mc/sub", true},
      {"a trailing separator", fs::path(mc.string() + "/"), true},
      {"a relative detour out", mc / "../x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(nested_folders(mc, c.target), c.nested) << c.name;
}

TEST(SameFolder, IgnoresSpellingButNotPlace) {
  test::TempDir dir;
  fs::create_directories(dir / "mc");
  fs::create_directory_symlink(dir / "mc", dir / "link");
  EXPECT_TRUE(same_folder(dir / "mc", dir / "x/../mc/"));
  EXPECT_TRUE(same_folder(dir / "mc", dir / "link"));
  EXPECT_FALSE(same_folder(dir / "mc", dir / "mc/sub"));
  EXPECT_FALSE(same_folder(dir / "mc", dir / "mc2"));
}

TEST(DisplayPath, ShortensPathsUnderTheHomeFolder) {
  const struct {
    const char* name;
    fs::path path;
    fs::path home;
    std::string shown;
  } cases[] = {
      {"inside home", "/home/ana/games/mc", "/home/ana", "~/games/mc"},
      {"home itself", "/home/ana", "/home/ana", "~/"},
      {"home given with a trailing separator", "/home/ana/mc", "/home/ana/", "~/mc"},
      {"a sibling whose name begins the same", "/home/anabel/mc", "/home/ana", "/home/anabel/mc"},
      {"outside home", "/mnt/disk/mc", "/home/ana", "/mnt/disk/mc"},
      {"no home known", "/home/ana/mc", "", "/home/ana/mc"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_path(c.path, c.home), c.shown) << c.name;
}

}  // namespace
}  // namespace launcher::folders
