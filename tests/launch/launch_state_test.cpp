/*
 * Checks how claiming a launch treats the shared cancel flag: a granted claim resets it, a refused
 * one leaves it as it was.
 */
#include "launch/launch_state.h"

#include <gtest/gtest.h>

#include "folder_use/game_folder_use.h"
#include "runtime/runtime.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"

namespace launcher::launch {
namespace {

TEST(LaunchState, LaunchClaimClearsAnEarlierCancelButARefusedOneKeepsIt) {
  test::TempHome home;
  runtime::Runtime runtime{1};
  App app{runtime, std::make_shared<RecordingEventSink>()};
  app.manage(std::make_shared<folder_use::GameFolderUse>());
  app.manage(std::make_shared<LaunchState>());
  // Taken before the claim and read after it, so the claim must reset this very flag, not replace
  // it.
  auto cancel = app.state<LaunchState>().cancel_flag();
  cancel->store(true);
  ASSERT_TRUE(claim_for_launch(app));
  EXPECT_FALSE(cancel->load());

  cancel->store(true);  // the player cancels the launch being prepared, then presses Play again
  // The first claim still stands, so this one is refused; clearing the flag here would undo the
  // player's cancel.
  EXPECT_FALSE(claim_for_launch(app));
  EXPECT_TRUE(cancel->load());
}

}  // namespace
}  // namespace launcher::launch
