#include "runtime/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "core/result.h"
#include "platform/usable_cores.h"
#include "runtime/blocking_pool.h"
#include "runtime/resume.h"
#include "runtime/run_blocking_all.h"
#include "runtime/thread_counts.h"

namespace launcher::runtime {

namespace asio = boost::asio;

namespace {

using ContextExecutor = asio::io_context::executor_type;
using TaskStrand = asio::strand<ContextExecutor>;

// A strand over the io_context's own executor, not over the type-erased one:
// small enough to sit inside every any_io_executor the task's steps copy,
// where a strand over an erased executor is put on the heap at each copy
// that changes a property (thousands of times in a run of small files). A
// task spawned on a task's own executor shares that task's strand, so the
// two run in turn, as a connection and the reader and heartbeat it spawns
// must over what they share.
TaskStrand strand_for(const asio::any_io_executor& executor) {
  if (const auto* context = executor.target<ContextExecutor>()) return TaskStrand(*context);
  if (const auto* strand = executor.target<TaskStrand>()) return *strand;
  die("a task was spawned on an executor that is not an io_context's");
}

}  // namespace

// Each task runs on a strand (its own, or the one of the task on whose
// executor it was spawned), and the abort signal is emitted on that strand:
// a cancellation_signal is not thread-safe, and the strand puts the emit in
// line with the task's own steps.
struct AbortHandle::State {
  explicit State(const asio::any_io_executor& executor) : strand(strand_for(executor)) {}
  TaskStrand strand;
  asio::cancellation_signal signal;
  std::atomic<bool> finished{false};  // written on the strand
};

namespace {

// The tasks spawned on one io_context, so that the runtime can abort them
// and let them unwind while its workers still run: a frame destroyed with the
// io_context instead would take down its HTTP clients and sockets after the
// services they need, and a task parked in a queue or a transfer holds
// itself in a cycle that nothing else breaks.
class TaskRegistry final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;
  explicit TaskRegistry(asio::execution_context& context) : service(context) {}

  // Answers whether the runtime is shutting down, so that a late task is
  // aborted at once.
  bool add(const std::shared_ptr<AbortHandle::State>& task) {
    std::lock_guard lock(mutex_);
    if (tasks_.size() >= 2 * kept_after_prune_) prune();
    tasks_.push_back(task);
    return closing_;
  }

  void ended() {
    std::lock_guard lock(mutex_);
    ended_.notify_all();
  }

  // Aborts every task still running and answers how many there were.
  std::size_t abort_running() {
    std::vector<std::shared_ptr<AbortHandle::State>> running;
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      prune();
      for (const auto& weak : tasks_)
        if (auto task = weak.lock()) running.push_back(std::move(task));
    }
    for (const auto& task : running) AbortHandle(task).abort();
    return running.size();
  }

  void wait_for_an_end(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    ended_.wait_until(lock, until);
  }

 private:
  void shutdown() override {}

  // Under the lock.
  void prune() {
    std::erase_if(tasks_, [](const auto& weak) {
      auto task = weak.lock();
      return !task || task->finished.load();
    });
    kept_after_prune_ = std::max<std::size_t>(tasks_.size(), 16);
  }

  // A bare mutex, not a Guarded value: the shutdown sleeps on ended_, which
  // waits on the mutex itself.
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<std::weak_ptr<AbortHandle::State>> tasks_;
  std::size_t kept_after_prune_ = 16;
  bool closing_ = false;
};

asio::execution_context::id TaskRegistry::id;

// An executor of any other context (an I/O thread's, say) would keep its
// tasks out of every runtime's shutdown.
TaskRegistry& task_registry(const asio::any_io_executor& executor) {
  auto& context = asio::query(executor, asio::execution::context);
  if (!asio::has_service<TaskRegistry>(context)) die("a task was spawned outside the runtime");
  return asio::use_service<TaskRegistry>(context);
}

}  // namespace

struct Runtime::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> threads;
  std::once_flag shut_down;
};

Runtime::Runtime(unsigned worker_threads) : impl_(std::make_unique<Impl>()) {
  // Its presence marks the io_context as a runtime's, where tasks may be spawned.
  asio::use_service<TaskRegistry>(impl_->io);
  if (worker_threads == 0) worker_threads = thread_counts().workers;
  for (unsigned i = 0; i < worker_threads; ++i)
    impl_->threads.emplace_back([io = &impl_->io] {
      try {
        io->run();
      } catch (const std::exception& e) {
        die(std::string("a runtime handler threw: ") + e.what());
      }
    });
}

Runtime::~Runtime() { shutdown(); }

asio::io_context& Runtime::io() { return impl_->io; }

