/*
 * Ties the folder claim to the cancel flag, and passes the stop handle on by emptying its slot, so
 * one taker gets it.
 */
#include "launch/launch_state.h"

#include "folder_use/game_folder_use.h"
#include "folders/game_folder_record.h"

namespace launcher::launch {

Result<void> claim_for_launch(const App& app) {
  TRY(app.state<folder_use::GameFolderUse>().claim_for_launch(folders::game_folder_to_claim));
  // Reached only once the claim succeeds: a refused launch must not wipe a cancel meant for the
  // running one.
  app.state<LaunchState>().clear_cancel();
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
  // Taking empties the slot, so a repeated stop returns false.
  auto handle = state.take_stop_handle();
  return handle && handle->stop();
}

}  // namespace launcher::launch
