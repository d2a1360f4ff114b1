// ByteStream over the relay's WebSocket form: every write goes out as binary
// messages of at most 16 KiB, and reads hand out the data of the binary
// messages received, keeping what a short read leaves for the next one.
// Message boundaries carry no meaning.
#pragma once

#include <cstddef>
#include <memory>

#include "http/web_socket.h"
#include "tunnel/byte_stream.h"

namespace launcher::tunnel {

inline constexpr std::size_t kLongestRelayMessage = 16 * 1024;

std::shared_ptr<ByteStream> web_socket_stream(std::shared_ptr<http::WebSocket> socket);

}  // namespace launcher::tunnel
