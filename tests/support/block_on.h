// Runs a task on the runtime and waits for its value on the calling (test)
// thread. A task that ends by throwing (an abort included) rethrows here.
#pragma once

#include <exception>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "runtime/runtime.h"

namespace launcher::test {

template <class T>
T block_on(runtime::Runtime& rt, runtime::Task<T> task) {
  std::promise<T> promise;
  auto future = promise.get_future();
  auto body = [](runtime::Task<T> task, std::promise<T>& promise) -> runtime::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        promise.set_value();
      } else {
        promise.set_value(co_await std::move(task));
      }
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  };
  runtime::spawn(rt.executor(), body(std::move(task), promise));
  return future.get();
}

// The same for a callable answering a task (a lambda with captures): the
// callable is kept alive until its task ends.
template <class F>
  requires std::is_invocable_v<F&>
auto block_on(runtime::Runtime& rt, F f) {
  return block_on(rt, runtime::detail::keep_alive(std::move(f)));
}

// Polls cond until it holds or the limit passes; answers whether it held.
template <class Cond>
bool eventually(Cond cond, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace launcher::test
