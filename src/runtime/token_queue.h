// The waiting machinery under Semaphore and Queue: a count of tokens and a
// FIFO line of coroutines waiting for one. Lives in a .cpp so that the
// templates built on it stay light.
#pragma once

#include <cstddef>
#include <memory>

#include "runtime/runtime.h"

namespace launcher::runtime::detail {

class TokenQueue {
 public:
  explicit TokenQueue(std::size_t tokens = 0);
  ~TokenQueue();
  TokenQueue(const TokenQueue&) = delete;
  TokenQueue& operator=(const TokenQueue&) = delete;

  // Waits for a token, oldest waiter first. Answers false once the line is
  // closed and no token is left. An aborted waiter leaves the line.
  Task<bool> take();

  // Hands a token to the oldest waiter, or keeps it. Never waits.
  void give();

  // Wakes every waiter with false; tokens given before still count.
  void close();

  std::size_t available() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace launcher::runtime::detail
