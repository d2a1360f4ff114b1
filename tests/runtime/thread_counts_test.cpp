/*
 * Checks a table of core counts against the thread counts derived from them: I/O threads go from 1
 * up to 4, workers from 1 up to 2.
 */
#include "runtime/thread_counts.h"

#include <gtest/gtest.h>

namespace launcher::runtime {
namespace {

TEST(ThreadCounts, FollowTheUsableCoresWithinTheirFloorsAndCaps) {
  struct Case {
    const char* name;
    unsigned cores;
    unsigned io_threads;
    unsigned workers;
  };
  const Case cases[] = {
      {"no answer counts as one core", 0, 1, 1},
      {"one core", 1, 1, 1},
      {"two cores, as taskset -c 0,1 gives", 2, 2, 2},
      {"three cores", 3, 3, 2},
      {"eight cores", 8, 4, 2},
      {"a large machine", 128, 4, 2},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure, which would otherwise show only numbers.
    SCOPED_TRACE(c.name);
    const auto counts = thread_counts_for(c.cores);
    EXPECT_EQ(counts.io_threads, c.io_threads);
    EXPECT_EQ(counts.workers, c.workers);
  }
}

}  // namespace
}  // namespace launcher::runtime
