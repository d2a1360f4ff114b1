#include "runtime/thread_counts.h"

#include <algorithm>

#include "platform/usable_cores.h"

namespace launcher::runtime {

namespace {

// Receiving a large body (the kernel's copy and TCP work included) keeps an
// I/O thread busy all the time, and the thousands of small transfers of a
// first launch finish sooner spread over four; but on a machine with fewer
// cores the extra threads only take turns on them, each turn a hand-over:
// on two cores, four I/O threads cost more context switches than two and
// gained no time, and one alone was slower and switched more still. So one
// per core, up to four.
constexpr unsigned kMostIoThreads = 4;
// Workers only take short steps between waits: two keep tasks moving, and
// every further one would mostly sleep, costing a thread wake-up on many
// hand-overs.
constexpr unsigned kMostWorkers = 2;

}  // namespace

ThreadCounts thread_counts_for(unsigned cores) {
  cores = std::max(cores, 1u);
  return {.io_threads = std::min(cores, kMostIoThreads), .workers = std::min(cores, kMostWorkers)};
}

const ThreadCounts& thread_counts() {
  static const ThreadCounts counts = thread_counts_for(platform::usable_cores());
  return counts;
}

}  // namespace launcher::runtime
