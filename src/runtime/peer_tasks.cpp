/*
 * Keeps the abort handles of spawned tasks in one locked deque. Both starts drop finished handles
 * first, so the limit counts unfinished tasks only.
 */
#include "runtime/peer_tasks.h"

#include <utility>

namespace launcher::runtime {

bool PeerTasks::start(boost::asio::any_io_executor executor, Task<void> task) {
  return running_.with([&](Running& running) {
    running.forget_finished();
    if (running.ended || running.tasks.size() >= most_) return false;
    // Spawned under the lock, so that an end() from another thread either finds this handle or has
    // already set ended.
    running.tasks.push_back(spawn(std::move(executor), std::move(task)));
    return true;
  });
}

void PeerTasks::start_in_place_of_oldest(boost::asio::any_io_executor executor, Task<void> task) {
  running_.with([&](Running& running) {
    running.forget_finished();
    if (running.ended) return;
    // With most_ 2 and A, B running, C aborts A and leaves B, C. The empty check matters when
    // most_ is 0: front() would have nothing to return.
    if (running.tasks.size() >= most_ && !running.tasks.empty()) {
      running.tasks.front().abort();
      running.tasks.pop_front();
    }
    running.tasks.push_back(spawn(std::move(executor), std::move(task)));
  });
}

void PeerTasks::end() { abort_all(true); }

void PeerTasks::reset() { abort_all(false); }

void PeerTasks::abort_all(bool ended) {
  auto tasks = running_.with([&](Running& running) {
    // Once set, ended stays set: a reset() after end() does not reopen it.
    running.ended = running.ended || ended;
    return std::exchange(running.tasks, {});
  });
  // A finished task needs no abort, and the owner's end may come after the
  // runtime's, when nothing may be posted to it any more.
  for (const auto& task : tasks)
    if (!task.is_finished()) task.abort();
}

void PeerTasks::Running::forget_finished() {
  std::erase_if(tasks, [](const AbortHandle& task) { return task.is_finished(); });
}

}  // namespace launcher::runtime
