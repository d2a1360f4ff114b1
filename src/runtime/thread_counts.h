// How many threads the runtime keeps busy, sized by the cores this process
// may use (platform::usable_cores: `taskset -c 0,1` gives two) rather than
// fixed for the largest machine. The one place these numbers are chosen.
#pragma once

namespace launcher::runtime {

struct ThreadCounts {
  unsigned io_threads;  // io_thread.h
  unsigned workers;     // a Runtime's, unless its maker asks for a number
};

// The counts for a process that may use `cores` cores.
ThreadCounts thread_counts_for(unsigned cores);

// This process's counts, read at first use and fixed from then on: the I/O
// threads live as long as the process.
const ThreadCounts& thread_counts();

}  // namespace launcher::runtime
