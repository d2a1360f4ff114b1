// The CPU seconds (user + system, all threads) of the processes a benchmark
// compares: unlike wall time, a figure that holds on a machine other work
// shares.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>

namespace bench {

// Every child this process has waited for, together: the difference across
// one child's run and wait is that child's.
inline double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A process that still runs, so far (its children not counted); -1 when it
// has ended.
inline double process_cpu_seconds(pid_t pid) {
  clockid_t clock{};
  timespec used{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

}  // namespace bench
