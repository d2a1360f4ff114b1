// A value with a mutex of its own, for state objects whose parts are each
// locked separately. The lock is held only inside these calls, so no caller
// can keep it across a wait. It does not keep a caller from holding two:
// fn may lock another value (a queue gives a token under its items' lock;
// the sign-in is read under the lock of the account files), and two locks
// that nest anywhere must nest in that one order everywhere, or two threads
// can each wait on the other.
#pragma once

#include <mutex>
#include <utility>

namespace launcher {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // Swaps in a fresh value and answers the old one.
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }

  // Runs fn on the value under the lock and answers what fn answers.
  template <class F>
  decltype(auto) with(F&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(value_);
  }
  template <class F>
  decltype(auto) with(F&& fn) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace launcher
