#include "folder_use/game_folder_use.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/child_process.h"
#include "support/temp_home.h"

namespace launcher::folder_use {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGameRuns = "Close Minecraft first: it's using the game folder.";
constexpr const char* kBeingMoved = "The game folder is being moved. Play again once it's done.";
constexpr const char* kCloseFirst = "Close Minecraft first.";
constexpr const char* kAlreadyRunning = "Minecraft is already starting or running";

// What is asked of a launcher: a launch, or a change.
void ask(GameFolderUse& use, const GameFolderAt& at, Activity what, std::optional<Result<FolderChangeClaim>>& change,
         Result<void>& answer) {
  if (what == Activity::launch) {
    answer = use.claim_for_launch(at);
    return;
  }
  change.emplace(FolderChangeClaim::take(use, at, what));
  answer = *change ? Result<void>{} : Result<void>(fail(change->error()));
}

class GameFolderUseTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  GameFolderAt at = [this]() -> std::optional<fs::path> { return dir.path(); };
  GameFolderUse use;
};

TEST_F(GameFolderUseTest, AChangeHoldsTheClaimForWhatItDoesAndGivesItBack) {
  for (auto change : {Activity::move, Activity::switch_folder, Activity::delete_files}) {
    SCOPED_TRACE(static_cast<int>(change));
    {
      auto claim = FolderChangeClaim::take(use, at, change);
      ASSERT_TRUE(claim) << claim.error();
      EXPECT_EQ(use.activity(), change);
      EXPECT_FALSE(FolderChangeClaim::take(use, at, Activity::move)) << "a second change must wait for the first";
      EXPECT_EQ(use.activity(), change) << "the refused claim must not change the holder's";
    }
    EXPECT_FALSE(use.busy());
  }
}

// One claim, held here or by another launcher of the same folder: whoever
// is refused is told what the holder does.
TEST_F(GameFolderUseTest, ARefusalNamesWhatTheHolderDoes) {
  struct Case {
    const char* shows;
    bool elsewhere;  // the holder is another launcher
    Activity holder;
    Activity asked;
    const char* refusal;  // none: allowed
  };
  const Case cases[] = {
      {"a launch while one runs here", false, Activity::launch, Activity::launch, kAlreadyRunning},
      {"a move while a launch runs here", false, Activity::launch, Activity::move, kGameRuns},
      {"files to the Trash while a launch runs here", false, Activity::launch, Activity::delete_files, kCloseFirst},
      {"a launch while the folder moves here", false, Activity::move, Activity::launch, kBeingMoved},
      {"a launch while the folder is switched here", false, Activity::switch_folder, Activity::launch, kBeingMoved},
      {"a launch while files go to the Trash here", false, Activity::delete_files, Activity::launch,
       "A profile's files are going to the Trash. Play again once it's done."},
      {"a move while files go to the Trash here", false, Activity::delete_files, Activity::move,
       "A profile's files are going to the Trash. Try again once it's done."},
      {"files to the Trash while the folder moves here", false, Activity::move, Activity::delete_files,
       "The game folder is being moved. Try again once it's done."},
      {"a game beside another launcher's game", true, Activity::launch, Activity::launch, nullptr},
      {"a move while another launcher's game runs", true, Activity::launch, Activity::move, kGameRuns},
      {"a switch while another launcher's game runs", true, Activity::launch, Activity::switch_folder, kGameRuns},
      {"files to the Trash while another launcher's game runs", true, Activity::launch, Activity::delete_files,
       kCloseFirst},
      {"a game while another launcher moves the folder", true, Activity::move, Activity::launch, kBeingMoved},
      {"a game while another launcher switches the folder", true, Activity::switch_folder, Activity::launch,
       kBeingMoved},
      {"a game while another launcher sends files to the Trash", true, Activity::delete_files, Activity::launch,
       "A profile's files are going to the Trash. Play again once it's done."},
      {"a move while another launcher moves the folder", true, Activity::move, Activity::move,
       "Another Hearthlode is moving the game folder. Try again once it's done."},
      {"a move while another launcher switches the folder", true, Activity::switch_folder, Activity::move,
       "Another Hearthlode is switching the game folder. Try again once it's done."},
      {"a move while another launcher sends files to the Trash", true, Activity::delete_files, Activity::move,
       "Another Hearthlode is moving a profile's files to the Trash. Try again once it's done."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    GameFolderUse other;
    GameFolderUse& holder_use = c.elsewhere ? other : use;
    std::optional<Result<FolderChangeClaim>> held, asked_change;
    Result<void> held_answer, answer;
    ask(holder_use, at, c.holder, held, held_answer);
    ASSERT_TRUE(held_answer) << held_answer.error();
    ask(use, at, c.asked, asked_change, answer);
    if (c.refusal) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.refusal);
      EXPECT_EQ(holder_use.activity(), c.holder) << "a refusal leaves the holder's claim as it was";
      if (c.elsewhere) {
        EXPECT_FALSE(use.busy()) << "a refusal leaves no claim behind";
      }
    } else {
      EXPECT_TRUE(answer) << answer.error();
    }
    asked_change.reset();
    held.reset();
    use.release_busy();
    other.release_busy();
    // Once both let go, a change goes through.
    EXPECT_TRUE(FolderChangeClaim::take(use, at, Activity::move));
  }
}

