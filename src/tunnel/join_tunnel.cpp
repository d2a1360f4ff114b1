#include "tunnel/join_tunnel.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <utility>

#include "core/log_line.h"
#include "platform/loopback_peer.h"
#include "runtime/loopback_listener.h"
#include "runtime/no_throw.h"
#include "runtime/peer_tasks.h"
#include "tunnel/tcp_byte_stream.h"
#include "tunnel/tunnel_copy.h"

namespace launcher::tunnel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using runtime::kNoThrow;

runtime::Task<Result<void>> carry_game(std::shared_ptr<ByteStream> game, RelayEndpoint endpoint, std::string line,
                                       RelayOptions options) {
  auto relay = co_await relay_connect(std::move(endpoint), std::move(line), options);
  if (!relay) co_return fail(relay.error());
  auto answer = co_await read_relay_answer(**relay, options.answer_timeout);
  if (!answer) co_return fail(answer.error());
  if (*answer != "OK") co_return fail(fmt::format("the relay refused the join ({})", *answer));
  auto relay_side = std::move(*relay);
  auto copied = co_await copy_both_ways(std::move(game), std::move(relay_side), options.idle_timeout);
  if (copied && !peer_went_away(copied)) co_return fail(copied.message());
  co_return Result<void>{};
}

runtime::Task<void> join_tunnel_connection(tcp::socket game, RelayEndpoint endpoint, std::string line,
                                           RelayOptions options) {
  set_no_delay(game);
  auto stream = tcp_byte_stream(std::move(game));
  auto carried = co_await carry_game(stream, std::move(endpoint), std::move(line), std::move(options));
  // An aborted task's sockets fail with errors of its own making: no failure of the join.
  auto state = co_await asio::this_coro::cancellation_state;
  if (!carried && state.cancelled() == asio::cancellation_type::none) log_line("friend join", carried.error());
  stream->close();
}

// Any local user can reach 127.0.0.1, and each connection is let into the
// friend's world on this player's token: only the player's own programs
// (the game) get through.
runtime::Task<bool> from_own_user(tcp::socket& game) {
  auto check = [fd = game.native_handle()] { return platform::loopback_peer_is_own_user(fd); };
  co_return co_await runtime::run_blocking(std::move(check));
}

// Connections taken and checked at once. While one check waits for the
// blocking pool, the others go on taking connections and turning away
// those of other users, so a flood of theirs never queues the game's
// connection behind a single wait.
constexpr int kConnectionsCheckedAtOnce = 4;

struct Admission {
  tcp::acceptor& listener;
  runtime::PeerTasks& connections;
  const RelayEndpoint& endpoint;
  const std::string& line;
  const RelayOptions& options;
  boost::asio::any_io_executor executor;
  bool refusal_logged = false;
};

runtime::Task<void> admit_games(Admission& at) {
  for (;;) {
    auto [error, game] = co_await at.listener.async_accept(kNoThrow);
    if (error) co_return;
    if (!co_await from_own_user(game)) {
      // Closed with its socket, before anything reached the relay. Once in
      // the log is enough: a flood would fill it.
      if (!std::exchange(at.refusal_logged, true))
        log_line("friend join", "refused a connection of another user (later ones of this join are not logged)");
      continue;
    }
    // One past the bound is closed unstarted, with its task.
    at.connections.start(at.executor, join_tunnel_connection(std::move(game), at.endpoint, at.line, at.options));
  }
}

// The game's connections end with this task: the host has left, the game
// has ended or another session took this one's place. The admissions run
// on this task's strand, which keeps the listener to one step at a time,
// and end with it; the first to fail ends the others.
runtime::Task<void> join_tunnel_listener(App app, tcp::acceptor listener, RelayEndpoint endpoint, std::string line,
                                         RelayOptions options) {
  runtime::PeerTasks connections(kMostGameConnections);
  Admission at{listener, connections, endpoint, line, options, app.runtime().executor()};
  static_assert(kConnectionsCheckedAtOnce == 4, "one admit_games below for each");
  using namespace asio::experimental::awaitable_operators;
  co_await (admit_games(at) || admit_games(at) || admit_games(at) || admit_games(at));
}

}  // namespace

Result<JoinListener> open_join_listener(const App& app, RelayEndpoint endpoint, std::string join_token,
                                        RelayOptions options) {
  auto line = relay_request_line("JOIN", join_token);
  if (!line) return fail(line.error());
  auto listener = runtime::open_loopback_listener(app.runtime().io());
  if (!listener) return fail(listener.error());
  boost::system::error_code error;
  const auto local = listener->local_endpoint(error);
  if (error) return fail(error.message());
  auto task = runtime::spawn(app.runtime().executor(), join_tunnel_listener(app, std::move(*listener), std::move(endpoint),
                                                                            std::move(*line), std::move(options)));
  return JoinListener{local.port(), task};
}

}  // namespace launcher::tunnel
