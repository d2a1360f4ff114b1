#include "discord/discord_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/log_line.h"
#include "platform/discord_sockets.h"
#include "records/json_fields.h"
#include "platform/running_program.h"

namespace launcher::discord {
namespace {

namespace asio = boost::asio;
using stream_protocol = asio::local::stream_protocol;

runtime::Task<std::optional<DiscordSocket>> open_first_socket(const std::vector<std::filesystem::path>& paths) {
  auto executor = co_await asio::this_coro::executor;
  for (const auto& path : paths) {
    if (!platform::is_own_socket(path)) continue;
    DiscordSocket socket(executor);
    stream_protocol::endpoint endpoint(path.string());
    auto [error] = co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
    // Whoever answers must be this user too: the path may have changed hands since it was checked.
    if (!error && platform::is_own_peer(socket.native_handle()))
      co_return std::optional<DiscordSocket>(std::move(socket));
  }
  co_return std::nullopt;
}

}  // namespace

runtime::Task<std::optional<DiscordConnection>> discord_connect(std::vector<std::filesystem::path> paths,
                                                                std::string application_id,
                                                                runtime::Duration read_timeout) {
  auto socket = co_await open_first_socket(paths);
  if (!socket) co_return std::nullopt;
  nlohmann::json handshake = {{"client_id", application_id}, {"v", 1}};
  auto written = co_await discord_write_frame(*socket, kHandshake, std::move(handshake));
  if (!written) co_return std::nullopt;
  auto answer = co_await discord_read_frame(*socket, read_timeout);
  if (!answer || !is_ready(*answer)) co_return std::nullopt;
  std::optional<DiscordConnection> connection(
      DiscordConnection{std::move(application_id), std::move(*socket), 0, std::nullopt});
  co_return connection;
}

runtime::Task<Result<void>> discord_set_activity(DiscordConnection& connection, nlohmann::json activity,
                                                 runtime::Duration read_timeout, Refusal refusal) {
  auto nonce = std::to_string(++connection.counter);
  nlohmann::json command = {
      {"args", {{"activity", activity}, {"pid", platform::current_process_id()}}},
      {"cmd", "SET_ACTIVITY"},
      {"nonce", nonce},
  };
  auto written = co_await discord_write_frame(connection.socket, kFrame, std::move(command));
  CO_TRY(written);
  for (;;) {
    auto read = co_await discord_read_frame(connection.socket, read_timeout);
    auto frame = CO_TRY(read);
    if (frame.opcode == kClose) co_return fail("Discord closed the connection");
    if (frame.opcode == kPing) {
      auto pong = co_await discord_write_frame(connection.socket, kPong, std::move(frame.body));
      CO_TRY(pong);
      continue;
    }
    if (!answers(frame.body, nonce)) continue;
    if (refusal == Refusal::report && records::value_of(frame.body, "evt") == "ERROR")
      log_line("discord", fmt::format("refused the status: {}", refusal_text(frame.body)));
    connection.last_sent = std::move(activity);
    co_return Result<void>{};
  }
}

}  // namespace launcher::discord
