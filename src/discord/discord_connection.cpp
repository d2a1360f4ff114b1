/*
 * Opens a link to the Discord client and runs commands over it. discord_connect walks the socket
 * paths, sends the handshake frame and hands back a connection once the answer is ready;
 * discord_set_activity then writes a command on that connection and reads frames until one carries
 * the command's nonce. Both turn their timeout into a single deadline at the start and pass it to
 * every step, so slow steps share one allowance. The connection carries the nonce counter from one
 * command to the next and records the activity last answered.
 */
#include "discord/discord_connection.h"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "core/log_line.h"
#include "runtime/deadline.h"
#include "platform/discord_sockets.h"
#include "platform/running_program.h"
#include "records/json_fields.h"
#include "runtime/no_throw.h"

namespace launcher::discord {
namespace {

namespace asio = boost::asio;
using stream_protocol = asio::local::stream_protocol;

runtime::Task<std::optional<DiscordSocket>> open_first_socket(const std::vector<std::filesystem::path>& paths,
                                                              runtime::Deadline deadline) {
  auto executor = co_await asio::this_coro::executor;
  for (const auto& path : paths) {
    // Held until connected: the address reaches the socket checked here.
    const auto own = platform::open_own_socket(path);
    if (!own) continue;
    DiscordSocket socket(executor);
    stream_protocol::endpoint endpoint(own->address());
    auto connected = co_await runtime::before(deadline, socket.async_connect(endpoint, runtime::kNoThrow));
    // None means the deadline itself passed, and the other paths share it, so trying them is
    // pointless. A connect that fails with an error before then moves on to the next path.
    if (!connected) co_return std::nullopt;
    auto [error] = *connected;
    // Whoever answers must be this user too: the path may have changed hands since it was checked.
    if (!error && platform::is_own_peer(socket.native_handle()))
      co_return std::optional<DiscordSocket>(std::move(socket));
  }
  co_return std::nullopt;
}

}  // namespace

runtime::Task<std::optional<DiscordConnection>> discord_connect(std::vector<std::filesystem::path> paths,
                                                                std::string application_id,
                                                                runtime::Duration timeout) {
  const auto deadline = runtime::Clock::now() + timeout;
  auto socket = co_await open_first_socket(paths, deadline);
  if (!socket) co_return std::nullopt;
  nlohmann::json handshake = {{"client_id", application_id}, {"v", 1}};
  auto written = co_await discord_write_frame(*socket, kHandshake, std::move(handshake), deadline);
  if (!written) co_return std::nullopt;
  auto answer = co_await discord_read_frame(*socket, deadline);
  if (!answer || !is_ready(*answer)) co_return std::nullopt;
  std::optional<DiscordConnection> connection(
      DiscordConnection{std::move(application_id), std::move(*socket), 0, std::nullopt});
  co_return connection;
}

runtime::Task<Result<void>> discord_set_activity(DiscordConnection& connection, nlohmann::json activity,
                                                 runtime::Duration timeout, Refusal refusal) {
  // One deadline for the whole exchange: a peer that keeps sending frames
  // without this nonce, or pings it never reads the pongs of, must not hold
  // the command any longer than one that sends nothing.
  const auto deadline = runtime::Clock::now() + timeout;
  // Raised before use, so a counter of 0 sends "1" and the next command "2"; a late answer to an
  // earlier command then cannot pass for this one.
  auto nonce = std::to_string(++connection.counter);
  nlohmann::json command = {
      {"args", {{"activity", activity}, {"pid", platform::current_process_id()}}},
      {"cmd", "SET_ACTIVITY"},
      {"nonce", nonce},
  };
  auto written = co_await discord_write_frame(connection.socket, kFrame, std::move(command), deadline);
  CO_TRY(written);
  for (int frames = 0; frames < kMostFramesPerAnswer; ++frames) {
    auto read = co_await discord_read_frame(connection.socket, deadline);
    auto frame = CO_TRY(read);
    if (frame.opcode == kClose) co_return fail("Discord closed the connection");
    if (frame.opcode == kPing) {
      // The ping's own body goes back in the pong. The ping has used up one of the allowed frames.
      auto pong = co_await discord_write_frame(connection.socket, kPong, std::move(frame.body), deadline);
      CO_TRY(pong);
      continue;
    }
    if (!answers(frame.body, nonce)) continue;
    if (refusal == Refusal::report && records::value_of(frame.body, "evt") == "ERROR")
      log_line("discord", fmt::format("refused the status: {}", refusal_text(frame.body)));
    // Reached for an accepted and a refused command alike. The command above took a copy of
    // activity, so the value is still whole to be moved here.
    connection.last_sent = std::move(activity);
    co_return Result<void>{};
  }
  co_return fail(std::string(kNoAnswer));
}

}  // namespace launcher::discord
