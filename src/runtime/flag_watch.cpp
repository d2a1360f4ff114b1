#include "runtime/flag_watch.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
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
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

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

class Poller {
 public:
  void add(std::shared_ptr<Watch> watch) {
    std::lock_guard lock(mutex_);
    // Woken only when it sleeps for good or for longer than this watch
    // allows: a wake per watch would cost more than the timers it replaces.
    bool wake = watches_.empty() || watch->poll < current_poll_;
    watches_.push_back(std::move(watch));
    if (!thread_started_) {
      thread_started_ = true;
      std::thread([this] { run(); }).detach();  // lives as long as the process
    }
    if (wake) wake_.notify_one();
  }

  void remove(const Watch* watch) {
    std::lock_guard lock(mutex_);
    std::erase_if(watches_, [&](const auto& w) { return w.get() == watch; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !watches_.empty(); });
      current_poll_ = watches_.front()->poll;
      for (const auto& w : watches_) current_poll_ = std::min(current_poll_, w->poll);
      wake_.wait_for(lock, current_poll_);
      std::vector<std::shared_ptr<Watch>> raised;
      std::erase_if(watches_, [&](const auto& w) {
        if (!w->flag->load()) return false;
        raised.push_back(w);
        return true;
      });
      if (raised.empty()) continue;
      lock.unlock();
      for (auto& w : raised) w->stop();
      raised.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Watch>> watches_;
  Duration current_poll_{};
  bool thread_started_ = false;
};

Poller& poller() {
  static Poller* const instance = new Poller;  // its thread never ends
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
