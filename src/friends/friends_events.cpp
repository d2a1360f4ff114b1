#include "friends/friends_events.h"

#include "ipc/ipc.h"
#include "records/json_fields.h"
#include "server/catalog_refresh.h"
#include "server/server_state.h"

namespace launcher::friends {
namespace {

using records::value_of;

std::string catalog_pack_name(const server::Catalog& catalog, const nlohmann::json& pack) {
  if (!pack.is_string()) return "";
  for (const auto& profile : catalog.profiles)
    if (profile.id == pack.get_ref<const std::string&>()) return profile.name;
  return "";
}

}  // namespace

FriendsState friends_snapshot(const Friends& friends) { return friends.friends_state.get(); }

void emit_friends_state(Friends& friends, const App& app) {
  // Sent as written: read back into a JSON value, its keys would be re-sorted.
  app.emit_text("friends:state", friends_state_json(friends_snapshot(friends)));
  send_friends_to_mod(friends, app);
}

void send_friends_to_mod(Friends& friends, const App& app) {
  auto catalog = server::cached_catalog(app.state<server::Server>(), app);
  auto state = friends_snapshot(friends);
  auto list = nlohmann::json::array();
  for (const auto& friend_ : state.friends) {
    const auto& presence = value_of(friend_, "presence");
    list.push_back({{"uuid", value_of(friend_, "uuid")},
                    {"username", value_of(friend_, "username")},
                    {"state", value_of(presence, "state")},
                    {"packName", catalog_pack_name(*catalog, value_of(presence, "pack"))}});
  }
  ipc::ipc_send(app, {{"type", "friends"}, {"friends", std::move(list)}});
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
