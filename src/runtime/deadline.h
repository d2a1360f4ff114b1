// The one bound on a wait: an operation raced against the moment by which
// it must be over. A peer may stop reading, never answer or never finish a
// handshake, so every wait on one that has a time limit goes through here;
// the caller words its own time-out.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/runtime.h"

namespace launcher::runtime {

using Deadline = Clock::time_point;

namespace detail {

// Runs the operation until it ends or the deadline comes; true when it
// ended first. The race itself lives in deadline.cpp, so that the heavy
// operators stay out of every file that bounds a wait.
Task<bool> ended_before(Deadline deadline, Task<void> operation);

template <class T>
Task<void> keep_outcome(Task<T> operation, std::optional<T>& outcome) {
  outcome.emplace(co_await std::move(operation));
}

}  // namespace detail

// The operation's outcome, or none when the deadline came first. The
// operation is then cancelled, which may leave a frame half sent or half
// read: the caller closes the connection. A deadline already past answers
// none without starting the operation. An abort ends the task here, as at
// any other wait, even when the operation answers the abort with a value.
template <class T>
  requires(!std::is_void_v<T>)
Task<std::optional<T>> before(Deadline deadline, Task<T> operation) {
  std::optional<T> outcome;
  auto kept = detail::keep_outcome(std::move(operation), outcome);
  if (!co_await detail::ended_before(deadline, std::move(kept))) co_return std::nullopt;
  co_return outcome;
}

// The same with the deadline `limit` from now.
template <class T>
  requires(!std::is_void_v<T>)
Task<std::optional<T>> within(Duration limit, Task<T> operation) {
  return before(Clock::now() + limit, std::move(operation));
}

}  // namespace launcher::runtime
