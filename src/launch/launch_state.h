// The one piece of state that every launch goes through: its cancel flag and
// the running game's stop handle. Whether a launch may start at all is the
// game folder's claim (folder_use/game_folder_use.h), which a launch holds
// from its start until its game ends.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/app.h"
#include "core/guarded.h"
#include "core/result.h"
#include "launch/launch_timings.h"
#include "minecraft/process/game_process.h"

namespace launcher::server {
struct Profile;
}
namespace launcher::auth {
struct Session;
}

namespace launcher::launch {

// What the rooms above the launch learn of it, given when the state is made.
struct LaunchHooks {
  // The game of the profile runs, launched while the account was signed in;
  // both are null once the game ended, or the launch ended without one.
  std::function<void(const App&, const server::Profile*, const auth::Session*)> running_game;
};

class LaunchState {
 public:
  explicit LaunchState(LaunchTimings timings = {}, LaunchHooks hooks = {})
      : timings_(timings), hooks_(std::move(hooks)) {}
  LaunchState(const LaunchState&) = delete;
  LaunchState& operator=(const LaunchState&) = delete;

  // Shared with each launch, which keeps its own reference.
  const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }
  // Sets the cancel flag with one exchange, whatever is running; answers
  // whether a cancel was already asked for.
  bool request_cancel() { return cancel_->exchange(true); }
  void clear_cancel() { cancel_->exchange(false); }

  // The running game's stop handle: put in once the game runs, taken out by
  // a stop request or after the exit. The lock is held only for the swap.
  void set_stop_handle(process::StopHandle handle);
  std::optional<process::StopHandle> take_stop_handle();

  const LaunchTimings& timings() const { return timings_; }

  const LaunchHooks& hooks() const { return hooks_; }

 private:
  const LaunchTimings timings_;
  const LaunchHooks hooks_;
  Guarded<std::optional<process::StopHandle>> child_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

// The claim a launch takes before it starts: the game folder's (refused
// while a launch runs or the game folder changes, here or in another
// launcher), and a cancel left over from before cleared. Given back with the
// game folder's release_busy once the launch or its game ends.
Result<void> claim_for_launch(const App& app);

// A cancel once the player asked to stop the launch.
Result<void> check_cancelled(const std::atomic<bool>& cancel);

// Stops the running game: true when the stop reached the launch that waits
// for it, false when no game runs.
bool stop_running_game(LaunchState& state);

}  // namespace launcher::launch
