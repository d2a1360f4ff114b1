#include "friends/mod_messages.h"

#include <optional>

#include "friends/friends.h"
#include "friends/players_game.h"
#include "friends/friends_connection.h"
#include "friends/friends_events.h"
#include "friends/hosted_world.h"
#include "friends/friends_messages.h"
#include "friends/invites.h"
#include "records/json_fields.h"

namespace launcher::friends {
namespace {

using nlohmann::json;
using records::text_of;
using records::value_of;

void keep_lan_port(Friends& friends, const json& message) {
  if (auto port = records::port_of(value_of(message, "lanPort"))) friends.lan_port.set(*port);
}

// Sets the in-world flag and tells the pages when it changed.
void set_in_world(Friends& friends, const App& app, bool in_world) {
  bool changed = friends.friends_state.with([&](FriendsState& state) {
    return std::exchange(state.inWorld, in_world) != in_world;
  });
  if (changed) emit_friends_state(friends, app);
}

void state(Friends& friends, const App& app, const json& message) {
  const auto& reported = value_of(message, "state");
  bool in_world = reported == "hosting" || reported == "singleplayer";
  friends.mod_state.set(message);
  if (!in_world) close_hosted_world(friends);
  send_presence(friends, app);
  set_in_world(friends, app, in_world && mod_is_players(friends, app));
}

void answered_in_game(const App& app, const std::string& invite_id) {
  app.emit("friends:invite-cancelled", {{"inviteId", invite_id}, {"reason", "answered"}});
}

}  // namespace

void handle_mod_message(const App& app, const json& message) {
  if (!message.is_object()) return;
  const auto& type = value_of(message, "type");
  if (!type.is_string()) return;
  const auto& kind = type.get_ref<const std::string&>();
  auto& friends = app.state<Friends>();
  // What the game itself is doing stays the game's; the rest speaks for an
  // account, and a mod in a game of another account does not speak for this one.
  const bool about_the_game = kind == "state" || kind == "world_closed";
  if (!about_the_game && !mod_is_players(friends, app)) return;

  if (kind == "hello") {
    send_friends_to_mod(friends, app);
  } else if (kind == "state") {
    state(friends, app, message);
  } else if (kind == "notice") {
    app.emit("friends:notice", {{"body", value_of(message, "body")}, {"title", value_of(message, "title")}});
  } else if (kind == "invite") {
    keep_lan_port(friends, message);
    spawn_invite_friend(app, text_of(message, "uuid"));
  } else if (kind == "world_closed") {
    close_hosted_world(friends);
    send_presence(friends, app);
  } else if (kind == "prompt_result") {
    bool accept = value_of(message, "accept") == true;
    if (accept) keep_lan_port(friends, message);
    friends_send(friends, {{"type", "join_answer"},
                           {"requestId", value_of(message, "requestId")},
                           {"accept", accept},
                           {"gamemode", value_of(message, "gamemode")}});
  } else if (kind == "invite_accept") {
    auto invite_id = text_of(message, "inviteId");
    answered_in_game(app, invite_id);
    spawn_accept_invite(app, invite_id);
  } else if (kind == "invite_decline") {
    auto invite_id = text_of(message, "inviteId");
    answered_in_game(app, invite_id);
    decline_invite(friends, app, invite_id);
  }
}

void forget_mod(const App& app) {
  auto& friends = app.state<Friends>();
  friends.mod_requests.reset();
  friends.mod_state.set(std::nullopt);
  close_hosted_world(friends);
  send_presence(friends, app);
  set_in_world(friends, app, false);
}

}  // namespace launcher::friends
