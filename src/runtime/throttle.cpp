#include "runtime/throttle.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "core/guarded.h"

namespace launcher::runtime {
namespace {

struct Schedule {
  std::optional<Clock::time_point> last;  // when the last send began
  std::optional<AbortHandle> waiting;     // the send at the end of the interval
  std::uint64_t round = 0;                // tells the waiting send from one stopped before it
};

}  // namespace

struct Throttle::State {
  Guarded<Schedule> schedule;

  // Held for a whole send, never inside the schedule's lock: sends never
  // overlap, so the one that starts later reads the later state and lands
  // after the other.
  std::mutex sending;

  void send(const std::function<void()>& fn) {
    std::lock_guard lock(sending);
    fn();
  }
};

namespace {

Task<void> send_when_due(std::shared_ptr<Throttle::State> state, std::uint64_t round, Clock::time_point due,
                         std::function<void()> send) {
  co_await sleep_for(due - Clock::now());
  const bool due_still = state->schedule.with([&](Schedule& schedule) {
    if (schedule.round != round) return false;
    // From here on a request starts a wait of its own: this send may already
    // have read what it sends.
    schedule.waiting.reset();
    schedule.last = Clock::now();
    return true;
  });
  if (due_still) state->send(send);
}

}  // namespace

Throttle::Throttle(Duration interval) : interval_(interval), state_(std::make_shared<State>()) {}

void Throttle::request(boost::asio::any_io_executor executor, std::function<void()> send) {
  const bool at_once = state_->schedule.with([&](Schedule& schedule) {
    // A wait that the runtime's end aborted never sent: it holds the place no
    // longer.
    if (schedule.waiting && !schedule.waiting->is_finished()) return false;
    schedule.waiting.reset();
    const auto now = Clock::now();
    if (schedule.last && now - *schedule.last < interval_) {
      // Spawned under the lock (its first step is only queued), so that a
      // stop that comes meanwhile finds it.
      schedule.waiting =
          spawn(std::move(executor), send_when_due(state_, ++schedule.round, *schedule.last + interval_, std::move(send)));
      return false;
    }
    schedule.last = now;
    return true;
  });
  if (at_once) state_->send(send);
}

void Throttle::send_now(const std::function<void()>& send) {
  stop();
  state_->schedule.with([](Schedule& schedule) { schedule.last = Clock::now(); });
  state_->send(send);
}

void Throttle::stop() {
  auto stopped = state_->schedule.with([](Schedule& schedule) {
    ++schedule.round;
    return std::exchange(schedule.waiting, std::nullopt);
  });
  // A finished task needs no abort, and the owner's end may come after the
  // runtime's, when nothing may be posted to it any more.
  if (stopped && !stopped->is_finished()) stopped->abort();
}

}  // namespace launcher::runtime
