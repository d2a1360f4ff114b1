// The one piece of state that every launch and every game-folder change goes
// through. At most one launch or running game exists at a time, and a launch
// never overlaps a move or switch of the game folder: both rules rest on the
// busy flag alone, which is only ever claimed by an atomic exchange.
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

// What the rooms above the launch learn of it; the friends side sets these
// once both states are registered.
struct LaunchHooks {
  // The game of the profile runs, launched while the account was signed in;
  // both are null once the game ended, or the launch ended without one.
  std::function<void(const App&, const server::Profile*, const auth::Session*)> running_game;
};

class LaunchState {
 public:
  explicit LaunchState(LaunchTimings timings = {}) : timings_(timings) {}
  LaunchState(const LaunchState&) = delete;
  LaunchState& operator=(const LaunchState&) = delete;

  // Exchanges busy with true; false when it was already held, and then
  // nothing changed.
  bool claim_busy() { return !busy_.exchange(true); }
  void release_busy() { busy_.exchange(false); }
  bool busy() const { return busy_.load(); }

  void set_moving(bool moving) { moving_.exchange(moving); }
  bool moving() const { return moving_.load(); }

  // Shared with each launch, which keeps its own reference.
  const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }
  // Sets the cancel flag with one exchange, whatever is running; answers
  // whether a cancel was already asked for.
  bool request_cancel() { return cancel_->exchange(true); }

  // The claim a launch takes before it starts: refuses while a launch runs or
  // the game folder changes, and clears a cancel left over from before.
  Result<void> claim_for_launch();

  // The running game's stop handle: put in once the game runs, taken out by
  // a stop request or after the exit. The lock is held only for the swap.
  void set_stop_handle(process::StopHandle handle);
  std::optional<process::StopHandle> take_stop_handle();

  const LaunchTimings& timings() const { return timings_; }

  LaunchHooks hooks() const { return hooks_.get(); }
  void set_hooks(LaunchHooks hooks) { hooks_.set(std::move(hooks)); }

 private:
  const LaunchTimings timings_;
  Guarded<LaunchHooks> hooks_;
  Guarded<std::optional<process::StopHandle>> child_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> moving_{false};
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

// Holds busy and moving for the whole of a game-folder move or switch, and
// gives both back on every way out: moving first, then busy, so a launch that
// sees busy free never sees a stale moving flag.
class FolderChangeClaim {
 public:
  // Nothing when busy was already held; the flags are then left as they were.
  static std::optional<FolderChangeClaim> take(LaunchState& state);

  FolderChangeClaim(FolderChangeClaim&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  FolderChangeClaim& operator=(FolderChangeClaim&&) = delete;
  FolderChangeClaim(const FolderChangeClaim&) = delete;
  ~FolderChangeClaim();

 private:
  explicit FolderChangeClaim(LaunchState& state) : state_(&state) {}
  LaunchState* state_;
};

// A cancel once the player asked to stop the launch.
Result<void> check_cancelled(const std::atomic<bool>& cancel);

// Stops the running game: true when the stop reached the launch that waits
// for it, false when no game runs.
bool stop_running_game(LaunchState& state);

}  // namespace launcher::launch
