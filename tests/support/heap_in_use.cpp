/*
 * Keeps a running maximum in an atomic that starts at the reading taken before the job, so a job
 * that never raises the heap gives 0.
 */
#include "support/heap_in_use.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace launcher::test {

namespace {

std::size_t in_use() { return ::mallinfo2().uordblks; }

}  // namespace

std::size_t peak_heap_growth_bytes(const std::function<void()>& job) {
  const std::size_t before = in_use();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> peak{before};
  std::thread sampler([&] {
    while (!done.load()) {
      const std::size_t now = in_use();
      if (now > peak.load()) peak.store(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  job();
  // One last reading catches what the job still holds if it ended before the sampler's next turn,
  // or before its first.
  peak.store(std::max(peak.load(), in_use()));
  done.store(true);
  sampler.join();
  return peak.load() > before ? peak.load() - before : 0;
}

}  // namespace launcher::test
