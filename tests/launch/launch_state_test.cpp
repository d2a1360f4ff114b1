#include "launch/launch_state.h"

#include <gtest/gtest.h>

namespace launcher::launch {
namespace {

TEST(LaunchState, FolderChangeHoldsBothFlagsAndGivesThemBack) {
  LaunchState state;
  {
    auto claim = FolderChangeClaim::take(state);
    ASSERT_TRUE(claim);
    EXPECT_TRUE(state.busy());
    EXPECT_TRUE(state.moving());
    EXPECT_FALSE(FolderChangeClaim::take(state)) << "a second change must wait for the first";
    EXPECT_TRUE(state.busy());
    EXPECT_TRUE(state.moving()) << "the refused claim must not clear the holder's flags";
  }
  EXPECT_FALSE(state.busy());
  EXPECT_FALSE(state.moving());
}

TEST(LaunchState, FolderChangeIsRefusedWhileALaunchHoldsBusyAndLeavesItsFlags) {
  LaunchState state;
  ASSERT_TRUE(state.claim_for_launch());
  EXPECT_FALSE(FolderChangeClaim::take(state));
  EXPECT_TRUE(state.busy());
  EXPECT_FALSE(state.moving());
}

TEST(LaunchState, LaunchRefusalNamesWhatHoldsTheGameFolder) {
  LaunchState state;
  {
    auto claim = FolderChangeClaim::take(state);
    EXPECT_EQ(state.claim_for_launch().error(), "The game folder is being moved. Play again once it's done.");
  }
  ASSERT_TRUE(state.claim_for_launch());
  EXPECT_EQ(state.claim_for_launch().error(), "Minecraft is already starting or running");
}

TEST(LaunchState, LaunchClaimClearsAnEarlierCancelButARefusedOneKeepsIt) {
  LaunchState state;
  auto cancel = state.cancel_flag();
  cancel->store(true);
  ASSERT_TRUE(state.claim_for_launch());
  EXPECT_FALSE(cancel->load());

  cancel->store(true);  // the player cancels the launch being prepared, then presses Play again
  EXPECT_FALSE(state.claim_for_launch());
  EXPECT_TRUE(cancel->load());
}

}  // namespace
}  // namespace launcher::launch
