#include "platform/held_folders.h"

#include <functional>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// Writes a file named name through folder, as a job writes into a folder it
// holds.
void put_in_held(const OpenFolder& folder, const std::string& name) {
  auto fd = folder.create_new_file(name, 0644);
  ASSERT_TRUE(fd) << fd.error();
}

// Each folder is walked to once per root and then shared; past the limit a
// folder is walked to for its caller alone, every time.
TEST(HeldFolders, AFolderIsWalkedToOnceUntilTheLimit) {
  test::TempDir dir;
  HeldFolders held(2);
  std::size_t made = 0;
  auto first = held.reach(dir.path(), (dir / "a" / "b").native(), &made);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->held_before);
  EXPECT_EQ(made, 2u);
  auto again = held.reach(dir.path(), (dir / "a" / "b").native(), &made);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->held_before);
  EXPECT_EQ(again->folder, first->folder);
  EXPECT_EQ(made, 0u);

  ASSERT_TRUE(held.reach(dir.path(), (dir / "c").native()));
  auto past = held.reach(dir.path(), (dir / "d").native());
  auto past_again = held.reach(dir.path(), (dir / "d").native());
  ASSERT_TRUE(past && past_again);
  EXPECT_FALSE(past_again->held_before);
  EXPECT_NE(past_again->folder, past->folder);
}

// A folder held is checked against its path before a file goes in: one
// still there is handed back as it is; one moved away is walked to again,
// made again where it was, and held instead.
TEST(HeldFolders, AFolderMovedAwayIsWalkedToAgain) {
  test::TempDir dir;
  HeldFolders held(8);
  const fs::path folder = dir / "game" / "libs" / "a";
  auto reached = held.reach(dir / "game", folder.native());
  ASSERT_TRUE(reached) << reached.error();
  std::size_t made = 9;
  auto same = held.at_its_path(dir / "game", folder.native(), reached->folder, &made);
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(*same, reached->folder);
  EXPECT_EQ(made, 0u);

  fs::rename(dir / "game" / "libs", dir / "moved-away");
  auto now = held.at_its_path(dir / "game", folder.native(), reached->folder, &made);
  ASSERT_TRUE(now) << now.error();
  EXPECT_NE(*now, reached->folder);
  EXPECT_EQ(made, 2u);
  put_in_held(**now, "x.jar");
  EXPECT_EQ(test::tree_listing(dir / "game"),
            (std::map<std::string, std::string>{{"libs", "dir"}, {"libs/a", "dir"}, {"libs/a/x.jar", "file:"}}));
  EXPECT_EQ(test::tree_listing(dir / "moved-away"), (std::map<std::string, std::string>{{"a", "dir"}}));
  auto held_now = held.reach(dir / "game", folder.native());
  ASSERT_TRUE(held_now);
  EXPECT_EQ(held_now->folder, *now);
}

// A held folder taken out of the root and reached again through a link put
// on its way is not at its path, as a fresh walk would not reach it either,
// and a walk again does not follow the link: nothing is put in place
// through it, whether it leads to the folder moved away or to another one.
TEST(HeldFolders, AFolderReachedThroughALinkIsNotAtItsPath) {
  struct Case {
    const char* what;
    fs::path moved;  // below the root; moved outside, a link left in its place
    bool to_the_moved;  // the link leads to the folder moved away, else to an empty one
  };
  const Case cases[] = {
      {"the held folder itself", "runtime/lib/a", true},
      {"its parent", "runtime/lib", true},
      {"the folder right below the root", "runtime", true},
      {"the held folder, the link leading elsewhere", "runtime/lib/a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir, outside;
    HeldFolders held(8);
    const fs::path root = dir / "game", folder = root / "runtime" / "lib" / "a";
    auto reached = held.reach(root, folder.native());
    ASSERT_TRUE(reached) << reached.error();
    fs::rename(root / c.moved, outside / "moved");
    const fs::path led_to = c.to_the_moved ? outside / "moved" : outside / "elsewhere";
    fs::create_directories(led_to);
    const auto before = test::tree_listing(outside.path());
    fs::create_directory_symlink(led_to, root / c.moved);
    auto now = held.at_its_path(root, folder.native(), reached->folder);
    EXPECT_FALSE(now) << "reached through a link";
    if (now) put_in_held(**now, "x.jar");
    auto again = held.reach_again(root, folder.native());
    EXPECT_FALSE(again) << "walked to through a link";
    if (again) put_in_held(*again->folder, "y.jar");
    EXPECT_EQ(test::tree_listing(outside.path()), before);
  }
}

// The root itself is the player's to link elsewhere: a folder below it is
// still at its path through that link.
TEST(HeldFolders, ALinkedRootIsFollowed) {
  test::TempDir dir;
  HeldFolders held(8);
  fs::create_directories(dir / "shared" / "mods");
  fs::create_directory_symlink(dir / "shared", dir / "root");
  auto reached = held.reach(dir / "root", (dir / "root" / "mods").native());
  ASSERT_TRUE(reached) << reached.error();
  auto now = held.at_its_path(dir / "root", (dir / "root" / "mods").native(), reached->folder);
  ASSERT_TRUE(now) << now.error();
  EXPECT_EQ(*now, reached->folder);
}

// The look that spares a walk for each file must hand the held folder back
// exactly when a walk from the root would still reach it: after whatever
// the player did, the file lands at its path beneath the root, never in a
// held folder that is no longer there, and a folder still there is not
// swapped for a second open of itself.
TEST(HeldFolders, AHeldFolderIsKeptExactlyWhileAWalkFromItsRootReachesIt) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> change;  // the root is dir/top/game
    bool kept;
  };
  const Case cases[] = {
      {"nothing changed", [](const fs::path&) {}, true},
      {"moved away and back",
       [](const fs::path& dir) {
         fs::rename(dir / "top/game/libs", dir / "away");
         fs::rename(dir / "away", dir / "top/game/libs");
       },
       true},
      {"the folders above the root moved, a link to them left in their place",
       [](const fs::path& dir) {
         fs::rename(dir / "top", dir / "top-moved");
         fs::create_directory_symlink(dir / "top-moved", dir / "top");
       },
       true},
      {"removed and made again",
       [](const fs::path& dir) {
         fs::remove_all(dir / "top/game/libs/a");
         fs::create_directory(dir / "top/game/libs/a");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    HeldFolders held(8);
    const fs::path root = dir / "top/game", folder = root / "libs/a";
    auto reached = held.reach(root, folder.native());
    ASSERT_TRUE(reached) << reached.error();
    c.change(dir.path());
    auto now = held.at_its_path(root, folder.native(), reached->folder);
    ASSERT_TRUE(now) << now.error();
    EXPECT_EQ(*now == reached->folder, c.kept);
    put_in_held(**now, "x.jar");
    EXPECT_TRUE(fs::exists(folder / "x.jar"));
  }
}

}  // namespace
}  // namespace launcher::platform
