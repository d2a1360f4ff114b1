#include "discord/discord_frame.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "runtime/deadline.h"
#include "runtime/no_throw.h"

namespace launcher::discord {
namespace {

namespace asio = boost::asio;
using runtime::kNoThrow;
using Transfer = runtime::Task<std::tuple<boost::system::error_code, std::size_t>>;

// A whole read or write of a buffer by the deadline; too_late when it comes first.
runtime::Task<Result<void>> transfer(Transfer operation, runtime::Deadline deadline, std::string_view too_late) {
  auto outcome = co_await runtime::before(deadline, std::move(operation));
  if (!outcome) co_return fail(std::string(too_late));
  auto [error, size] = *outcome;
  if (error) co_return fail(error.message());
  co_return Result<void>{};
}

}  // namespace

runtime::Task<Result<void>> discord_write_frame(DiscordSocket& socket, std::uint32_t opcode, nlohmann::json body,
                                                runtime::Deadline deadline) {
  // async_write repeats interrupted and partial writes until all is out;
  // a stream socket keeps no buffer of its own to flush.
  auto frame = encode_frame(opcode, body);
  co_return co_await transfer(asio::async_write(socket, asio::buffer(frame), kNoThrow), deadline, kNotReading);
}

runtime::Task<Result<DiscordFrame>> discord_read_frame(DiscordSocket& socket, runtime::Deadline deadline) {
  std::array<unsigned char, kHeaderSize> header_bytes{};
  auto header_read = co_await transfer(asio::async_read(socket, asio::buffer(header_bytes), kNoThrow), deadline,
                                       kNoAnswer);
  CO_TRY(header_read);
  auto header = decode_header(header_bytes);
  if (header.length > kLongestBody) co_return fail(std::string(kOversizedFrame));
  std::string body(header.length, '\0');
  if (!body.empty()) {
    auto body_read = co_await transfer(asio::async_read(socket, asio::buffer(body), kNoThrow), deadline, kNoAnswer);
    CO_TRY(body_read);
  }
  DiscordFrame frame{header.opcode, parse_body(body)};
  co_return frame;
}

}  // namespace launcher::discord
