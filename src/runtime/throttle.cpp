#include "runtime/throttle.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace launcher::runtime {

struct Throttle::State {
  std::mutex mutex;  // the fields below
  std::optional<Clock::time_point> last;  // when the last send began
  std::optional<AbortHandle> waiting;     // the send at the end of the interval
  std::uint64_t round = 0;                // tells the waiting send from one stopped before it

  // Held for a whole send, never with mutex: sends never overlap, so the one
  // that starts later reads the later state and lands after the other.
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
  {
    std::lock_guard lock(state->mutex);
    if (state->round != round) co_return;
    // From here on a request starts a wait of its own: this send may already
    // have read what it sends.
    state->waiting.reset();
    state->last = Clock::now();
  }
  state->send(send);
}

}  // namespace

Throttle::Throttle(Duration interval) : interval_(interval), state_(std::make_shared<State>()) {}

void Throttle::request(boost::asio::any_io_executor executor, std::function<void()> send) {
  {
    std::lock_guard lock(state_->mutex);
    // A wait that the runtime's end aborted never sent: it holds the place no
    // longer.
    if (state_->waiting && !state_->waiting->is_finished()) return;
    state_->waiting.reset();
    const auto now = Clock::now();
    if (state_->last && now - *state_->last < interval_) {
      // Spawned under the lock (its first step is only queued), so that a
      // stop that comes meanwhile finds it.
      state_->waiting = spawn(std::move(executor),
                              send_when_due(state_, ++state_->round, *state_->last + interval_, std::move(send)));
      return;
    }
    state_->last = now;
  }
  state_->send(send);
}

void Throttle::send_now(const std::function<void()>& send) {
  stop();
  {
    std::lock_guard lock(state_->mutex);
    state_->last = Clock::now();
  }
  state_->send(send);
}

void Throttle::stop() {
  std::optional<AbortHandle> stopped;
  {
    std::lock_guard lock(state_->mutex);
    stopped = std::exchange(state_->waiting, std::nullopt);
    ++state_->round;
  }
  // A finished task needs no abort, and the owner's end may come after the
  // runtime's, when nothing may be posted to it any more.
  if (stopped && !stopped->is_finished()) stopped->abort();
}

}  // namespace launcher::runtime
