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

void LaunchState::set_stop_handle(process::StopHandle handle) {
  // A handle left there is dropped outside the lock.
  auto old = child_.with([&](std::optional<process::StopHandle>& child) { return std::exchange(child, std::move(handle)); });
}

std::optional<process::StopHandle> LaunchState::take_stop_handle() { return child_.take(); }

Result<void> check_cancelled(const std::atomic<bool>& cancel) {
  if (cancel.load()) return cancelled();
  return {};
}

bool stop_running_game(LaunchState& state) {
  auto handle = state.take_stop_handle();
  return handle && handle->stop();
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
