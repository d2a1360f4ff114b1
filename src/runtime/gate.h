// The runtime's lifetime as threads outside it see it. A thread that hands a
// completion to a task (the blocking pool, the window's thread) holds copies
// of the task's executor until the hand-over returns; if the task resumed,
// ended and its runtime was destroyed meanwhile, dropping those copies would
// touch freed memory. Hand-overs therefore run under the gate's lock, shared
// among them so that they never wait for each other, and an io_context that
// shuts down takes the lock alone, after them, and closes the gate.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace boost::asio {
class execution_context;
}

namespace launcher::runtime::detail {

class Gate {
 public:
  // The gate of the context, made on first use.
  static std::shared_ptr<Gate> of(boost::asio::execution_context& context);

  // Runs fn under the lock while the context still runs; false, without
  // running it, once the context has begun to shut down.
  template <class F>
  bool run_if_open(F&& fn) {
    std::shared_lock lock(mutex_);
    if (!open_) return false;
    fn();
    return true;
  }

  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  // Shared by every run_if_open at once and taken whole only by close, which
  // a Guarded value's one exclusive lock could not offer.
  std::shared_mutex mutex_;
  bool open_ = true;
};

}  // namespace launcher::runtime::detail
