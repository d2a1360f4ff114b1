// The one bound on every wait of the Discord link: a connect, a write, a
// read. A peer on that socket may stop reading or never say what is awaited,
// so each operation races the moment by which the whole exchange it belongs
// to (a handshake, a command and its answer) must be over.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "runtime/runtime.h"

namespace launcher::discord {

using Deadline = runtime::Clock::time_point;

// The operation's outcome, or none when the deadline came first. The
// operation is then cancelled, which may leave a frame half sent or half
// read: the caller closes the link.
template <class T>
runtime::Task<std::optional<T>> before(Deadline deadline, runtime::Task<T> operation) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Checked first, not only raced: an operation whose data is already there
  // completes as soon as it starts and can beat a timer that is already due,
  // time after time for a peer that floods.
  const auto left = deadline - runtime::Clock::now();
  if (left <= runtime::Duration::zero()) co_return std::nullopt;
  auto outcome = co_await (std::move(operation) || runtime::sleep_for(left));
  if (outcome.index() == 1) co_return std::nullopt;
  co_return std::optional<T>(std::move(std::get<0>(outcome)));
}

}  // namespace launcher::discord
