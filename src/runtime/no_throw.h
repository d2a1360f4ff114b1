// The completion token for awaited Asio operations whose failure is an
// ordinary outcome (a peer that went away, a closed listener): the error
// code comes back first in a tuple instead of being thrown.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace launcher::runtime {

inline constexpr auto kNoThrow = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace launcher::runtime
