// The asynchronous runtime: one io_context driven by worker threads, a
// process-wide blocking pool for file-system jobs and child processes, and
// detached coroutine tasks that can be aborted.
//
// Waiting code is a coroutine: Task<Result<T>>. Abort is delivered as Asio's
// terminal cancellation, so a task stops at its next co_await.
//
// A g++ 12 fault to keep in mind: an aggregate (a struct built with braces,
// a lambda with captures) created inside a co_await expression is destroyed
// twice. Name it first:
//   http::Request request{.url = url};
//   auto answer = co_await client.send(std::move(request));
// and start lambda tasks with spawn(executor, lambda), not lambda().
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace launcher::runtime {

template <class T = void>
using Task = boost::asio::awaitable<T>;

using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;

// The blocking pool's threads that stay; it grows beyond them only while
// jobs wait behind long ones.
inline constexpr unsigned kBlockingCoreThreads = 2;

// How long shutdown waits for aborted tasks to end.
inline constexpr Duration kShutdownGrace = std::chrono::seconds(2);

class Runtime {
 public:
  // worker_threads == 0 picks as many as the cores the process may use
  // call for (thread_counts.h): workers only take short steps between
  // waits, and work that takes long goes to the blocking pool.
  explicit Runtime(unsigned worker_threads = 0);
  ~Runtime();  // shutdown(), then the io_context goes
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io();
  boost::asio::any_io_executor executor();
  void stop();

  // The orderly end: aborts every task spawned on this runtime (and any
  // spawned from now on), waits up to grace while they unwind on the
  // workers, then stops the io_context and joins the workers. A task ends at
  // its next wait; one held up in a blocking job ends once the job returns,
  // and one still running after grace is destroyed with the io_context.
  // Later calls do nothing. Not to be called from a worker.
  void shutdown(Duration grace = kShutdownGrace);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The handle of a detached task. Copies refer to the same task.
class AbortHandle {
 public:
  AbortHandle() = default;
  void abort() const;          // the task stops at its next wait; no effect once finished
  bool is_finished() const;    // true once the task has returned, failed or been aborted

  struct State;
  explicit AbortHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// Starts a task detached on the executor, which must be a runtime's (its
// own, or a task's strand on it): the runtime's shutdown ends every task
// spawned there, and a task anywhere else would outlive it unless a runtime
// keeps it (the overload below). Whatever the task throws (its own abort
// included) ends it quietly. The handle is the task's owner's to keep:
// the object whose end means the task's end holds it (or an OwnedTask or
// PeerTasks that holds it), so that the task ends with that object and not
// only with the runtime.
AbortHandle spawn(boost::asio::any_io_executor executor, Task<void> task);

// Starts a task on an executor outside the runtime (an I/O thread's, where
// the requests of a download worker are served) that the runtime of
// `runtime_executor` ends at its shutdown as it ends its own.
AbortHandle spawn(boost::asio::any_io_executor executor, Task<void> task,
                  const boost::asio::any_io_executor& runtime_executor);

// Starts a task whose one owner is the runtime: one that lasts as long as
// the program (an event stream, an accept loop) or as long as something the
// launcher has no hand in (a desktop handler it only reaps, a page's call
// that nothing else may cut short). It ends by itself or at the runtime's
// shutdown; nothing else can stop it, so a task that an object's end should
// end is started with spawn and held by that object.
void spawn_until_shutdown(boost::asio::any_io_executor executor, Task<void> task);

namespace detail {
template <class F>
std::invoke_result_t<F&> keep_alive(F f) {
  co_return co_await f();
}
}  // namespace detail

// Starts f() detached. The callable lives as long as the task, so a lambda's
// captures stay valid (a coroutine lambda called in place would leave its
// task pointing into a destroyed closure).
template <class F>
  requires std::is_invocable_r_v<Task<void>, F&>
AbortHandle spawn(boost::asio::any_io_executor executor, F f) {
  return spawn(std::move(executor), detail::keep_alive(std::move(f)));
}

template <class F>
  requires std::is_invocable_r_v<Task<void>, F&>
void spawn_until_shutdown(boost::asio::any_io_executor executor, F f) {
  spawn_until_shutdown(std::move(executor), detail::keep_alive(std::move(f)));
}

class BlockingPool;
// The process-wide blocking pool.
BlockingPool& blocking_pool();

// Runs fn on the blocking pool and resumes the caller on its own executor
// with fn's result. fn must not throw.
template <class Fn>
Task<std::invoke_result_t<Fn>> run_blocking(Fn fn);

// Waits for the duration (abortable).
Task<void> sleep_for(Duration duration);

}  // namespace launcher::runtime

#include "runtime/run_blocking_impl.h"
