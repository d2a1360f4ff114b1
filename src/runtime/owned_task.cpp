#include "runtime/owned_task.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "core/guarded.h"

namespace launcher::runtime {

struct OwnedTask::State {
  struct Slot {
    std::optional<AbortHandle> running;
    std::uint64_t run = 0;  // tells the current task from one stopped before it
    bool again = false;
  };
  Guarded<Slot> slot;

  // Asked by the task of run as its run ends: true when it must run once
  // more. Otherwise it is no longer the running one, and a request may start
  // the next.
  bool run_again(std::uint64_t of) {
    return slot.with([&](Slot& held) {
      if (of != held.run) return false;
      if (std::exchange(held.again, false)) return true;
      held.running.reset();
      return false;
    });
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
  state_->slot.with([&](State::Slot& held) {
    // A task that failed or was aborted by the runtime's end never asked for
    // another run: it is finished, and holds the place no longer.
    if (held.running && !held.running->is_finished()) {
      if (meanwhile_ == Meanwhile::run_again) held.again = true;
      return;
    }
    held.again = false;
    // Spawned under the lock (its first step is only queued), so that a stop
    // that comes meanwhile finds it.
    held.running = spawn(std::move(executor), runs(state_, ++held.run, std::move(make)));
  });
}

void OwnedTask::stop() {
  auto stopped = state_->slot.with([](State::Slot& held) {
    held.again = false;
    ++held.run;
    return std::exchange(held.running, std::nullopt);
  });
  // A finished task needs no abort, and the owner's end may come after the
  // runtime's, when nothing may be posted to it any more.
  if (stopped && !stopped->is_finished()) stopped->abort();
}

}  // namespace launcher::runtime
