#include "friends/friends_connection.h"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/announced_version.h"
#include "core/log_line.h"
#include "friends/friends_events.h"
#include "friends/friends_messages.h"
#include "friends/peer_records.h"
#include "http/web_socket.h"
#include "records/record.h"
#include "runtime/deadline.h"
#include "runtime/peer_tasks.h"
#include "server/backend_addresses.h"
#include "server/backend_requests.h"
#include "server/catalog_refresh.h"
#include "server/server_state.h"

namespace launcher::friends {
namespace {

namespace asio = boost::asio;
using Kind = ConnectionEvent::Kind;
using http::SocketRead;

constexpr const char* kHeartbeat = R"({"type":"heartbeat"})";

// Nothing from the service for this many heartbeat periods ends the attempt:
// a connection that went half-open would otherwise count as connected until
// TCP gives up. A live service answers the pings of the quiet stretches.
constexpr int kIdleHeartbeats = 3;

// How one connection ended.
struct Ending {
  enum class How { clean, replaced, signed_out, failure };
  How how;
  std::string text;  // the player's message (signed out) or what failed
  std::uint64_t generation = 0;  // signed out: the generation of the sign-in whose token the service refused
};

Ending failure(std::string text) { return {Ending::How::failure, std::move(text)}; }

// A send fails too when the service has just closed the socket.
Ending failed_send(const http::WebSocket& socket, std::string text) {
  if (socket.closed_by_peer()) return {Ending::How::clean, {}};
  return failure(std::move(text));
}

// What one open connection shares with its reader and heartbeat, which run
// beside the task on its strand. Closing it ends both at their next step.
struct Link {
  std::shared_ptr<http::WebSocket> socket;
  SendQueue events = std::make_shared<runtime::Queue<ConnectionEvent>>();
  // The reader waits for a token here after each text message, so that
  // nothing more is read while a message is being handled.
  std::shared_ptr<runtime::Queue<bool>> handled = std::make_shared<runtime::Queue<bool>>();
  std::shared_ptr<asio::steady_timer> heartbeat;

