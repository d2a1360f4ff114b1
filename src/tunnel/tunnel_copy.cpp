#include "tunnel/tunnel_copy.h"

#include <array>

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace launcher::tunnel {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

runtime::Task<std::error_code> pump(ByteStream& from, ByteStream& to) {
  std::array<char, kCopyBuffer> buffer;
  for (;;) {
    auto read = co_await from.read_some(buffer);
    if (is_end_of_stream(read.error)) {
      co_await to.shutdown_send();
      co_return std::error_code();
    }
    if (read.error) co_return read.error;
    auto error = co_await to.write_all(std::string_view(buffer.data(), read.bytes));
    if (error) co_return error;
  }
}

// One direction; its failure ends the other one too, which then waits on a
// stream that is closed.
runtime::Task<void> direction(ByteStream& from, ByteStream& to, std::error_code& first) {
  auto error = co_await pump(from, to);
  if (error && !first) {
    first = error;
    from.close();
    to.close();
  }
}

}  // namespace

runtime::Task<std::error_code> copy_both_ways(std::shared_ptr<ByteStream> a, std::shared_ptr<ByteStream> b) {
  std::error_code first;
  co_await (direction(*a, *b, first) && direction(*b, *a, first));
  co_return first;
}

}  // namespace launcher::tunnel
