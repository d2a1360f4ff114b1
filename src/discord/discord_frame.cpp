#include "discord/discord_frame.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "runtime/no_throw.h"

namespace launcher::discord {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using runtime::kNoThrow;

// Fills buffer completely unless the timer runs out first.
runtime::Task<Result<void>> read_exactly(DiscordSocket& socket, asio::mutable_buffer buffer,
                                          asio::steady_timer& timer) {
  auto outcome = co_await (asio::async_read(socket, buffer, kNoThrow) || timer.async_wait(kNoThrow));
  if (outcome.index() == 1) co_return fail(std::string(kNoAnswer));
  auto [error, size] = std::get<0>(outcome);
  if (error) co_return fail(error.message());
  co_return Result<void>{};
}

}  // namespace

runtime::Task<Result<void>> discord_write_frame(DiscordSocket& socket, std::uint32_t opcode, nlohmann::json body) {
  // async_write repeats interrupted and partial writes until all is out;
  // a stream socket keeps no buffer of its own to flush.
  auto frame = encode_frame(opcode, body);
  auto [error, size] = co_await asio::async_write(socket, asio::buffer(frame), kNoThrow);
  if (error) co_return fail(error.message());
  co_return Result<void>{};
}

runtime::Task<Result<DiscordFrame>> discord_read_frame(DiscordSocket& socket, runtime::Duration timeout) {
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  std::array<unsigned char, kHeaderSize> header_bytes{};
  auto header_read = co_await read_exactly(socket, asio::buffer(header_bytes), timer);
  CO_TRY(header_read);
  auto header = decode_header(header_bytes);
  if (header.length > kLongestBody) co_return fail(std::string(kOversizedFrame));
  std::string body(header.length, '\0');
  if (!body.empty()) {
    auto body_read = co_await read_exactly(socket, asio::buffer(body), timer);
    CO_TRY(body_read);
  }
  DiscordFrame frame{header.opcode, parse_body(body)};
  co_return frame;
}

}  // namespace launcher::discord
