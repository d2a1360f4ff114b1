// Process-wide threads, each with an io_context of its own, for work that
// must answer at once and stay on one thread: the HTTP clients' curl multi
// handles and the poller of flag watches. Curl's work per step is small, so
// waking a worker of the multi-threaded runtime for each step (and handing
// the multi from worker to worker) cost far more than the step itself; a
// thread of its own keeps curl's state hot and hands finished pieces over in
// batches. How many there are follows the cores the process may use
// (thread_counts.h says why).
//
// Every HTTP client shares these threads, so they run I/O and nothing else:
// curl's steps, the hand-over of what arrived, timers. No file, folder or
// /proc work, however small, since a player's folder may be a network drive
// and one slow create here would hold up every client's requests; what
// touches the disk goes to the blocking pool. A task runs here only when a
// runtime keeps it (runtime::spawn with a runtime's executor), so that the
// runtime's shutdown ends it, and only in short steps between requests: a
// download worker, whose requests are then served where it runs.
#pragma once

#include <cstddef>

namespace boost::asio {
class io_context;
}

namespace launcher::runtime {

// How many I/O threads there are: fixed for the life of the process.
std::size_t io_thread_count();

// The thread of that index (below io_thread_count()). Each runs for the life
// of the process; none is ever stopped, so that work still queued at exit
// never touches a destroyed context.
boost::asio::io_context& io_thread(std::size_t index = 0);

}  // namespace launcher::runtime
