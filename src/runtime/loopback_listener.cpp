#include "runtime/loopback_listener.h"

namespace launcher::runtime {

Result<boost::asio::ip::tcp::acceptor> open_loopback_listener(boost::asio::io_context& io) {
  namespace ip = boost::asio::ip;
  boost::system::error_code error;
  ip::tcp::acceptor listener(io);
  listener.open(ip::tcp::v4(), error);
  if (!error) listener.bind({ip::address_v4::loopback(), 0}, error);
  if (!error) listener.listen(ip::tcp::acceptor::max_listen_connections, error);
  if (error) return fail(error.message());
  return listener;
}

}  // namespace launcher::runtime
