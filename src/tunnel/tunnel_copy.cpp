#include "tunnel/tunnel_copy.h"

#include <array>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "runtime/no_throw.h"

namespace launcher::tunnel {
namespace {

namespace asio = boost::asio;
// What the two directions share. Both run on the copy's strand, one step at
// a time, so plain members do.
struct Copy {
  Copy(asio::any_io_executor executor, runtime::Duration half_closed_idle)
      : idle_after_end(half_closed_idle), watch(std::move(executor)) {}
  const runtime::Duration idle_after_end;
  std::error_code first;
  bool given_up = false;                  // closed for silence; the errors that follow are our own
  std::array<std::uint64_t, 2> reads{};   // per direction, reads that moved bytes
  std::array<bool, 2> ended{};            // per direction
  asio::steady_timer watch;               // the ended direction's look at the other one
};

runtime::Task<std::error_code> pump(ByteStream& from, ByteStream& to, std::uint64_t& reads) {
  std::array<char, kCopyBuffer> buffer;
  for (;;) {
    auto read = co_await from.read_some(buffer);
    if (is_end_of_stream(read.error)) {
      co_await to.shutdown_send();
      co_return std::error_code();
    }
    if (read.error) co_return read.error;
    ++reads;
    auto error = co_await to.write_all(std::string_view(buffer.data(), read.bytes));
    if (error) co_return error;
  }
}

// Waits while the other direction still moves bytes; gives up on it (both
// streams close, so its wait fails) after a whole spell without any.
runtime::Task<void> watch_the_other(ByteStream& from, ByteStream& to, Copy& copy, std::size_t other) {
  while (!copy.ended[other]) {
    const auto seen = copy.reads[other];
    copy.watch.expires_after(copy.idle_after_end);
    auto [error] = co_await copy.watch.async_wait(runtime::kNoThrow);
    // Woken early: the other direction ended, or the task is being aborted
    // (its streams end with its frame).
    if (error || copy.ended[other]) co_return;
    if (copy.reads[other] == seen) {
      copy.given_up = true;
      from.close();
      to.close();
      co_return;
    }
  }
}

// One direction; its failure ends the other one too, which then waits on a
// stream that is closed.
runtime::Task<void> direction(ByteStream& from, ByteStream& to, Copy& copy, std::size_t mine) {
  const std::size_t other = 1 - mine;
  auto error = co_await pump(from, to, copy.reads[mine]);
  copy.ended[mine] = true;
  copy.watch.cancel();
  if (error) {
    if (!copy.first && !copy.given_up) {
      copy.first = error;
      from.close();
      to.close();
    }
    co_return;
  }
  co_await watch_the_other(from, to, copy, other);
}

}  // namespace

runtime::Task<std::error_code> copy_both_ways(std::shared_ptr<ByteStream> a, std::shared_ptr<ByteStream> b,
                                              runtime::Duration half_closed_idle) {
  auto executor = co_await asio::this_coro::executor;
  Copy copy(std::move(executor), half_closed_idle);
  using namespace asio::experimental::awaitable_operators;
  co_await (direction(*a, *b, copy, 0) && direction(*b, *a, copy, 1));
  co_return copy.first;
}

}  // namespace launcher::tunnel
