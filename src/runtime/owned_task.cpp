#include "runtime/owned_task.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace launcher::runtime {

struct OwnedTask::State {
  std::mutex mutex;
  std::optional<AbortHandle> running;
  std::uint64_t run = 0;  // tells the current task from one stopped before it
  bool again = false;

  // Asked by the task of run as its run ends: true when it must run once
  // more. Otherwise it is no longer the running one, and a request may start
  // the next.
  bool run_again(std::uint64_t of) {
    std::lock_guard lock(mutex);
    if (of != run) return false;
    if (std::exchange(again, false)) return true;
    running.reset();
    return false;
  }
};

namespace {

Task<void> runs(std::shared_ptr<OwnedTask::State> state, std::uint64_t run, std::function<Task<void>()> make) {
  do {
    co_await make();
  } while (state->run_again(run));
}

}  // namespace

OwnedTask::OwnedTask(Meanwhile meanwhile) : meanwhile_(meanwhile), state_(std::make_shared<State>()) {}

void OwnedTask::request(boost::asio::any_io_executor executor, std::function<Task<void>()> make) {
  std::lock_guard lock(state_->mutex);
  // A task that failed or was aborted by the runtime's end never asked for
  // another run: it is finished, and holds the place no longer.
  if (state_->running && !state_->running->is_finished()) {
    if (meanwhile_ == Meanwhile::run_again) state_->again = true;
    return;
  }
  state_->again = false;
  // Spawned under the lock (its first step is only queued), so that a stop
  // that comes meanwhile finds it.
  state_->running = spawn(std::move(executor), runs(state_, ++state_->run, std::move(make)));
}

void OwnedTask::stop() {
  std::optional<AbortHandle> stopped;
  {
    std::lock_guard lock(state_->mutex);
    stopped = std::exchange(state_->running, std::nullopt);
    state_->again = false;
    ++state_->run;
  }
  // A finished task needs no abort, and the owner's end may come after the
  // runtime's, when nothing may be posted to it any more.
  if (stopped && !stopped->is_finished()) stopped->abort();
}

}  // namespace launcher::runtime
