#include "runtime/flag_watch.h"

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/guarded.h"
#include "runtime/io_thread.h"
#include "runtime/resume.h"

namespace launcher::runtime::detail {

namespace asio = boost::asio;

namespace {

// One running child. Its signal is emitted only on the child's executor (a
// task's strand): by the caller's own abort, or by the stop the poller posts.
struct Watch {
  const std::atomic<bool>* flag;
  Duration poll;
  asio::cancellation_signal signal;
  bool ended = false;    // on the executor
  bool by_flag = false;  // on the executor
  Resume<> stop;         // called once, by the poller
};

// Polls on an I/O thread with one timer that ticks only while watches run: a
// tick is a few loads of flags, as short as the I/O steps beside it, and
// waits behind at most the one of theirs that is running. Which of the
// threads does not matter: transfers are spread over all of them.
class Poller {
 public:
  void add(std::shared_ptr<Watch> watch) {
    const bool arm = watching_.with([&](Watching& watching) {
      // Armed afresh only when idle or asked for a shorter poll than it
      // ticks at: a hand-over per watch would cost more than the timers it
      // replaces.
      const bool afresh = !watching.ticking || watch->poll < watching.interval;
      watching.ticking = true;
      watching.watches.push_back(std::move(watch));
      return afresh;
    });
    if (arm) asio::post(timer_.get_executor(), [this] { this->arm(); });
  }

  void remove(const Watch* watch) {
    watching_.with([&](Watching& watching) {
      std::erase_if(watching.watches, [&](const auto& w) { return w.get() == watch; });
    });
  }

 private:
  struct Watching {
    std::vector<std::shared_ptr<Watch>> watches;
    bool ticking = false;
    Duration interval{};
  };

  // On the I/O thread.
  void arm() {
    const bool armed = watching_.with([&](Watching& watching) {
      if (watching.watches.empty()) {
        watching.ticking = false;
        return false;
      }
      watching.interval = watching.watches.front()->poll;
      for (const auto& w : watching.watches) watching.interval = std::min(watching.interval, w->poll);
      timer_.expires_after(watching.interval);  // a wait still pending ends as aborted
      return true;
    });
    if (!armed) return;
    timer_.async_wait([this](boost::system::error_code ec) {
      if (!ec) tick();
    });
  }

  void tick() {
    std::vector<std::shared_ptr<Watch>> raised;
    watching_.with([&](Watching& watching) {
      std::erase_if(watching.watches, [&](const auto& w) {
        if (!w->flag->load()) return false;
        raised.push_back(w);
        return true;
      });
    });
    for (auto& w : raised) w->stop();
    arm();
  }

  Guarded<Watching> watching_;
  asio::steady_timer timer_{io_thread(io_thread_count() - 1)};
};

Poller& poller() {
  static Poller* const instance = new Poller;  // its timer lives on the I/O thread, which never ends
  return *instance;
}

// Takes the watch off the poller's list before the caller resumes (the flag
// need not outlive the call), or when the child's completion handler is
// destroyed with its task without having run.
class Registration {
 public:
  explicit Registration(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) { poller().add(watch_); }
  Registration(Registration&&) noexcept = default;
  ~Registration() { end(); }
  void end() {
    if (auto watch = std::exchange(watch_, nullptr)) poller().remove(watch.get());
  }

 private:
  std::shared_ptr<Watch> watch_;
};

}  // namespace

Task<bool> run_unless_set(const std::atomic<bool>& flag, Duration poll, Task<void> task) {
  auto executor = co_await asio::this_coro::executor;
  auto watch = std::make_shared<Watch>();
  watch->flag = &flag;
  watch->poll = poll;
  watch->stop = Resume<>(asio::bind_executor(executor, [weak = std::weak_ptr<Watch>(watch)] {
    auto w = weak.lock();
    if (!w || w->ended) return;
    w->by_flag = true;
    w->signal.emit(asio::cancellation_type::terminal);
  }));

  auto initiate = [watch, executor, &task](auto handler) {
    auto parent = asio::get_associated_cancellation_slot(handler);
    if (parent.is_connected())
      parent.assign([watch](asio::cancellation_type type) { watch->signal.emit(type); });
    auto done = [watch, registration = Registration(watch), handler = std::move(handler)](
                    std::exception_ptr error) mutable {
      watch->ended = true;
      registration.end();
      std::move(handler)(std::move(error));
    };
    asio::co_spawn(executor, std::move(task), asio::bind_cancellation_slot(watch->signal.slot(), std::move(done)));
  };
  auto token = asio::as_tuple(asio::use_awaitable);
  auto outcome = co_await asio::async_initiate<decltype(token), void(std::exception_ptr)>(std::move(initiate), token);
  auto error = std::get<0>(outcome);
  if (!error) co_return true;
  if (watch->by_flag) co_return false;
  std::rethrow_exception(error);
}

}  // namespace launcher::runtime::detail
