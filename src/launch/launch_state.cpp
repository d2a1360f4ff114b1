#include "launch/launch_state.h"

namespace launcher::launch {

Result<void> LaunchState::claim_for_launch() {
  if (!claim_busy()) {
    if (moving()) return fail("The game folder is being moved. Play again once it's done.");
    return fail("Minecraft is already starting or running");
  }
  cancel_->exchange(false);
  return {};
}

std::optional<FolderChangeClaim> FolderChangeClaim::take(LaunchState& state) {
  if (!state.claim_busy()) return std::nullopt;
  state.set_moving(true);
  return FolderChangeClaim(state);
}

FolderChangeClaim::~FolderChangeClaim() {
  if (!state_) return;
  state_->set_moving(false);
  state_->release_busy();
}

}  // namespace launcher::launch
