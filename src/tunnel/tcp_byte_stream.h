// ByteStream over a TCP socket, for the files that hold Asio sockets.
#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "tunnel/byte_stream.h"

namespace launcher::tunnel {

std::shared_ptr<ByteStream> tcp_byte_stream(boost::asio::ip::tcp::socket socket);

// Turns off the delaying of small packets: the game's traffic is many small
// packets. A failure is ignored.
void set_no_delay(boost::asio::ip::tcp::socket& socket);

}  // namespace launcher::tunnel
