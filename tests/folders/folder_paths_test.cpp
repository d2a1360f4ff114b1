/*
 * Checks that folders are compared by the place they name, not by their text, and how a path is
 * shortened for display. The comparisons run on real folders, links and bind mounts, because the
 * answer depends on the file system; the display cases are plain paths with the home folder passed
 * in, so nothing has to exist. Bind mounts are made only in forked children, so a check that needs
 * one mounts and compares within the same child.
 */
#include "folders/folder_paths.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include "support/forked_jobs.h"
#include "support/temp_home.h"

namespace launcher::folders {
namespace {

namespace fs = std::filesystem;

// Nesting counts in both directions: the target inside mc, mc inside the target (the parent case),
// or both the same folder. Names are compared whole, so mc2 is not inside mc.
TEST(NestedFolders, ComparesTheFoldersPathsReallyName) {
  test::TempDir dir;
  const fs::path mc = dir / "mc";
  fs::create_directories(mc / "sub");
  // This folder exists and "nothere" does not, so the two detours through .. cover both a real and
  // a missing folder before the dots.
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

// Shows folder at a second place too, as a bind mount, in a mount
// namespace of the calling process's own so nothing outlives it; false
// where this system allows none.
bool bind_mount(const fs::path& folder, const fs::path& place) {
  // The order matters. A failed unshare stops the chain before anything is mounted in the caller's
  // own namespace, and making every mount private keeps the bind mount from spreading back to the
  // namespace this one was copied from.
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(folder.c_str(), place.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// A folder seen at a second place (a bind mount, or a link) is the same
// folder there: what lies under that place lies inside it, whatever the
// path's text reads.
TEST(NestedFolders, KnowsAFolderSeenAtAnotherPlace) {
  test::TempDir dir;
  const fs::path mc = dir / "mc";
  fs::create_directories(mc / "sub");
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(dir / "bound");
  fs::create_directory_symlink(mc, dir / "elsewhere/link");
  // The last part, "new", doesn't exist, so the link has to be followed in the part of the path
  // that does.
  EXPECT_TRUE(nested_folders(dir / "elsewhere/link/new", mc)) << "through a link";
  EXPECT_TRUE(same_folder(dir / "elsewhere/link", mc)) << "through a link";

  // Tries the mount once in a child, whose namespace ends with it. The link checks stand above, so
  // they still run where this skips.
  if (test::run_forked_at_once(1, [&](int) { return bind_mount(mc, dir / "bound"); }) != 1)
    GTEST_SKIP() << "no bind mounts here";
  const struct {
    const char* name;
    fs::path target;
    bool nested;
    bool same;
  } cases[] = {
      {"a folder not there yet under the mount", dir / "bound/new/deeper", true, false},
      {"a subfolder under the mount", dir / "bound/sub", true, false},
      {"the mount itself", dir / "bound", true, true},
      {"a sibling of the mount", dir / "elsewhere", false, false},
  };
  for (const auto& c : cases) {
    // The trial's mount is gone, so each child mounts again. It reports a single yes or no, which
    // covers nesting asked in both orders and sameness; a failure names the case but not which of
    // them was wrong.
    const bool answered = test::run_forked_at_once(1, [&](int) {
      return bind_mount(mc, dir / "bound") && nested_folders(c.target, mc) == c.nested &&
             nested_folders(mc, c.target) == c.nested && same_folder(c.target, mc) == c.same;
    }) == 1;
    EXPECT_TRUE(answered) << c.name;
  }
}

TEST(SameFolder, IgnoresSpellingButNotPlace) {
  test::TempDir dir;
  fs::create_directories(dir / "mc");
  fs::create_directory_symlink(dir / "mc", dir / "link");
  EXPECT_TRUE(same_folder(dir / "mc", dir / "x/../mc/"));
  EXPECT_TRUE(same_folder(dir / "mc", dir / "link"));
  // A folder inside is nested but not the same, which sets this apart from nested_folders.
  EXPECT_FALSE(same_folder(dir / "mc", dir / "mc/sub"));
  EXPECT_FALSE(same_folder(dir / "mc", dir / "mc2"));
}

// Home is replaced only as a whole leading folder, so a sibling that merely begins with its name
// stays in full, and an empty home shortens nothing. Home itself shows as "~/", with the
// separator.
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
