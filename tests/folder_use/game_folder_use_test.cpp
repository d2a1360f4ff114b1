#include "folder_use/game_folder_use.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace launcher::folder_use {
namespace {

constexpr const char* kGameRuns = "Close Minecraft first: it's using the game folder.";
constexpr const char* kBeingMoved = "The game folder is being moved. Play again once it's done.";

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
  struct Case {
    const char* shows;
    bool other_moves;  // else its game runs
    bool launch;       // what this launcher asks for, else a change
    const char* refusal;  // none: allowed
  };
  const Case cases[] = {
      {"a game beside another launcher's game", false, true, nullptr},
      {"a move while another launcher's game runs", false, false, kGameRuns},
      {"a game while another launcher moves the folder", true, true, kBeingMoved},
      {"a move while another launcher moves the folder", true, false,
       "Another Hearthlode is changing the game folder. Try again once it's done."},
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
    Result<void> asked = c.launch ? use.claim_for_launch(lock) : [&]() -> Result<void> {
      auto change = FolderChangeClaim::take(use, lock);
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
