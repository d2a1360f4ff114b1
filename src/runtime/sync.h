// Coroutine synchronisation: a FIFO counting semaphore and an unbounded queue.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/runtime.h"

namespace launcher::runtime {

// Waiters are served strictly in arrival order. A permit is returned when the
// Permit object is destroyed. An aborted waiter leaves the queue.
class Semaphore {
 public:
  explicit Semaphore(std::size_t permits);
  ~Semaphore();

  class Permit {
   public:
    Permit() = default;
    Permit(Permit&&) noexcept;
    Permit& operator=(Permit&&) noexcept;
    ~Permit();

   private:
    friend class Semaphore;
    explicit Permit(Semaphore* owner) : owner_(owner) {}
    Semaphore* owner_ = nullptr;
  };

  Task<Permit> acquire();
  std::size_t available() const;

 private:
  void release();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An unbounded multi-producer queue. send() never waits; receive() waits for
// an item and answers nullopt once the queue is closed and drained.
template <class T>
class Queue {
 public:
  Queue();
  ~Queue();
  bool send(T item);  // false once closed
  Task<std::optional<T>> receive();
  void close();
  bool is_closed() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace launcher::runtime

#include "runtime/queue_impl.h"
