// One value behind a lock of its own, only ever copied out or replaced
// whole, so the lock is never held across a wait or while another is taken.
#pragma once

#include <mutex>
#include <utility>

namespace launcher {

template <class T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace launcher
