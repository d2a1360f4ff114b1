/*
 * Acts on the companion mod's messages by their "type": reports about the game update the hosted
 * world, the presence and the in-world flag, while prompts, invites and notices go on to the
 * friends service, to tasks or to the pages. Messages that speak for an account are dropped unless
 * the mod runs in this player's own game. When the mod goes away, forget_mod undoes what its
 * reports had set.
 */
#include "friends/mod_messages.h"

#include <optional>

#include "friends/friends.h"
#include "friends/players_game.h"
#include "friends/friends_connection.h"
#include "friends/friends_events.h"
#include "friends/hosted_world.h"
#include "friends/friends_messages.h"
#include "friends/invites.h"
#include "friends/peer_records.h"
#include "records/json_fields.h"

namespace launcher::friends {
namespace {

using nlohmann::json;

// A missing or invalid port leaves the one known before in place.
void keep_lan_port(Friends& friends, const json& lan_port) {
  if (auto port = records::port_of(lan_port)) friends.lan_port.set(*port);
}

// Sets the in-world flag and tells the pages when it changed.
void set_in_world(Friends& friends, const App& app, bool in_world) {
  // Compares and sets in one access, so a repeated report of the same state sends the pages
  // nothing.
  bool changed = friends.friends_state.with([&](FriendsState& state) {
    return std::exchange(state.inWorld, in_world) != in_world;
  });
  if (changed) emit_friends_state(friends, app);
}

void state(Friends& friends, const App& app, const json& message) {
  const auto reported = peer_record<ModStateReport>(message);
  // Any other state, or none, counts as being out of a world.
  const bool in_world = reported && (reported->state.text == "hosting" || reported->state.text == "singleplayer");
  // Stored before send_presence, which tells the service of the mod's last report.
  friends.mod_state.set(message);
  if (!in_world) close_hosted_world(friends);
  send_presence(friends, app);
  // The game may belong to another account: its report is kept, but the pages don't see this
  // player as in a world.
  set_in_world(friends, app, in_world && mod_is_players(friends, app));
}

void answered_in_game(const App& app, const std::string& invite_id) {
  app.emit("friends:invite-cancelled", {{"inviteId", invite_id}, {"reason", "answered"}});
}

}  // namespace

void handle_mod_message(const App& app, const json& message) {
  const auto type = peer_record<PeerMessageType>(message);
  if (!type || !type->type.text) return;
  const std::string& kind = *type->type.text;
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
    if (const auto notice = peer_record<ModNotice>(message))
      app.emit("friends:notice", {{"body", notice->body}, {"title", notice->title}});
  } else if (kind == "invite") {
    if (const auto invite = peer_record<ModInvite>(message)) {
      // Kept before the invite goes out: when the friend joins, share_world fails without a port.
      keep_lan_port(friends, invite->lanPort);
      spawn_invite_friend(app, invite->uuid.text);
    }
  } else if (kind == "world_closed") {
    close_hosted_world(friends);
    send_presence(friends, app);
  } else if (kind == "prompt_result") {
    const auto result = peer_record<ModPromptResult>(message);
    if (!result) return;
    // Anything but a JSON true is a refusal, and the service gets a plain true or false whatever
    // the mod sent; requestId and gamemode pass on as they came.
    const bool accept = result->accept == true;
    if (accept) keep_lan_port(friends, result->lanPort);
    friends_send(friends, {{"type", "join_answer"},
                           {"requestId", result->requestId},
                           {"accept", accept},
                           {"gamemode", result->gamemode}});
  } else if (kind == "invite_accept" || kind == "invite_decline") {
    const auto answer = peer_record<ModInviteAnswer>(message);
    if (!answer) return;
    const std::string& invite_id = answer->inviteId.text;
    // Either answer settles the invite, so the pages drop theirs before it is carried out.
    answered_in_game(app, invite_id);
    if (kind == "invite_accept") spawn_accept_invite(app, invite_id);
    else decline_invite(friends, app, invite_id);
  }
}

void forget_mod(const App& app) {
  auto& friends = app.state<Friends>();
  friends.mod_requests.reset();
  // Cleared before send_presence, so that the service isn't told the gone mod's last state.
  friends.mod_state.set(std::nullopt);
  close_hosted_world(friends);
  send_presence(friends, app);
  set_in_world(friends, app, false);
}

}  // namespace launcher::friends
