// Stops a task once an atomic flag is set, even while the task waits on
// something that never ends (a stalled server). One timer on the I/O thread
// polls the flags of every watch that is running, so a watch costs no timer
// of its own: a timer per watch, armed and cancelled around every short
// task, showed up in the download engine's profile.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "runtime/runtime.h"

namespace launcher::runtime {

namespace detail {
// Runs the task as a child of the caller; answers false when the flag
// stopped it (the child was cancelled as an abort would) and true when it
// ended by itself. Aborting the caller aborts the child. Anything else the
// child throws is rethrown.
Task<bool> run_unless_set(const std::atomic<bool>& flag, Duration poll, Task<void> task);

template <class T>
Task<void> store_into(Task<T> task, std::shared_ptr<std::optional<T>> out) {
  out->emplace(co_await std::move(task));
}
}  // namespace detail

// The task's value, or none when the flag was set first (noticed within
// about `poll`). The flag must outlive the call.
template <class T>
Task<std::optional<T>> unless_set(const std::atomic<bool>& flag, Duration poll, Task<T> task) {
  auto result = std::make_shared<std::optional<T>>();
  auto body = detail::store_into(std::move(task), result);
  bool ended = co_await detail::run_unless_set(flag, poll, std::move(body));
  if (!ended) co_return std::nullopt;
  co_return std::move(*result);
}

}  // namespace launcher::runtime
