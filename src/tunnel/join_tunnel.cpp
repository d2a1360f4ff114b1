#include "tunnel/join_tunnel.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <utility>

#include "core/log_line.h"
#include "runtime/loopback_listener.h"
#include "runtime/peer_tasks.h"
#include "tunnel/tcp_byte_stream.h"
#include "tunnel/tunnel_copy.h"

namespace launcher::tunnel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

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

// Loops that take connections side by side, each on a strand of its own
// and its own acceptor of the listener: another user's flood is turned away
// by as many of the runtime's threads, so it never fills the listener's
// queue ahead of the game's connection.
constexpr std::size_t kAdmissions = 4;

// What the admission loops share; each holds it, so it lasts as long as the
// last of them.
struct Admission {
  Admission(const App& app, RelayEndpoint endpoint, std::string line, RelayOptions options)
      : connections(kMostGameConnections),
        endpoint(std::move(endpoint)),
        line(std::move(line)),
        options(std::move(options)),
        executor(app.runtime().executor()) {}
  runtime::PeerTasks connections;
  const RelayEndpoint endpoint;
  const std::string line;
  const RelayOptions options;
  const boost::asio::any_io_executor executor;
  std::atomic<bool> refusal_logged{false};
};

// Any local user can reach 127.0.0.1, and each connection is let into the
// friend's world on this player's token: only the player's own programs
// (the game) get through.
runtime::Task<void> admit_games(tcp::acceptor listener, std::shared_ptr<Admission> at) {
  const auto refused = [&at] {
    // Closed before anything reached the relay. Once in the log is enough:
    // a flood would fill it.
    if (!at->refusal_logged.exchange(true))
      log_line("friend join", "refused a connection of another user (later ones of this join are not logged)");
  };
  for (;;) {
    auto [error, game] = co_await runtime::accept_own_user(listener, refused);
    if (error) co_return;
    // One past the bound is closed unstarted, with its task.
    at->connections.start(at->executor, join_tunnel_connection(std::move(game), at->endpoint, at->line, at->options));
  }
}

// The game's connections end with this task: the host has left, the game
// has ended or another session took this one's place. The other admission
// loops end with it too.
runtime::Task<void> join_tunnel_listener(App app, tcp::acceptor listener, RelayEndpoint endpoint, std::string line,
                                         RelayOptions options) {
  auto at = std::make_shared<Admission>(app, std::move(endpoint), std::move(line), std::move(options));
  runtime::PeerTasks others(kAdmissions - 1);
  for (std::size_t more = 1; more < kAdmissions; ++more) {
    auto acceptor = runtime::another_acceptor(listener);
    if (!acceptor) break;  // fewer loops still admit
    others.start(at->executor, admit_games(std::move(*acceptor), at));
  }
  co_await admit_games(std::move(listener), at);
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
