// The one thread that drives every client's curl multi handle. Curl's work
// per step is small, so waking a worker of the multi-threaded runtime for
// each step (and handing the multi from worker to worker) cost far more than
// the step itself; one thread of its own keeps curl's state hot and hands
// finished pieces over in batches.
#pragma once

namespace boost::asio {
class io_context;
}

namespace launcher::http {

// Runs for the life of the process; it is never stopped, so that transfers
// still open at exit never touch a destroyed context.
boost::asio::io_context& io_thread();

}  // namespace launcher::http
