/*
 * Adapts an Asio TCP socket to ByteStream and sorts the errors that streams report. The stream
 * owns its socket and returns failures as std::error_code values. is_end_of_stream also serves the
 * WebSocket stream, which reports its end with the same Asio error.
 */
#include "tunnel/tcp_byte_stream.h"

#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "runtime/no_throw.h"

namespace launcher::tunnel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using runtime::kNoThrow;

class TcpByteStream final : public ByteStream {
 public:
  explicit TcpByteStream(tcp::socket socket) : socket_(std::move(socket)) {}

  runtime::Task<IoResult> read_some(std::span<char> buffer) override {
    auto [error, size] = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()), kNoThrow);
    co_return IoResult{std::error_code(error), size};
  }

  runtime::Task<std::error_code> write_all(std::string_view data) override {
    // async_write repeats partial and interrupted writes until all is written.
    auto [error, size] = co_await asio::async_write(socket_, asio::buffer(data.data(), data.size()), kNoThrow);
    co_return std::error_code(error);
  }

  // Ends only the sending half: the peer sees the end of our data while read_some can go on
  // receiving.
  runtime::Task<void> shutdown_send() override {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    co_return;
  }

  // A read or write still waiting on the socket completes with an error, which is how one copy
  // direction stops the other.
  void close() override {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  tcp::socket socket_;
};

}  // namespace

std::shared_ptr<ByteStream> tcp_byte_stream(tcp::socket socket) {
  return std::make_shared<TcpByteStream>(std::move(socket));
}

void set_no_delay(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
}

bool peer_went_away(const std::error_code& error) {
  return error == std::errc::connection_reset || error == std::errc::broken_pipe;
}

bool is_end_of_stream(const std::error_code& error) {
  // Asio reports the end of a stream as an error of its own, so a read's error must be tested here
  // before it is treated as a failure.
  static const std::error_code eof(boost::system::error_code(asio::error::eof));
  return error == eof;
}

}  // namespace launcher::tunnel
