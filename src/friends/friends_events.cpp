#include "friends/friends_events.h"

#include "friends/peer_records.h"
#include "friends/players_game.h"
#include "ipc/ipc.h"
#include "server/catalog_refresh.h"
#include "server/server_state.h"

namespace launcher::friends {
namespace {

std::string catalog_pack_name(const server::Catalog& catalog, const nlohmann::json& pack) {
  if (!pack.is_string()) return "";
  for (const auto& profile : catalog.profiles)
    if (profile.id == pack.get_ref<const std::string&>()) return profile.name;
  return "";
}

nlohmann::json mod_list(const App& app, const FriendsState& state) {
  auto catalog = server::cached_catalog(app.state<server::Server>(), app);
  auto list = nlohmann::json::array();
  for (const auto& entry : state.friends) {
    const auto friend_ = peer_record<ServiceFriend>(entry).value_or(ServiceFriend{});
    const auto presence =
        peer_record<ServicePresence>(friend_.presence.value.value_or(nullptr)).value_or(ServicePresence{});
    list.push_back({{"uuid", friend_.uuid},
                    {"username", friend_.username},
                    {"state", presence.state},
                    {"packName", catalog_pack_name(*catalog, presence.pack)}});
  }
  return list;
}

// Sent under the list's lock, so that what is kept is what the mod was sent
// last. A list for a change (read before the lock) may be overtaken by one
// the mod asked for, read under it; a change after its reading is sent again
// by the throttle, so the mod still ends with the last state. With no known
// state the list is read under the lock, for the same reason.
void send_mod_list(Friends& friends, const App& app, const FriendsState* known, bool even_unchanged) {
  auto* ipc = app.try_state<ipc::Ipc>();
  if (!ipc || !mod_is_players(friends, app)) return;
  friends.mod_friends_list.with([&](ModFriendsList& sent) {
    auto connection = ipc->connection.get();
    if (!connection) return;
    auto list = known ? mod_list(app, *known) : mod_list(app, friends_snapshot(friends));
    if (!even_unchanged && sent.connection.lock() == connection && sent.friends == list) return;
    // Kept before it is known whether the mod took it: a connection that did
    // not is ended, and the next one is a connection of its own.
    sent.connection = connection;
    sent.friends = list;
    mod_send(app, {{"type", "friends"}, {"friends", std::move(list)}});
  });
}

void send_state(Friends& friends, const App& app) {
  auto state = friends_snapshot(friends);
  // Sent as written: read back into a JSON value, its keys would be re-sorted.
  app.emit_text("friends:state", friends_state_json(state));
  send_mod_list(friends, app, &state, false);
}

}  // namespace

FriendsState friends_snapshot(const Friends& friends) { return friends.friends_state.get(); }

void emit_friends_state(Friends& friends, const App& app) {
  friends.state_sends.request(app.runtime().executor(), [&friends, app] { send_state(friends, app); });
}

void emit_friends_state_now(Friends& friends, const App& app) {
  friends.state_sends.send_now([&] { send_state(friends, app); });
}

void send_friends_to_mod(Friends& friends, const App& app) {
  send_mod_list(friends, app, nullptr, true);
}

void emit_join_event(const App& app, const std::string& request_id, const std::string& phase,
                     const nlohmann::json& extra) {
  nlohmann::json payload = {{"requestId", request_id}, {"phase", phase}};
  if (extra.is_object())
    for (const auto& [key, value] : extra.items()) payload[key] = value;
  app.emit("friends:join", payload);
}

void join_failed(const App& app, const std::string& request_id, const std::string& message) {
  emit_join_event(app, request_id, "failed", {{"message", message}});
}

void emit_friends_textures(const App& app, const nlohmann::json& message) { app.emit("friends:textures", message); }

}  // namespace launcher::friends
