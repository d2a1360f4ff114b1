#include "runtime/loopback_listener.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/socket_base.hpp>

#include "platform/loopback_peer.h"
#include "runtime/no_throw.h"

namespace launcher::runtime {

namespace ip = boost::asio::ip;

Result<ip::tcp::acceptor> open_loopback_listener(boost::asio::io_context& io) {
  boost::system::error_code error;
  ip::tcp::acceptor listener(io);
  listener.open(ip::tcp::v4(), error);
  // Port 0 lets the system choose a free port.
  if (!error) listener.bind({ip::address_v4::loopback(), 0}, error);
  if (!error) listener.listen(ip::tcp::acceptor::max_listen_connections, error);
  if (error) return fail(error.message());
  return listener;
}

Result<ip::tcp::acceptor> another_acceptor(ip::tcp::acceptor& listener) {
  // The copy is a second descriptor of the same socket, so both acceptors draw on one queue of
  // connections; CLOEXEC keeps it out of programs the process executes.
  const int copy = ::fcntl(listener.native_handle(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail(boost::system::error_code(errno, boost::system::system_category()).message());
  boost::system::error_code error;
  ip::tcp::acceptor acceptor(listener.get_executor());
  acceptor.assign(ip::tcp::v4(), copy, error);
  // A failed assign leaves the copy unowned, so it must be closed here.
  if (error) {
    ::close(copy);
    return fail(error.message());
  }
  return acceptor;
}

Task<std::pair<boost::system::error_code, ip::tcp::socket>> accept_own_user(ip::tcp::acceptor& listener,
                                                                            const std::function<void()>& refused) {
  // Only a refused connection goes round again; an error or an own user's connection returns.
  for (;;) {
    auto [error, peer] = co_await listener.async_accept(kNoThrow);
    if (error) co_return std::pair{error, std::move(peer)};
    if (platform::loopback_peer_is_own_user(peer.native_handle())) co_return std::pair{error, std::move(peer)};
    // Reset rather than closed in turn: nothing of it lingers here, and
    // its sender learns at once.
    boost::system::error_code ignored;
    peer.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    peer.close(ignored);
    if (refused) refused();
  }
}

}  // namespace launcher::runtime
