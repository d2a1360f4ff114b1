// One process-wide thread with an io_context of its own, for work that must
// answer at once and stay on one thread: every HTTP client's curl multi
// handle and the poller of flag watches. Curl's work per step is small, so
// waking a worker of the multi-threaded runtime for each step (and handing
// the multi from worker to worker) cost far more than the step itself; one
// thread keeps curl's state hot and hands finished pieces over in batches.
// Handlers here must never block.
#pragma once

namespace boost::asio {
class io_context;
}

namespace launcher::runtime {

// Runs for the life of the process; it is never stopped, so that work still
// queued at exit never touches a destroyed context.
boost::asio::io_context& io_thread();

}  // namespace launcher::runtime