  void close() {
    socket->close();
    events->close();
    handled->close();
    heartbeat->cancel();
  }
};

runtime::Task<void> read_socket(std::shared_ptr<Link> link) {
  for (;;) {
    auto read = co_await link->socket->read();
    switch (read.kind) {
      case SocketRead::Kind::text:
        if (!link->events->send({Kind::incoming, nullptr, std::move(read.text)})) co_return;
        if (!co_await link->handled->receive()) co_return;
        break;
      case SocketRead::Kind::binary:
      case SocketRead::Kind::other:
        break;
      case SocketRead::Kind::closed:
        link->events->send({Kind::closed, nullptr, {}});
        co_return;
      case SocketRead::Kind::failed:
        link->events->send({Kind::failed, nullptr, std::move(read.text)});
        co_return;
    }
  }
}

// Ticks at once and then every period on a fixed schedule; ticks that come
// while the task is busy wait in the queue and go out one after another.
runtime::Task<void> beat(std::shared_ptr<Link> link, runtime::Duration period) {
  auto next = runtime::Clock::now();
  for (;;) {
    link->heartbeat->expires_at(next);
    auto [error] = co_await link->heartbeat->async_wait(asio::as_tuple(asio::use_awaitable));
    if (error) co_return;
    if (!link->events->send({Kind::tick, nullptr, {}})) co_return;
    next += period;
  }
}

// Closes the link however the connection ends, the task's abort included.
struct LinkCloser {
  std::shared_ptr<Link> link;
  ~LinkCloser() { link->close(); }
};

// A socket to the service, opened for the session whose token is here.
struct ReachedService {
  server::SessionToken token;
  std::shared_ptr<http::WebSocket> socket;
};

// Finds the service's address and opens a socket to it; the ending to report
// when there is no session, no address or no socket.
runtime::Task<std::expected<ReachedService, Ending>> reach_service(App app, const FriendsOptions& options) {
  auto& server = app.state<server::Server>();
  auto token = server::session_token(app);
  if (!token) co_return std::unexpected(failure("not signed in with a password account"));
  auto base = server::cached_catalog(server, app)->base;
  if (!base) co_return std::unexpected(failure("the server is unreachable"));
  auto address = server::web_socket_address(*base, "/api/ws");
  if (!address)
    co_return std::unexpected(failure(fmt::format("the server's address {} isn't a web address", *base)));

  const http::WebSocketLimits limits{.open = options.timings.connect_timeout,
                                     .idle = kIdleHeartbeats * options.timings.heartbeat};
  auto opened = co_await http::WebSocket::open(*address, options.authority_pem, limits);
  if (!opened) co_return std::unexpected(failure(opened.error()));
  ReachedService reached{std::move(*token), std::move(*opened)};
  co_return reached;
}

// Serves an open, greeted connection until it ends: sends what is queued
// and the heartbeat, and handles what the service sends.
runtime::Task<Ending> serve_link(App app, Friends& friends, std::uint64_t generation, Link& link,
                                 std::uint64_t token_generation) {
  for (;;) {
    auto event = co_await link.events->receive();
    if (!event) co_return Ending{Ending::How::clean, {}};
    switch (event->kind) {
      case Kind::outgoing: {
        auto sent = co_await link.socket->send_text(event->message.dump());
        if (!sent) co_return failed_send(*link.socket, sent.error());
        break;
      }
      case Kind::tick: {
        auto sent = co_await link.socket->send_text(kHeartbeat);
        if (!sent) co_return failed_send(*link.socket, sent.error());
        break;
      }
      case Kind::incoming: {
        // A message nested deeper than the reader allows is as unreadable as one that is not JSON.
        auto message = records::parse_value(event->text);
        if (message) {
          auto outcome = co_await handle_friends_message(friends, app, std::move(*message), generation);
          if (outcome.how == MessageOutcome::How::replaced) co_return Ending{Ending::How::replaced, {}};
          if (outcome.how == MessageOutcome::How::signed_out)
            co_return Ending{Ending::How::signed_out, std::move(outcome.message), token_generation};
        }
        link.handled->send(true);
        break;
      }
      case Kind::closed:
        co_return Ending{Ending::How::clean, {}};
      case Kind::failed:
        co_return failure(std::move(event->text));
    }
  }
}

runtime::Task<Ending> connect_once(App app, Friends& friends, std::uint64_t generation) {
  auto reaching = reach_service(app, friends.options);
  auto reached = co_await std::move(reaching);
  if (!reached) co_return std::move(reached).error();
  auto executor = co_await asio::this_coro::executor;
  auto link = std::make_shared<Link>();
  link->socket = std::move(reached->socket);
  link->heartbeat = std::make_shared<asio::steady_timer>(executor);
  LinkCloser closer{link};

  // The token travels in this message only.
  nlohmann::json hello = {
      {"type", "hello"}, {"token", reached->token.token}, {"launcherVersion", kAnnouncedLauncherVersion}};
  auto said_hello = co_await link->socket->send_text(hello.dump());
  if (!said_hello) co_return failed_send(*link->socket, said_hello.error());

  // Signed out while the socket opened: this connection is no one's.
  if (!write_in_generation(friends, generation, friends.send_queue, [&](SendQueue& queue) { queue = link->events; }))
    co_return Ending{Ending::How::clean, {}};
  send_presence(friends, app);
  // Ended with this connection, however it ends, and by the runtime's
  // shutdown. They run on this task's strand: its steps and theirs never
  // overlap.
  runtime::PeerTasks beside(2);
  beside.start(executor, read_socket(link));
  beside.start(executor, beat(link, friends.options.timings.heartbeat));
  auto serving = serve_link(app, friends, generation, *link, reached->token.generation);
  co_return co_await std::move(serving);
}

// The lists over plain HTTP, so that the drawer still shows them while the
// socket is down.
runtime::Task<void> fetch_lists(App app, Friends& friends, std::uint64_t generation) {
  auto& server = app.state<server::Server>();
  auto token = server::session_token(app);
  if (!token) co_return;
  auto answer = co_await server::api_request(server, app, "GET", "/api/friends", std::move(token), std::nullopt);
  if (!answer) co_return;
  bool replaced = false;
  write_in_generation(friends, generation, friends.friends_state, [&](FriendsState& state) {
    if (state.connected) return;
    replace_lists(state, *answer);
    replaced = true;
  });
  if (replaced) emit_friends_state(friends, app);
}

}  // namespace

runtime::Task<void> friends_connection(App app, std::uint64_t generation) {
  auto& friends = app.state<Friends>();
  const auto& timings = friends.options.timings;
  auto delay = timings.first_retry;
  auto current = [&] { return friends.generation.load() == generation; };
  for (;;) {
    if (!friends.started.load() || !current()) co_return;
    auto ending = co_await connect_once(app, friends, generation);

    // After a reset the queue and the state belong to whoever signs in next.
    write_in_generation(friends, generation, friends.send_queue, [](SendQueue& queue) { queue = nullptr; });
    if (write_in_generation(friends, generation, friends.friends_state,
                            [](FriendsState& state) { state.connected = false; }))
      emit_friends_state(friends, app);

    switch (ending.how) {
      case Ending::How::replaced:
        if (current()) friends.started.store(false);
        co_return;
      case Ending::How::signed_out: {
        if (!current()) co_return;
        friends.started.store(false);
        if (auto end_account = app.state<server::Server>().hooks().end_account)
          end_account(app, ending.generation, ending.text);
        co_return;
      }
      case Ending::How::clean:
        delay = timings.first_retry;
        break;
      case Ending::How::failure:
        log_line("friends", ending.text);
        co_await fetch_lists(app, friends, generation);
        break;
    }
    co_await runtime::sleep_for(delay);
    delay = std::min(delay * 2, timings.longest_retry);
  }
}

bool friends_send(Friends& friends, nlohmann::json message) {
  return friends.send_queue.with([&](const SendQueue& queue) {
    return queue && queue->send({Kind::outgoing, std::move(message), {}});
  });
}

runtime::Task<Result<nlohmann::json>> friends_request(Friends& friends, nlohmann::json message) {
  const auto id = ++friends.next_request_id;
  message["id"] = id;
  auto slot = std::make_shared<runtime::Queue<nlohmann::json>>();
  friends.pending_requests.with([&](auto& pending) { pending[id] = slot; });
  auto forget = [&] { friends.pending_requests.with([&](auto& pending) { pending.erase(id); }); };
  if (!friends_send(friends, std::move(message))) {
    forget();
    co_return fail("Friends aren't connected right now");
  }
  auto outcome = co_await runtime::within(friends.options.timings.request_timeout, slot->receive());
  forget();
  if (!outcome) co_return fail("The server didn't answer");
  auto& reply = *outcome;
  if (!reply) co_return fail("Disconnected");
  if (const auto type = peer_record<PeerMessageType>(*reply); type && type->type.text == "error") {
    const auto error = peer_record<ServiceError>(*reply).value_or(ServiceError{});
    co_return fail(error.message.is_string() ? error.message.get<std::string>() : "Something went wrong");
  }
  co_return std::move(*reply);
}

void spawn_shared_packs_refresh(const App& app) {
  if (const auto& refresh = app.state<Friends>().hooks.refresh_shared_packs) refresh(app);
}

}  // namespace launcher::friends
