#include "runtime/runtime.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "core/result.h"
#include "runtime/resume.h"

namespace launcher::runtime {

namespace asio = boost::asio;

struct Runtime::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> threads;
};

Runtime::Runtime(unsigned worker_threads) : impl_(std::make_unique<Impl>()) {
  if (worker_threads == 0) worker_threads = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < worker_threads; ++i)
    impl_->threads.emplace_back([io = &impl_->io] {
      try {
        io->run();
      } catch (const std::exception& e) {
        die(std::string("a runtime handler threw: ") + e.what());
      }
    });
}

Runtime::~Runtime() {
  stop();
  for (auto& t : impl_->threads) t.join();
}

asio::io_context& Runtime::io() { return impl_->io; }

asio::any_io_executor Runtime::executor() { return impl_->io.get_executor(); }

void Runtime::stop() {
  impl_->work.reset();
  impl_->io.stop();
}

// Each task runs on a strand of its own, and the abort signal is emitted on
// that strand: a cancellation_signal is not thread-safe, and the strand puts
// the emit in line with the task's own steps.
struct AbortHandle::State {
  explicit State(asio::any_io_executor executor) : strand(asio::make_strand(std::move(executor))) {}
  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal signal;
  std::atomic<bool> finished{false};  // written on the strand
};

void AbortHandle::abort() const {
  if (!state_) return;
  asio::post(state_->strand, [state = state_] {
    if (!state->finished.load()) state->signal.emit(asio::cancellation_type::terminal);
  });
}

bool AbortHandle::is_finished() const { return !state_ || state_->finished.load(); }

AbortHandle spawn(asio::any_io_executor executor, Task<void> task) {
  auto state = std::make_shared<AbortHandle::State>(std::move(executor));
  asio::co_spawn(state->strand, std::move(task),
                 asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr) {
                   state->finished.store(true);
                 }));
  return AbortHandle(state);
}

asio::thread_pool& blocking_pool() {
  // Jobs block on disks and child processes rather than on the CPU, so the
  // pool is wider than the machine.
  static asio::thread_pool pool(std::max(8u, 2 * std::thread::hardware_concurrency()));
  return pool;
}

namespace detail {

Task<void> run_on_blocking_pool(std::move_only_function<void()> job) {
  auto initiate = [job = std::move(job)](auto handler) mutable {
    asio::post(blocking_pool(), [job = std::move(job), resume = Resume<>(std::move(handler))]() mutable {
      job();
      // Its captures may own objects of the runtime, which may be gone soon
      // after the caller resumes.
      job = nullptr;
      resume();
    });
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(initiate), asio::use_awaitable);
}

}  // namespace detail

Task<void> sleep_for(Duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
  // A timer that fired while an abort was on its way has already left the
  // timer queue, so the abort could not cancel it: stop here instead.
  auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace launcher::runtime