asio::any_io_executor Runtime::executor() { return impl_->io.get_executor(); }

void Runtime::stop() {
  impl_->work.reset();
  impl_->io.stop();
}

void Runtime::shutdown(Duration grace) {
  std::call_once(impl_->shut_down, [&] {
    auto& registry = asio::use_service<TaskRegistry>(impl_->io);
    auto until = Clock::now() + grace;
    // Aborted again on every round: a task may spawn another while it unwinds.
    while (registry.abort_running() > 0 && Clock::now() < until)
      registry.wait_for_an_end(std::min(until, Clock::now() + std::chrono::milliseconds(10)));
    stop();
    for (auto& t : impl_->threads) t.join();
  });
}

void AbortHandle::abort() const {
  if (!state_) return;
  asio::post(state_->strand, [state = state_] {
    if (!state->finished.load()) state->signal.emit(asio::cancellation_type::terminal);
  });
}

bool AbortHandle::is_finished() const { return !state_ || state_->finished.load(); }

namespace {

AbortHandle spawn_kept_by(TaskRegistry& registry, asio::any_io_executor executor, Task<void> task) {
  auto state = std::make_shared<AbortHandle::State>(std::move(executor));
  asio::co_spawn(state->strand, std::move(task),
                 asio::bind_cancellation_slot(state->signal.slot(), [state, &registry](std::exception_ptr) {
                   state->finished.store(true);
                   registry.ended();
                 }));
  // Registered only once co_spawn has queued the task's first step on its
  // strand, so that no abort can be queued ahead of it: Asio 1.81 lets the
  // cancellation of a task that never got to wait escape from the worker.
  bool closing = registry.add(state);
  AbortHandle handle(state);
  if (closing) handle.abort();
  return handle;
}

}  // namespace

AbortHandle spawn(asio::any_io_executor executor, Task<void> task) {
  auto& registry = task_registry(executor);
  return spawn_kept_by(registry, std::move(executor), std::move(task));
}

AbortHandle spawn(asio::any_io_executor executor, Task<void> task, const asio::any_io_executor& runtime_executor) {
  return spawn_kept_by(task_registry(runtime_executor), std::move(executor), std::move(task));
}

void spawn_until_shutdown(asio::any_io_executor executor, Task<void> task) {
  // The registry keeps the task for the shutdown; no other handle is needed.
  spawn(std::move(executor), std::move(task));
}

BlockingPool& blocking_pool() {
  // Up to eight threads, or two per usable core on a larger machine, for
  // jobs that block on disks and child processes; two take the short ones.
  static BlockingPool pool({.core_threads = kBlockingCoreThreads,
                            .max_threads = std::max(8u, 2 * platform::usable_cores())});
  return pool;
}

namespace detail {

Task<void> run_on_blocking_pool(std::move_only_function<void()> job) {
  auto initiate = [job = std::move(job)](auto handler) mutable {
    blocking_pool().post([job = std::move(job), resume = Resume<>(std::move(handler))]() mutable {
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

Task<void> run_blocking_all(std::vector<std::move_only_function<void()>> jobs) {
  if (jobs.empty()) co_return;
  auto initiate = [&jobs](auto handler) {
    // The last job to return resumes the caller.
    struct Join {
      std::atomic<std::size_t> left;
      Resume<> resume;
    };
    auto join = std::make_shared<Join>(jobs.size(), Resume<>(std::move(handler)));
    std::vector<std::move_only_function<void()>> joined;
    joined.reserve(jobs.size());
    for (auto& job : jobs)
      joined.emplace_back([job = std::move(job), join]() mutable {
        job();
        job = nullptr;  // as in run_on_blocking_pool: before the caller can resume
        if (join->left.fetch_sub(1) == 1) join->resume();
      });
    blocking_pool().post_side_by_side(std::move(joined));
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(initiate), asio::use_awaitable);
}

std::size_t metadata_read_jobs(std::size_t reads, std::size_t parts) {
  return std::min(parts, std::clamp<std::size_t>(reads / kReadsPerJob, 1, kReadJobs));
}

Task<void> run_blocking_striped(std::size_t parts, std::size_t jobs,
                                std::function<void(std::size_t job, std::size_t part)> work) {
  jobs = std::min(jobs, parts);
  std::vector<std::move_only_function<void()>> striped;
  striped.reserve(jobs);
  for (std::size_t job = 0; job < jobs; ++job)
    striped.emplace_back([&work, job, jobs, parts] {
      for (std::size_t part = job; part < parts; part += jobs) work(job, part);
    });
  auto running = run_blocking_all(std::move(striped));
  co_await std::move(running);
}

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
