/*
 * Makes a WebSocket behave like a plain byte stream. read_some keeps one binary message in
 * leftover_ and hands it out piece by piece, fetching another only once offset_ has reached its
 * end. A closed socket is reported as Asio's eof, so the copying code can treat both transports
 * alike.
 */
#include "tunnel/web_socket_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <boost/asio/error.hpp>

namespace launcher::tunnel {
namespace {

class WebSocketStream final : public ByteStream {
 public:
  explicit WebSocketStream(std::shared_ptr<http::WebSocket> socket) : socket_(std::move(socket)) {}
  // A read still waiting inside the socket would keep its connection open
  // after an aborted task let the stream go; closing ends it.
  ~WebSocketStream() override { socket_->close(); }

  runtime::Task<IoResult> read_some(std::span<char> buffer) override {
    // Loops because a text message or an empty binary one leaves nothing to hand out, and the
    // caller should wait on rather than get zero bytes.
    while (offset_ == leftover_.size()) {
      auto read = co_await socket_->read();
      switch (read.kind) {
        case http::SocketRead::Kind::binary:
          leftover_ = std::move(read.text);
          offset_ = 0;
          break;
        case http::SocketRead::Kind::text:
        case http::SocketRead::Kind::other:
          break;
        case http::SocketRead::Kind::closed:
          co_return IoResult{std::error_code(boost::system::error_code(boost::asio::error::eof)), 0};
        case http::SocketRead::Kind::failed:
          // A failure that carries no code must still reach the caller as an error, or it would
          // look like a successful read.
          co_return IoResult{read.error ? read.error : std::make_error_code(std::errc::io_error), 0};
      }
    }
    // A message of 10,000 bytes read into an 8,192-byte buffer gives 8,192 now and the other 1,808
    // at the next call, without touching the socket.
    const auto size = std::min(buffer.size(), leftover_.size() - offset_);
    std::memcpy(buffer.data(), leftover_.data() + offset_, size);
    offset_ += size;
    co_return IoResult{{}, size};
  }

  runtime::Task<std::error_code> write_all(std::string_view data) override {
    while (!data.empty()) {
      // 40,000 bytes go out as messages of 16,384, 16,384 and 7,232.
      auto piece = data.substr(0, kLongestRelayMessage);
      auto error = co_await socket_->send_binary(piece);
      if (error) co_return error;
      data.remove_prefix(piece.size());
    }
    co_return std::error_code();
  }

  runtime::Task<void> shutdown_send() override { co_await socket_->close_gracefully(); }

  void close() override { socket_->close(); }

 private:
  std::shared_ptr<http::WebSocket> socket_;
  std::string leftover_;
  std::size_t offset_ = 0;
};

}  // namespace

std::shared_ptr<ByteStream> web_socket_stream(std::shared_ptr<http::WebSocket> socket) {
  return std::make_shared<WebSocketStream>(std::move(socket));
}

}  // namespace launcher::tunnel
