#include "runtime/deadline.h"

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

namespace launcher::runtime::detail {

namespace asio = boost::asio;

Task<bool> ended_before(Deadline deadline, Task<void> operation) {
  using namespace asio::experimental::awaitable_operators;
  // Checked first, not only raced: an operation whose data is already there
  // completes as soon as it starts and can beat a timer that is already due,
  // time after time for a peer that floods.
  const auto left = deadline - Clock::now();
  if (left <= Duration::zero()) co_return false;
  auto outcome = co_await (std::move(operation) || sleep_for(left));
  // An abort reaches both sides, and an operation that reports failures as
  // values answers it with one, which would read as its own failure (or its
  // success) to a task that has been told to stop.
  auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
  co_return outcome.index() == 0;
}

}  // namespace launcher::runtime::detail
