#include "friends/friends_messages.h"

#include <fmt/format.h>

#include "core/bidi_isolate.h"
#include "core/log_line.h"
#include "core/main_window.h"
#include "friends/friends_connection.h"
#include "friends/players_game.h"
#include "friends/friends_events.h"
#include "friends/invites.h"
#include "friends/join_messages.h"
#include "friends/message_reading.h"
#include "records/json_fields.h"
#include "server/catalog_refresh.h"
#include "server/server_state.h"

namespace launcher::friends {
namespace {

using nlohmann::json;
using records::array_of;
using records::optional_text_of;
using records::text_of;
using records::value_of;

// Hands an answer to the request that waits for it; false when nobody does.
bool route_reply(Friends& friends, const json& message) {
  auto id = reply_id(message);
  if (!id) return false;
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
  bool taken = write_in_generation(friends, generation, friends.friends_state, [&](FriendsState& state) {
    state.connected = true;
    replace_lists(state, message);
  });
  if (!taken) return;
  emit_friends_state(friends, app);
  spawn_shared_packs_refresh(app);
}

// Only a change is told: each friends:state carries the whole lists, so a
// presence that changes nothing (a uuid not on the list, a state the friend
// has already) would cost the pages and the mod the lists for nothing.
void friend_presence(Friends& friends, const App& app, const json& message, std::uint64_t generation) {
  bool changed = false;
  write_in_generation(friends, generation, friends.friends_state,
                      [&](FriendsState& state) { changed = set_friend_presence(state, message); });
  if (changed) emit_friends_state(friends, app);
}

void invite(Friends& friends, const App& app, const json& message, std::uint64_t generation) {
  auto invite_id = text_of(message, "inviteId");
  Invite stored{text_of(message, "from"), text_of(message, "fromName"), optional_text_of(message, "pack")};
  // An invitation to an account that has signed out meanwhile is not shown.
  if (!write_in_generation(friends, generation, friends.invites,
                           [&](auto& invites) { keep_invite(invites, invite_id, stored); }))
    return;

  auto catalog = server::cached_catalog(app.state<server::Server>(), app);
  const server::Profile* known = nullptr;
  if (stored.pack)
    for (const auto& profile : catalog->profiles)
      if (profile.id == *stored.pack) {
        known = &profile;
        break;
      }
  auto pack_name = known ? known->name : std::string();

  auto game = players_game(friends, app);
  std::optional<std::string> switch_from;
  if (game && (!stored.pack || game->profile.id != *stored.pack)) switch_from = game->profile.name;

  bool in_game = mod_send(app, {{"type", "invited"},
                                     {"inviteId", invite_id},
                                     {"from", stored.from},
                                     {"name", stored.fromName},
                                     {"packName", pack_name},
                                     {"timeout", value_of(message, "expiresIn")},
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

void invite_cancelled(Friends& friends, const App& app, const json& message) {
  auto invite_id = text_of(message, "inviteId");
  auto removed = friends.invites.with([&](auto& invites) -> std::optional<Invite> {
    auto it = invites.find(invite_id);
    if (it == invites.end()) return std::nullopt;
    auto invite = std::move(it->second);
    invites.erase(it);
    return invite;
  });
  if (!removed) return;
  mod_send(app, {{"type", "invite_cancelled"}, {"inviteId", invite_id}});
  app.emit("friends:invite-cancelled",
           {{"inviteId", invite_id}, {"fromName", removed->fromName}, {"reason", value_of(message, "reason")}});
}

void invite_declined(const App& app, const json& message) {
  const auto& name = value_of(message, "name");
  mod_send(app, {{"type", "invite_declined"}, {"name", name}});
  auto who = name.is_string() ? bidi_isolate(name.get_ref<const std::string&>()) : std::string("Your friend");
  app.emit("friends:notice", {{"title", fmt::format("{} can't join right now", who)}, {"body", "They declined your invite"}});
}

MessageOutcome service_error(const json& message) {
  const auto& code = value_of(message, "code");
  if (code == "replaced") return {MessageOutcome::How::replaced, {}};
  if (code == "auth") {
    auto text = optional_text_of(message, "message");
    return {MessageOutcome::How::signed_out, text.value_or("Sign in again.")};
  }
  log_line("friends", value_of(message, "message").dump());
  return {};
}

}  // namespace

runtime::Task<MessageOutcome> handle_friends_message(Friends& friends, App app, json message) {
  const auto generation = friends.generation.load();
  co_return co_await handle_friends_message(friends, std::move(app), std::move(message), generation);
}

runtime::Task<MessageOutcome> handle_friends_message(Friends& friends, App app, json message,
                                                     std::uint64_t generation) {
  if (route_reply(friends, message)) co_return MessageOutcome{};
  const auto& type = value_of(message, "type");
  if (!type.is_string()) co_return MessageOutcome{};
  const auto& kind = type.get_ref<const std::string&>();
  if (kind == "packs") spawn_shared_packs_refresh(app);
  else if (kind == "error") co_return service_error(message);
  else if (kind == "welcome" || kind == "friends") take_lists(friends, app, message, generation);
  else if (kind == "friend_presence") friend_presence(friends, app, message, generation);
  else if (kind == "textures") {
    mod_send(app, {{"type", "textures_changed"}, {"uuid", value_of(message, "uuid")}});
    emit_friends_textures(app, message);
  } else if (kind == "invite") invite(friends, app, message, generation);
  else if (kind == "invite_cancelled") invite_cancelled(friends, app, message);
  else if (kind == "invite_declined") invite_declined(app, message);
  else {
    auto request_id = text_of(message, "requestId");
    if (kind == "join_request") join_request(friends, app, message, request_id);
    else if (kind == "join_accepted") co_await join_accepted(friends, app, message, std::move(request_id), generation);
    else if (kind == "join_answer") join_answer(friends, app, message, request_id);
    else if (kind == "join_cancel") join_cancel(friends, app, message, request_id);
    else if (kind == "session_ready") session_ready(friends, app, message, request_id, generation);
    else if (kind == "host_left") host_left(friends, app, message);
  }
  co_return MessageOutcome{};
}

json presence_message(Friends& friends, const App& app) {
  auto game = players_game(friends, app);
  if (!game) return {{"type", "presence"}, {"state", "launcher"}};
  auto mod_state = friends.mod_state.get();
  const auto reported = mod_state.value_or(nullptr);
  auto state = optional_text_of(reported, "state").value_or("ingame");
  const auto& server = value_of(reported, "server");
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
