#include "folder_use/game_folder_use.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace launcher::folder_use {
namespace {

constexpr const char* kGameRuns = "Close Minecraft first: it's using the game folder.";
constexpr const char* kBeingMoved = "The game folder is being moved. Play again once it's done.";
constexpr const char* kCloseFirst = "Close Minecraft first.";
constexpr const char* kOtherChanges = "Another Hearthlode is changing the game folder. Try again once it's done.";

class GameFolderUseTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path lock = dir / "game-folder.lock";
  GameFolderUse use;
};

TEST_F(GameFolderUseTest, AChangeHoldsBothFlagsAndGivesThemBack) {
  {
    auto claim = FolderChangeClaim::take(use, lock);
    ASSERT_TRUE(claim) << claim.error();
    EXPECT_TRUE(use.busy());
    EXPECT_TRUE(use.moving());
    auto second = FolderChangeClaim::take(use, lock);
    ASSERT_FALSE(second) << "a second change must wait for the first";
    EXPECT_EQ(second.error(), kGameRuns);
    EXPECT_TRUE(use.busy());
    EXPECT_TRUE(use.moving()) << "the refused claim must not clear the holder's flags";
  }
  EXPECT_FALSE(use.busy());
  EXPECT_FALSE(use.moving());
}

// A profile's files going to the Trash leave the folder where it is: busy
// and the lock, but no moving flag for a launch to misread.
TEST_F(GameFolderUseTest, AChangeOfFilesHoldsBusyAloneAndGivesItBack) {
  {
    auto claim = FolderChangeClaim::take(use, lock, FolderChangeClaim::Change::files);
    ASSERT_TRUE(claim) << claim.error();
    EXPECT_TRUE(use.busy());
    EXPECT_FALSE(use.moving());
    EXPECT_EQ(use.claim_for_launch(lock).error(), "Minecraft is already starting or running");
  }
  EXPECT_FALSE(use.busy());
  ASSERT_TRUE(use.claim_for_launch(lock));
  auto refused = FolderChangeClaim::take(use, lock, FolderChangeClaim::Change::files);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kCloseFirst);
  EXPECT_TRUE(use.busy()) << "the launch keeps its claim";
}

TEST_F(GameFolderUseTest, AChangeIsRefusedWhileALaunchHoldsBusyAndLeavesItsFlags) {
  ASSERT_TRUE(use.claim_for_launch(lock));
  EXPECT_FALSE(FolderChangeClaim::take(use, lock));
  EXPECT_TRUE(use.busy());
  EXPECT_FALSE(use.moving());
}

TEST_F(GameFolderUseTest, ALaunchRefusalNamesWhatHoldsTheGameFolder) {
  {
    auto claim = FolderChangeClaim::take(use, lock);
    EXPECT_EQ(use.claim_for_launch(lock).error(), kBeingMoved);
  }
  ASSERT_TRUE(use.claim_for_launch(lock));
  EXPECT_EQ(use.claim_for_launch(lock).error(), "Minecraft is already starting or running");
}

// Another launcher sharing the game folder is another claim with its own
// open of the lock file: what it holds decides what this one may start.
TEST_F(GameFolderUseTest, WhatAnotherLauncherHoldsDecidesWhatThisOneMayStart) {
  enum class Ask { launch, move, files };
  struct Case {
    const char* shows;
    bool other_moves;  // else its game runs
    Ask ask;           // what this launcher asks for
    const char* refusal;  // none: allowed
  };
  const Case cases[] = {
      {"a game beside another launcher's game", false, Ask::launch, nullptr},
      {"a move while another launcher's game runs", false, Ask::move, kGameRuns},
      {"a profile's files to the Trash while another launcher's game runs", false, Ask::files, kCloseFirst},
      {"a game while another launcher moves the folder", true, Ask::launch, kBeingMoved},
      {"a move while another launcher moves the folder", true, Ask::move, kOtherChanges},
      {"a profile's files to the Trash while another launcher moves the folder", true, Ask::files, kOtherChanges},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    GameFolderUse other;
    std::optional<Result<FolderChangeClaim>> other_change;
    if (c.other_moves) {
      other_change.emplace(FolderChangeClaim::take(other, lock));
      ASSERT_TRUE(*other_change);
    } else {
      ASSERT_TRUE(other.claim_for_launch(lock));
    }
    Result<void> asked = c.ask == Ask::launch ? use.claim_for_launch(lock) : [&]() -> Result<void> {
      auto change = FolderChangeClaim::take(
          use, lock, c.ask == Ask::move ? FolderChangeClaim::Change::folder : FolderChangeClaim::Change::files);
      if (!change) return fail(change.error());
      return {};
    }();
    if (c.refusal) {
      ASSERT_FALSE(asked);
      EXPECT_EQ(asked.error(), c.refusal);
      EXPECT_FALSE(use.busy()) << "a refusal leaves the flags as they were";
    } else {
      EXPECT_TRUE(asked) << asked.error();
    }
    use.release_busy();
    other.release_busy();
    other_change.reset();
    // Once the other one let go, a change goes through.
    EXPECT_TRUE(FolderChangeClaim::take(use, lock));
  }
}

// The copy a launch hands its game keeps the folder in use after the
// launcher let go (it crashed, say, and the game runs on).
TEST_F(GameFolderUseTest, TheLaunchLocksCopyHoldsTheFolderAfterTheLauncherLetGo) {
  GameFolderUse crashed;
  EXPECT_FALSE(crashed.launch_lock_copy()) << "no launch, nothing to hand on";
  ASSERT_TRUE(crashed.claim_for_launch(lock));
  auto games_copy = crashed.launch_lock_copy();
  ASSERT_TRUE(games_copy);
  crashed.release_busy();
  auto refused = FolderChangeClaim::take(use, lock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kGameRuns);
  EXPECT_TRUE(use.claim_for_launch(lock)) << "games still run side by side";
  use.release_busy();
  games_copy = {};
  EXPECT_TRUE(FolderChangeClaim::take(use, lock)) << "the game ended: the folder is free";
}

// A lock file nobody can lock (a link planted at its name) is named, and
// neither a launch nor a change keeps busy after it.
TEST_F(GameFolderUseTest, ALockFileThatCantBeLockedIsNamedAndLeavesBusyFree) {
  std::filesystem::create_symlink(dir / "elsewhere", lock);
  const std::string named = "Couldn't lock " + lock.string() + ": something other than a plain file is in its place";
  EXPECT_EQ(use.claim_for_launch(lock).error(), named);
  EXPECT_FALSE(use.busy());
  auto change = FolderChangeClaim::take(use, lock);
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error(), named);
  EXPECT_FALSE(use.busy());
  EXPECT_FALSE(use.moving());
}

}  // namespace
}  // namespace launcher::folder_use
