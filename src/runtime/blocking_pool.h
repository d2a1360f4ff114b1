// The runtime's blocking pool: threads for file-system jobs and child
// processes, which would stall a worker.
//
// Most jobs are short (a downloaded file written, checked and renamed), and
// thousands come in a burst. What costs most then is not the job but waking a
// sleeping thread for it and putting it back to sleep, on a virtual machine
// above all. So a few core threads take the jobs in order, and a job posted
// while every thread is busy waits in line for the next one to be free
// instead of waking a new one. Jobs that block for long (a folder copy, a
// child process) would hold that line up: a watcher starts another thread
// whenever the oldest waiting job has waited `stall`, up to `max_threads`,
// and threads beyond the core ones end after `idle_exit` without work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace launcher::runtime {

class BlockingPool {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    unsigned core_threads = 2;
    unsigned max_threads = 8;
    Clock::duration stall = std::chrono::milliseconds(50);
    Clock::duration idle_exit = std::chrono::seconds(2);
  };

  explicit BlockingPool(Options options);
  // Lets the running jobs end and drops the waiting ones unrun.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void post(std::move_only_function<void()> job);
  // Jobs meant to run side by side, now: each gets a thread of its own, an
  // idle one or else a new one (up to max_threads), where a job posted
  // alone would wait in line for a busy one. For work the kernel answers in
  // parallel and the caller waits for whole. The threads started for them
  // end as soon as nothing waits: left idle, they would be woken for every
  // later job, the wake-ups the line is there to spare.
  void post_side_by_side(std::vector<std::move_only_function<void()>> jobs);

  // Threads alive now, busy or idle.
  unsigned threads() const;

 private:
  struct Waiting {
    std::move_only_function<void()> job;
    Clock::time_point since;
  };

  // What a thread does once nothing waits for it.
  enum class Idle { wait, wait_a_while, end };
  // Under mutex_.
  void start_thread(Idle idle);
  void watch_waiting();
  void join_ended_threads();

  void work(Idle idle);
  void watch();

  const Options options_;
  // A bare mutex, not a Guarded value: idle threads and the watcher sleep
  // on condition variables, which wait on the mutex itself.
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;  // idle threads wait here
  std::condition_variable watch_;       // the watcher waits here
  std::deque<Waiting> waiting_;
  unsigned threads_ = 0;
  unsigned idle_ = 0;
  bool watching_ = false;  // the watcher is ticking, not waiting to be called
  bool stopping_ = false;
  std::vector<std::thread> running_;
  std::vector<std::thread::id> ended_;  // extra threads that ended, to be joined
  std::thread watcher_;
};

}  // namespace launcher::runtime
