// A TCP listener on 127.0.0.1 at a port the system picks, for channels that
// only this machine's programs (the game, its companion mod) may reach, and
// the one way such a listener takes its connections.
#pragma once

#include <functional>
#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::runtime {

// Open, bound and listening; local_endpoint() names the port. Fails with the
// system's text.
Result<boost::asio::ip::tcp::acceptor> open_loopback_listener(boost::asio::io_context& io);

// Another acceptor of the same listening socket, for one more admission loop
// that takes its connections side by side with the first (on a strand of its
// own); fails with the system's text.
Result<boost::asio::ip::tcp::acceptor> another_acceptor(boost::asio::ip::tcp::acceptor& listener);

// The next connection of a program of this user. Every local user can reach
// 127.0.0.1: a connection of another user (or one whose other end nobody
// holds any more) is reset at once, in this loop, and refused is told of it.
// The check asks the kernel's socket table without waiting, so a flood of
// strangers costs a few system calls each and never queues the player's
// connection behind a round trip elsewhere. An error (the listener closed,
// no descriptors left) comes back as it is.
Task<std::pair<boost::system::error_code, boost::asio::ip::tcp::socket>> accept_own_user(
    boost::asio::ip::tcp::acceptor& listener, const std::function<void()>& refused = {});

}  // namespace launcher::runtime
