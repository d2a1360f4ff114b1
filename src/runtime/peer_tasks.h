// The tasks an object starts for a peer (a guest's connection, a connection
// of the game, a local process knocking on a port), owned by that object:
// they end when it ends, and only so many run at once, so that a peer that
// keeps asking cannot use up the process's descriptors or memory.
//
// The owner is usually a local of the task whose end is theirs (a hosted
// world's control task, a join listener, an accept loop): aborting that task
// destroys its frame, and the frame's end aborts every task started here.
#pragma once

#include <cstddef>
#include <deque>

#include <boost/asio/any_io_executor.hpp>

#include "core/guarded.h"
#include "runtime/runtime.h"

namespace launcher::runtime {

class PeerTasks {
 public:
  explicit PeerTasks(std::size_t most) : most_(most) {}
  ~PeerTasks() { end(); }
  PeerTasks(const PeerTasks&) = delete;
  PeerTasks& operator=(const PeerTasks&) = delete;

  // Starts the task unless `most` run already or the owner has ended; false
  // when it was not started. A task not started is destroyed unstarted, which
  // releases what it was handed (a socket closes).
  bool start(boost::asio::any_io_executor executor, Task<void> task);

  // Starts the task, aborting the oldest running one when `most` run
  // already: a newcomer is served, a peer that only holds its place is not.
  // Nothing starts once the owner has ended.
  void start_in_place_of_oldest(boost::asio::any_io_executor executor, Task<void> task);

  // Aborts every task and refuses later ones. An aborted task ends at its
  // next wait and releases its sockets then.
  void end();

  // Aborts every task, as end does, but takes later ones: for an owner that
  // outlives what its tasks served (a signed-in account).
  void reset();

 private:
  struct Running {
    std::deque<AbortHandle> tasks;  // oldest first
    bool ended = false;

    void forget_finished();
  };

  // Aborts the tasks running now; ended says whether later ones are refused.
  void abort_all(bool ended);

  const std::size_t most_;
  Guarded<Running> running_;
};

}  // namespace launcher::runtime