// The claim lives with the folder: a launcher that reaches the same folder
// by another path (a link, another data folder's record) finds it.
TEST_F(GameFolderUseTest, TheClaimIsFoundThroughAnyPathToTheFolder) {
  test::TempDir links;
  fs::create_directory_symlink(dir.path(), links / "linked");
  GameFolderUse other;
  ASSERT_TRUE(other.claim_for_launch([&]() -> std::optional<fs::path> { return links / "linked"; }));
  auto refused = FolderChangeClaim::take(use, at, Activity::move);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kGameRuns);
}

// A folder that moved between the look and the lock (another launcher
// switched the record meanwhile): the claim ends on the folder recorded
// now, not on the one it first looked at.
TEST_F(GameFolderUseTest, AClaimHoldsTheFolderRecordedOnceItIsLocked) {
  test::TempDir later;
  int looks = 0;
  GameFolderAt switched = [&]() -> std::optional<fs::path> { return ++looks == 1 ? dir.path() : later.path(); };
  ASSERT_TRUE(use.claim_for_launch(switched));
  GameFolderUse other;
  EXPECT_TRUE(FolderChangeClaim::take(other, at, Activity::move)) << "the first folder stayed held";
  auto refused = FolderChangeClaim::take(other, [&]() -> std::optional<fs::path> { return later.path(); },
                                         Activity::move);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kGameRuns);
}

// No folder to hold (a recorded one that is gone): the claim is this
// launcher's alone, and what follows it says the folder isn't there.
TEST_F(GameFolderUseTest, WithoutAFolderTheClaimIsHeldHereAlone) {
  GameFolderAt gone = [] { return std::optional<fs::path>(); };
  ASSERT_TRUE(use.claim_for_launch(gone));
  EXPECT_EQ(use.claim_for_launch(gone).error(), kAlreadyRunning);
  use.release_busy();
  EXPECT_TRUE(FolderChangeClaim::take(use, gone, Activity::switch_folder));
}

// What holds the folder once no launcher says it does: the game its
// launcher left running (a crash, a kill) is a game; anything else is
// named, so the player knows what to close.
TEST_F(GameFolderUseTest, AProcessKeepingTheLaunchsClaimIsNamedUnlessItIsTheGame) {
  for (bool the_game : {true, false}) {
    SCOPED_TRACE(the_game ? "the game" : "left behind");
    {
      GameFolderUse crashed;
      EXPECT_FALSE(crashed.launch_lock_copy()) << "no launch, nothing to hand on";
      ASSERT_TRUE(crashed.claim_for_launch(at));
      auto copy = crashed.launch_lock_copy();
      ASSERT_TRUE(copy);
      auto child = platform::ChildProcess::start(
          platform::ProcessSpec{.program = "sleep", .args = {"30"}, .search_path = true, .handed_descriptors = {copy.get()}},
          platform::Stdio::null, platform::Stdio::null);
      ASSERT_TRUE(child) << child.error();
      if (the_game) platform::FolderLock::mark(copy.get(), child->pid());
      copy = {};
      crashed.release_busy();

      for (auto change : {Activity::move, Activity::delete_files}) {
        auto refused = FolderChangeClaim::take(use, at, change);
        ASSERT_FALSE(refused);
        const std::string named =
            fmt::format("The game folder is still in use by sleep (process {}). Close it first.", child->pid());
        EXPECT_EQ(refused.error(), the_game ? (change == Activity::move ? kGameRuns : kCloseFirst) : named);
        EXPECT_FALSE(use.busy());
      }
      EXPECT_TRUE(use.claim_for_launch(at)) << "games still run side by side";
      use.release_busy();
      child->kill();
      child->wait();
    }
    EXPECT_TRUE(FolderChangeClaim::take(use, at, Activity::move)) << "the process ended: the folder is free";
  }
}

// Something other than a folder at the game folder's path is named, and
// leaves no claim held.
TEST_F(GameFolderUseTest, WhatCantBeLockedIsNamedAndLeavesNoClaim) {
  const fs::path file = dir / "not-a-folder";
  std::ofstream(file) << "x";
  GameFolderAt at_file = [&]() -> std::optional<fs::path> { return file; };
  const std::string named = "Couldn't lock " + file.string() + ": Not a directory";
  EXPECT_EQ(use.claim_for_launch(at_file).error(), named);
  EXPECT_FALSE(use.busy());
  auto change = FolderChangeClaim::take(use, at_file, Activity::move);
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error(), named);
  EXPECT_FALSE(use.busy());
}

}  // namespace
}  // namespace launcher::folder_use
