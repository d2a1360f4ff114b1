// A two-way byte stream as the tunnel sees it, whatever carries it: a TCP
// connection (the game, the LAN world, the relay's TCP form) or a WebSocket
// (the relay's WebSocket form). The tunnel copies between two of them.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

#include "runtime/runtime.h"

namespace launcher::tunnel {

struct IoResult {
  std::error_code error;  // end of stream: boost::asio::error::eof's code
  std::size_t bytes = 0;
};

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Some bytes, at least one unless the stream ended or failed.
  virtual runtime::Task<IoResult> read_some(std::span<char> buffer) = 0;
  virtual runtime::Task<std::error_code> write_all(std::string_view data) = 0;
  // No more bytes will be written. TCP keeps reading; a WebSocket has no
  // half-close, so it closes both ways.
  virtual runtime::Task<void> shutdown_send() = 0;
  // Ends the stream at once; operations that wait end with an error.
  virtual void close() = 0;
};

// Whether the error only says the peer went away (a reset or a broken pipe).
bool peer_went_away(const std::error_code& error);
bool is_end_of_stream(const std::error_code& error);

}  // namespace launcher::tunnel
