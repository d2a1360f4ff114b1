#include "runtime/blocking_pool.h"

#include <algorithm>
#include <system_error>

namespace launcher::runtime {

BlockingPool::BlockingPool(Options options) : options_(options) {
  watcher_ = std::thread([this] { watch(); });
}

BlockingPool::~BlockingPool() {
  std::deque<Waiting> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped = std::move(waiting_);
  }
  work_ready_.notify_all();
  watch_.notify_all();
  watcher_.join();
  // No thread starts any more: only post() and the watcher start them.
  for (auto& thread : running_) thread.join();
}

void BlockingPool::post(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;  // dropped unrun, as the destructor drops what waits
  waiting_.push_back({std::move(job), Clock::now()});
  if (idle_ > 0)
    work_ready_.notify_one();
  else if (threads_ < options_.core_threads)
    start_thread(Idle::wait);
  watch_waiting();
}

void BlockingPool::post_side_by_side(std::vector<std::move_only_function<void()>> jobs) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  const auto now = Clock::now();
  for (auto& job : jobs) waiting_.push_back({std::move(job), now});
  const std::size_t woken = std::min<std::size_t>(idle_, jobs.size());
  for (std::size_t i = 0; i < woken; ++i) work_ready_.notify_one();
  for (std::size_t i = woken; i < jobs.size() && threads_ < options_.max_threads; ++i)
    start_thread(threads_ < options_.core_threads ? Idle::wait : Idle::end);
  watch_waiting();
}

void BlockingPool::watch_waiting() {
  if (!watching_) {
    watching_ = true;
    watch_.notify_one();
  }
}

unsigned BlockingPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void BlockingPool::start_thread(Idle idle) {
  join_ended_threads();
  // Counted only once it exists. A thread the system refuses (no memory or
  // tasks left) leaves the job waiting: the watcher tries again while it waits.
  try {
    running_.emplace_back([this, idle] { work(idle); });
  } catch (const std::system_error&) {
    return;
  }
  ++threads_;
}

void BlockingPool::join_ended_threads() {
  for (auto id : ended_) {
    auto it = std::find_if(running_.begin(), running_.end(), [&](const auto& t) { return t.get_id() == id; });
    // It has let go of the lock for good and only returns now.
    it->join();
    running_.erase(it);
  }
  ended_.clear();
}

void BlockingPool::work(Idle idle) {
  std::unique_lock lock(mutex_);
  const auto ready = [&] { return stopping_ || !waiting_.empty(); };
  for (;;) {
    if (stopping_) break;
    if (!waiting_.empty()) {
      auto job = std::move(waiting_.front().job);
      waiting_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what it holds goes before the lock is taken again
      lock.lock();
      continue;
    }
    if (idle == Idle::end) break;
    ++idle_;
    bool woken = true;
    if (idle == Idle::wait)
      work_ready_.wait(lock, ready);
    else
      woken = work_ready_.wait_for(lock, options_.idle_exit, ready);
    --idle_;
    if (!woken) break;
  }
  --threads_;
  if (idle != Idle::wait && !stopping_) ended_.push_back(std::this_thread::get_id());
}

void BlockingPool::watch() {
  std::unique_lock lock(mutex_);
  // The watcher ticks while jobs wait, and for one tick after, so that a
  // burst with short gaps does not wake it for every job.
  bool empty_last_tick = false;
  while (!stopping_) {
    join_ended_threads();
    if (waiting_.empty()) {
      if (empty_last_tick) {
        watching_ = false;
        watch_.wait(lock, [&] { return stopping_ || watching_; });
        empty_last_tick = false;
        continue;
      }
      empty_last_tick = true;
    } else {
      empty_last_tick = false;
      watching_ = true;
      const bool stalled = Clock::now() - waiting_.front().since >= options_.stall;
      if (stalled && idle_ == 0 && threads_ < options_.max_threads) start_thread(Idle::wait_a_while);
    }
    watch_.wait_for(lock, options_.stall);
  }
}

}  // namespace launcher::runtime
