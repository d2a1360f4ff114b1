/*
 * Carries a join through on either side of it. On the host, a friend's request goes to the mod as
 * a prompt, and once the service reports it accepted the world is shared through the relay and
 * session_ready answers. On the joiner, an answer keeps or ends the pending join, and
 * session_ready turns it into a local listener that the running game or a new launch connects to.
 * The host's control task and the joiner's listener are held in slots of Friends, written only
 * while the generation the message came in still lasts.
 */
#include "friends/join_messages.h"

#include <optional>

#include <fmt/format.h>

#include "core/log_line.h"
#include "friends/friends_connection.h"
#include "friends/friends_events.h"
#include "friends/hosted_world.h"
#include "friends/join_request.h"
#include "friends/peer_records.h"
#include "friends/players_game.h"
#include "http/shared_client.h"
#include "launch/start_launch.h"
#include "packs/pack_profile.h"
#include "tunnel/host_tunnel.h"
#include "tunnel/join_tunnel.h"

namespace launcher::friends {
namespace {

using nlohmann::json;

// Opens the relay's control connection for the hosted world unless one
// runs; answers the new control task, none when one ran already.
runtime::Task<Result<std::optional<runtime::AbortHandle>>> share_world(Friends& friends, App app,
                                                                      std::optional<std::string> relay_token,
                                                                      tunnel::RelayEndpoint endpoint) {
  // A finished task may still lie in the slot; it counts as not sharing, so the tunnel is opened
  // anew.
  bool sharing = friends.host_tunnel.with(
      [](const std::optional<runtime::AbortHandle>& task) { return task && !task->is_finished(); });
  // Success without a task: join_accepted has nothing to keep then and still reports
  // session_ready, so a further friend joins over the running connection.
  if (sharing) co_return std::optional<runtime::AbortHandle>();
  auto port = friends.lan_port.get();
  if (!port) co_return fail("The world isn't open to LAN");
  if (!relay_token) co_return fail("No relay token");
  auto options = relay_options(friends);
  // Holds its own copy of app, as it can be called after this coroutine has ended.
  auto closed = [app] { close_hosted_world(app.state<Friends>()); };
  auto opened = co_await tunnel::open_host_tunnel(app, std::move(endpoint), std::move(*relay_token), *port,
                                                  std::move(options), std::move(closed));
  if (!opened) co_return fail(opened.error());
  co_return std::optional<runtime::AbortHandle>(*opened);
}

// Keeps the new control task in place of the old one (which stops); false,
// and the new one stops, when a reset has come since the world was shared.
bool keep_host_tunnel(Friends& friends, std::uint64_t generation, const runtime::AbortHandle& task) {
  // The old task is only swapped out inside the write and is aborted once that access is over.
  std::optional<runtime::AbortHandle> old;
  bool kept = write_in_generation(friends, generation, friends.host_tunnel,
                                  [&](std::optional<runtime::AbortHandle>& held) { old = std::exchange(held, task); });
  if (!kept) task.abort();
  if (old) old->abort();
  return kept;
}

}  // namespace

tunnel::RelayOptions relay_options(const Friends& friends) {
  const auto& timings = friends.options.timings;
  return {.connect_timeout = timings.relay_connect,
          .answer_timeout = timings.relay_answer,
          .idle_timeout = timings.relay_idle,
          .close_timeout = timings.relay_close,
          .authority_pem = friends.options.authority_pem};
}

void join_request(Friends& friends, const App& app, const ServiceJoinRequest& message, const std::string& request_id) {
  const auto& name = message.fromName;
  // Only a JSON true counts: a missing member, 1 or "true" leaves the friend uninvited.
  const bool invited = message.invited == true;
  const bool shown = mod_send(app, {{"from", message.from},
                                         {"invited", invited},
                                         {"name", name},
                                         {"requestId", request_id},
                                         {"timeout", 60},
                                         {"type", "incoming_request"}});
  std::string phase = invited ? "joining" : "asked";
  // Without the mod nobody can answer the prompt, so the service is told at once, and "missed"
  // replaces either phase for the pages.
  if (!shown) {
    friends_send(friends, {{"reason", "unavailable"}, {"requestId", request_id}, {"type", "join_cancel"}});
    phase = "missed";
  }
  app.emit("friends:incoming", {{"name", name}, {"phase", phase}});
}

runtime::Task<void> join_accepted(Friends& friends, App app, ServiceJoinAccepted message, tunnel::RelayEndpoint relay,
                                  std::string request_id, std::uint64_t generation) {
  // Goes out before the relay is opened, so the mod is told whom to let in, and with which
  // gamemode, ahead of the session_ready that brings the friend.
  mod_send(app, {{"gamemode", message.gamemode},
                      {"name", message.fromName},
                      {"type", "allow"},
                      {"uuid", message.from}});
  // Only the token is moved out of message; its fromName is still needed if sharing fails.
  auto sharing = share_world(friends, app, std::move(message.relayToken.text), std::move(relay));
  auto shared = co_await std::move(sharing);
  if (!shared) {
    const auto& why = shared.error();
    log_line("friend join", fmt::format("couldn't share the world: {}", why));
    // The service, the mod and the pages each hear of the failure, since each has been following
    // this request.
    friends_send(friends, {{"reason", "tunnel_failed"}, {"requestId", request_id}, {"type", "join_cancel"}});
    mod_send(app, {{"reason", "tunnel_failed"}, {"requestId", request_id}, {"type", "request_cancelled"}});
    app.emit("friends:incoming", {{"message", why}, {"name", message.fromName}, {"phase", "failed"}});
    co_return;
  }
  // The outer value says sharing worked, the inner one whether a new task came of it; an empty
  // inner one goes straight on to session_ready.
  if (*shared && !keep_host_tunnel(friends, generation, **shared)) co_return;
  friends_send(friends, {{"requestId", request_id}, {"type", "session_ready"}});
}

void join_answer(Friends& friends, const App& app, const ServiceJoinAnswer& message, const std::string& request_id) {
  std::string phase = "accepted";
  if (message.accept != true) {
    // A refusal frees the join slot, or request_join would keep turning new joins away. After an
    // acceptance the pending join stays, because session_ready needs its profile.
    take_pending_join(friends, request_id);
    phase = "declined";
  }
  emit_join_event(app, request_id, phase, nullptr);
}

void join_cancel(Friends& friends, const App& app, const ServiceJoinCancel& message, const std::string& request_id) {
  // On the host, or for another request's id, this takes nothing; the mod and the pages are told
  // all the same.
  take_pending_join(friends, request_id);
  const auto& reason = message.reason;
  mod_send(app, {{"reason", reason}, {"requestId", request_id}, {"type", "request_cancelled"}});
  emit_join_event(app, request_id, "cancelled", {{"reason", reason}});
}

void session_ready(Friends& friends, const App& app, const ServiceSessionReady& message, tunnel::RelayEndpoint relay,
                   const std::string& request_id, std::uint64_t generation) {
  // Taking the join ends its wait, so a repeated message, or one for a cancelled join, finds
  // nothing and opens no listener.
  auto pending = take_pending_join(friends, request_id);
  if (!pending) return;
  auto listener = tunnel::open_join_listener(app, std::move(relay), message.joinToken.text, relay_options(friends));
  if (!listener) return join_failed(app, request_id, listener.error());
  // Kept before the launch starts: a launch that ends without a game ends the
  // join, and finds its listener here. A sign-out since the message came
  // has ended the join already.
  std::optional<runtime::AbortHandle> old;
  const bool kept =
      write_in_generation(friends, generation, friends.join_listener,
                          [&](std::optional<runtime::AbortHandle>& held) { old = std::exchange(held, listener->task); });
  if (old) old->abort();
  // The sign-out has ended this join, so the listener just opened stops without an event.
  if (!kept) return listener->task.abort();
  // A join that ends here takes its listener along: no game will connect to it.
  const auto failed = [&](const std::string& why) {
    if (auto held = friends.join_listener.take()) held->abort();
    listener->task.abort();
    join_failed(app, request_id, why);
  };

  auto game = players_game(friends, app);
  // A running game is reused only when it has the pack the join was made for and its mod can take
  // the connect message; otherwise the pack is launched.
  if (game && game->profile.id == pending->profileId && mod_connected(app)) {
    // The game connects to the listener on this machine, not to the host's address.
    mod_send(app, {{"host", "127.0.0.1"}, {"port", listener->port}, {"type", "connect"}});
    return emit_join_event(app, request_id, "connecting", nullptr);
  }
  // The pending join holds just the profile's id, and the pack may have gone while the friend was
  // deciding.
  auto playable = packs::find_playable(app, pending->profileId);
  if (!playable) return failed("That modpack isn't available any more");
  auto started = launch::start_launch(app, app.state<http::SharedClient>().client, std::move(*playable),
                                     fmt::format("127.0.0.1:{}", listener->port));
  if (!started) return failed(started.error());
  emit_join_event(app, request_id, "launching", {{"profileId", pending->profileId}});
}

void host_left(Friends& friends, const App& app, const ServiceHostLeft& message) {
  // take empties the slot, so a second host_left has no listener to stop, though the mod is told
  // again.
  if (auto listener = friends.join_listener.take()) listener->abort();
  mod_send(app, {{"name", message.name}, {"type", "session_over"}});
}

}  // namespace launcher::friends
