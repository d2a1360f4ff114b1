// A task an object runs one at a time on request (a refresh, a check),
// owned by that object: it ends when the object stops it or ends.
//
// A request while the task runs starts no second one. With run_again it
// makes the running task run once more after it ends, however many requests
// came meanwhile: what changed mid-run is then seen, at the cost of one more
// run, never one per request. With drop it is let go, for a task whose run
// already answers it.
#pragma once

#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "runtime/runtime.h"

namespace launcher::runtime {

class OwnedTask {
 public:
  enum class Meanwhile { drop, run_again };

  explicit OwnedTask(Meanwhile meanwhile);
  ~OwnedTask() { stop(); }
  OwnedTask(const OwnedTask&) = delete;
  OwnedTask& operator=(const OwnedTask&) = delete;

  // Starts make()'s task unless one runs; a later run of the same request
  // calls make again.
  void request(boost::asio::any_io_executor executor, std::function<Task<void>()> make);

  // Aborts the running task and forgets a run asked for after it; the next
  // request starts afresh. An aborted task ends at its next wait.
  void stop();

  struct State;

 private:
  const Meanwhile meanwhile_;
  // Shared with the running task, which asks it for another run as it ends,
  // possibly after this owner is gone.
  std::shared_ptr<State> state_;
};

}  // namespace launcher::runtime
