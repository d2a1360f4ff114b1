// A TCP listener on 127.0.0.1 at a port the system picks, for channels that
// only this machine's programs (the game, its companion mod) may reach.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "core/result.h"

namespace launcher::runtime {

// Open, bound and listening; local_endpoint() names the port. Fails with the
// system's text.
Result<boost::asio::ip::tcp::acceptor> open_loopback_listener(boost::asio::io_context& io);

}  // namespace launcher::runtime
