/*
 * Turns each message of the friends service into writes to the shared Friends state, events for
 * the pages and messages for the companion mod, and builds the presence message that goes the
 * other way. A message is first offered to the request that waits for it; one that no request
 * takes is told apart by its type. Handlers that write what belongs to the account carry the
 * generation, so that a message handled across a reset leaves nothing behind. Writes come before
 * the events about them, as the events read the state back or depend on the write having been
 * taken.
 */
#include "friends/friends_messages.h"

#include <fmt/format.h>

#include "core/bidi_isolate.h"
#include "core/log_line.h"
#include "core/main_window.h"
#include "core/shown_text.h"
#include "friends/friends_connection.h"
#include "friends/players_game.h"
#include "friends/friends_events.h"
#include "friends/invites.h"
#include "friends/join_messages.h"
#include "friends/message_reading.h"
#include "friends/peer_records.h"
#include "server/catalog_refresh.h"
#include "server/server_state.h"

namespace launcher::friends {
namespace {

using nlohmann::json;

// Hands an answer to the request that waits for it; false when nobody does.
bool route_reply(Friends& friends, const json& message) {
  auto id = reply_id(message);
  if (!id) return false;
  // The slot leaves the map under the lock and is answered after it, so a request is answered at
  // most once. A second message with the same id finds no slot and goes on to be handled by its
  // type.
  auto slot = friends.pending_requests.with([&](auto& pending) {
    ReplySlot found;
    if (auto it = pending.find(*id); it != pending.end()) {
      found = std::move(it->second);
      pending.erase(it);
    }
    return found;
  });
  if (!slot) return false;
  slot->send(message);
  return true;
}

void take_lists(Friends& friends, const App& app, const json& message, std::uint64_t generation) {
  // connected turns true in the same write as the lists, so no snapshot shows the new lists as not
  // connected.
  bool taken = write_in_generation(friends, generation, friends.friends_state, [&](FriendsState& state) {
    state.connected = true;
    replace_lists(state, message);
  });
  // A reset came first: the pages have had the empty state, and neither an event nor a refresh may
  // follow for the old account.
  if (!taken) return;
  emit_friends_state(friends, app);
  spawn_shared_packs_refresh(app);
}

// Only a change is told: each friends:state carries the whole lists, so a
// presence that changes nothing (a uuid not on the list, a state the friend
// has already) would cost the pages and the mod the lists for nothing.
void friend_presence(Friends& friends, const App& app, const json& message, std::uint64_t generation) {
  // Stays false too when the generation has moved on and the write is refused, so a late presence
  // tells nobody.
  bool changed = false;
  write_in_generation(friends, generation, friends.friends_state,
                      [&](FriendsState& state) { changed = set_friend_presence(state, message); });
  if (changed) emit_friends_state(friends, app);
}

void invite(Friends& friends, const App& app, const ServiceInvite& message, std::uint64_t generation) {
  const std::string& invite_id = message.inviteId.text;
  // The name is put through shown_name once, here; the mod, the pages and a later accept or cancel
  // all use the stored form.
  Invite stored{message.from.text, shown_name(message.fromName.text), message.pack.text};
  // An invitation to an account that has signed out meanwhile is not shown.
  if (!write_in_generation(friends, generation, friends.invites,
                           [&](auto& invites) { keep_invite(invites, invite_id, stored); }))
    return;

  auto catalog = server::cached_catalog(app.state<server::Server>(), app);
  // Points into the catalog held by the local above, so it is good only as long as that is. Stays
  // null when the invitation names no pack or one the catalog lacks; the pages then get known as
  // false and an empty packName.
  const server::Profile* known = nullptr;
  if (stored.pack)
    for (const auto& profile : catalog->profiles)
      if (profile.id == *stored.pack) {
        known = &profile;
        break;
      }
  auto pack_name = known ? known->name : std::string();

  auto game = players_game(friends, app);
  // Set when joining would mean leaving the running game. Playing A and invited to B gives A's
  // name; invited to A gives nothing. An invitation without a pack counts as a switch from
  // whatever game runs, and with no game it stays empty.
  std::optional<std::string> switch_from;
  if (game && (!stored.pack || game->profile.id != *stored.pack)) switch_from = game->profile.name;

  // The mod comes before the pages: whether it took the message becomes inGame in their event, and
  // decides below whether the window asks for attention.
  bool in_game = mod_send(app, {{"type", "invited"},
                                     {"inviteId", invite_id},
                                     {"from", stored.from},
                                     {"name", stored.fromName},
                                     {"packName", pack_name},
                                     {"timeout", message.expiresIn},
                                     {"switching", switch_from.has_value()}});
  app.emit("friends:invite", {{"inviteId", invite_id},
                              {"from", stored.from},
                              {"fromName", stored.fromName},
                              {"pack", stored.pack ? json(*stored.pack) : json()},
                              {"packName", pack_name},
                              {"known", known != nullptr},
                              {"inGame", in_game},
                              {"switchFrom", switch_from ? json(*switch_from) : json()}});
  if (!in_game)
    if (auto* window = main_window(app)) window->request_attention();
}

void invite_cancelled(Friends& friends, const App& app, const ServiceInviteCancelled& message) {
  const std::string& invite_id = message.inviteId.text;
  // Found and erased under one lock, so an accept or decline at the same moment cannot get the
  // invitation as well.
  auto removed = friends.invites.with([&](auto& invites) -> std::optional<Invite> {
    auto it = invites.find(invite_id);
    if (it == invites.end()) return std::nullopt;
    auto invite = std::move(it->second);
    invites.erase(it);
    return invite;
  });
  // Already accepted, declined or pushed out: neither the mod nor the pages hear of the
  // cancellation.
  if (!removed) return;
  mod_send(app, {{"type", "invite_cancelled"}, {"inviteId", invite_id}});
  app.emit("friends:invite-cancelled",
           {{"inviteId", invite_id}, {"fromName", removed->fromName}, {"reason", message.reason}});
}

void invite_declined(const App& app, const ServiceInviteDeclined& message) {
  const json& name = message.name;
  mod_send(app, {{"type", "invite_declined"}, {"name", name}});
  // The mod gets the name as the service sent it, whatever its type; the pages' title needs text,
  // so a name that is no string becomes "Your friend".
  auto who = name.is_string() ? bidi_isolate(shown_name(name.get_ref<const std::string&>())) : std::string("Your friend");
  app.emit("friends:notice", {{"title", fmt::format("{} can't join right now", who)}, {"body", "They declined your invite"}});
}

// Only "replaced" and "auth" give an outcome other than keep_reading. An error with another code
// is logged and the connection reads on.
MessageOutcome service_error(const ServiceError& message) {
  if (message.code == "replaced") return {MessageOutcome::How::replaced, {}};
  if (message.code == "auth") {
    const bool told = message.message.is_string();
    return {MessageOutcome::How::signed_out, told ? message.message.get<std::string>() : "Sign in again."};
  }
  log_line("friends", message.message.dump());
  return {};
}

// The message's record, handed to handle; a message that is no object is
// dropped, as one of no known type is.
template <class T, class Handle>
void with_record(const json& message, Handle&& handle) {
  if (auto read = peer_record<T>(message)) handle(*read);
}

}  // namespace

runtime::Task<MessageOutcome> handle_friends_message(Friends& friends, App app, json message) {
  const auto generation = friends.generation.load();
  co_return co_await handle_friends_message(friends, std::move(app), std::move(message), generation);
}

runtime::Task<MessageOutcome> handle_friends_message(Friends& friends, App app, json message,
                                                     std::uint64_t generation) {
  // Before the type is looked at: an answer of type "error" belongs to the request that waits for
  // it, and must not reach service_error, where the code "auth" would sign the player out.
  if (route_reply(friends, message)) co_return MessageOutcome{};
  const auto type = peer_record<PeerMessageType>(message);
  if (!type || !type->type.text) co_return MessageOutcome{};
  const std::string& kind = *type->type.text;
  if (kind == "packs") spawn_shared_packs_refresh(app);
  else if (kind == "error") {
    if (const auto error = peer_record<ServiceError>(message)) co_return service_error(*error);
  } else if (kind == "welcome" || kind == "friends") take_lists(friends, app, message, generation);
  else if (kind == "friend_presence") friend_presence(friends, app, message, generation);
  else if (kind == "textures") {
    // The mod learns only whose textures changed, while the pages get the whole message, even when
    // it cannot be read as ServiceTextures.
    with_record<ServiceTextures>(message, [&](const ServiceTextures& textures) {
      mod_send(app, {{"type", "textures_changed"}, {"uuid", textures.uuid}});
    });
    emit_friends_textures(app, message);
  } else if (kind == "invite")
    with_record<ServiceInvite>(message, [&](const ServiceInvite& read) { invite(friends, app, read, generation); });
  else if (kind == "invite_cancelled")
    with_record<ServiceInviteCancelled>(message,
                                        [&](const ServiceInviteCancelled& read) { invite_cancelled(friends, app, read); });
  else if (kind == "invite_declined")
    with_record<ServiceInviteDeclined>(message, [&](const ServiceInviteDeclined& read) { invite_declined(app, read); });
  else {
    // Types not matched above, unknown ones included, come here. The join messages share the
    // reading of requestId; a type that matches none of the branches below does nothing.
    const auto join = peer_record<ServiceJoinMessage>(message);
    if (!join) co_return MessageOutcome{};
    auto request_id = join->requestId.text;
    if (kind == "join_request") {
      with_record<ServiceJoinRequest>(
          message, [&](const ServiceJoinRequest& read) { join_request(friends, app, read, request_id); });
    } else if (kind == "join_accepted") {
      // Read without with_record, because its callback is a plain lambda and could not co_await
      // the join. The wait also holds back this message's outcome until join_accepted is done.
      if (auto read = peer_record<ServiceJoinAccepted>(message)) {
        auto relay = tunnel::relay_endpoint(app, message);
        // Made into a named task first and awaited after, for the compiler's sake, as in
        // accept_invite.
        auto accepting =
            join_accepted(friends, app, std::move(*read), std::move(relay), std::move(request_id), generation);
        co_await std::move(accepting);
      }
    } else if (kind == "join_answer") {
      with_record<ServiceJoinAnswer>(
          message, [&](const ServiceJoinAnswer& read) { join_answer(friends, app, read, request_id); });
    } else if (kind == "join_cancel") {
      with_record<ServiceJoinCancel>(
          message, [&](const ServiceJoinCancel& read) { join_cancel(friends, app, read, request_id); });
    } else if (kind == "session_ready") {
      with_record<ServiceSessionReady>(message, [&](const ServiceSessionReady& read) {
        session_ready(friends, app, read, tunnel::relay_endpoint(app, message), request_id, generation);
      });
    } else if (kind == "host_left") {
      with_record<ServiceHostLeft>(message, [&](const ServiceHostLeft& read) { host_left(friends, app, read); });
    }
  }
  co_return MessageOutcome{};
}

json presence_message(Friends& friends, const App& app) {
  auto game = players_game(friends, app);
  // Without a game the message has no pack, version or server fields at all; with one they are
  // present, and null where nothing is known.
  if (!game) return {{"type", "presence"}, {"state", "launcher"}};
  const auto mod_state = friends.mod_state.get();
  // set_running_game clears the mod's state at each start, so until the mod first reports, a
  // running game counts as "ingame" with a null server. A report that lacks a state text is read
  // as "ingame" too, but keeps its server.
  const auto reported = mod_state ? peer_record<ModStateReport>(*mod_state) : std::nullopt;
  const std::string state = reported ? reported->state.text.value_or("ingame") : "ingame";
  const json server = reported ? reported->server : json();
  const auto& profile = game->profile;
  return {{"type", "presence"},
          {"state", state},
          {"pack", profile.id},
          {"mc", profile.gameVersion},
          {"loader", profile.loader},
          {"packHash", game->packHash ? json(*game->packHash) : json()},
          {"server", server}};
}

void send_presence(Friends& friends, const App& app) { friends_send(friends, presence_message(friends, app)); }

}  // namespace launcher::friends
