#include "runtime/peer_tasks.h"

#include <utility>

namespace launcher::runtime {

bool PeerTasks::start(boost::asio::any_io_executor executor, Task<void> task) {
  std::lock_guard lock(mutex_);
  forget_finished();
  if (ended_ || tasks_.size() >= most_) return false;
  tasks_.push_back(spawn(std::move(executor), std::move(task)));
  return true;
}

void PeerTasks::start_in_place_of_oldest(boost::asio::any_io_executor executor, Task<void> task) {
  std::lock_guard lock(mutex_);
  forget_finished();
  if (ended_) return;
  if (tasks_.size() >= most_ && !tasks_.empty()) {
    tasks_.front().abort();
    tasks_.pop_front();
  }
  tasks_.push_back(spawn(std::move(executor), std::move(task)));
}

void PeerTasks::end() { abort_all(true); }

void PeerTasks::reset() { abort_all(false); }

void PeerTasks::abort_all(bool ended) {
  std::deque<AbortHandle> running;
  {
    std::lock_guard lock(mutex_);
    ended_ = ended_ || ended;
    running.swap(tasks_);
  }
  // A finished task needs no abort, and the owner's end may come after the
  // runtime's, when nothing may be posted to it any more.
  for (const auto& task : running)
    if (!task.is_finished()) task.abort();
}

void PeerTasks::forget_finished() {
  std::erase_if(tasks_, [](const AbortHandle& task) { return task.is_finished(); });
}

}  // namespace launcher::runtime
