#include "friends/friends_commands.h"

#include "friends/friends_connection.h"
#include "friends/players_game.h"
#include "friends/friends_events.h"
#include "friends/invites.h"
#include "friends/join_request.h"
#include "packs/pack_profile.h"

namespace launcher::friends {

Result<commands::JsonText> friends_state(const App& app) {
  return commands::JsonText{friends_state_json(friends_snapshot(app.state<Friends>()))};
}

Result<nlohmann::json> friend_invite(const App& app, std::string uuid) {
  if (!friends_snapshot(app.state<Friends>()).inWorld) return fail("Open a singleplayer world in your game first");
  if (!mod_send(app, {{"type", "invite_request"}, {"uuid", uuid}}))
    return fail("Your game isn't running with the friend-join mod");
  return nullptr;
}

runtime::Task<Result<nlohmann::json>> friend_join(App app, std::string uuid, std::string profile_id) {
  auto profile = packs::find_profile(app, profile_id);
  if (!profile) co_return fail("That modpack isn't available");
  server::Profile target = std::move(*profile);
  std::optional<std::string> no_invite;
  co_return co_await request_join(app.state<Friends>(), app, std::move(uuid), std::move(target), std::move(no_invite));
}

Result<nlohmann::json> friend_join_cancel(const App& app) {
  auto& friends = app.state<Friends>();
  // The cancel is queued under the pending join's lock (the connection's own
  // lock comes second), so a join that starts meanwhile waits for it.
  // A join whose request is still on its way has no id to cancel yet: it
  // withdraws its request itself when the answer finds the slot given up.
  friends.pending_join.with([&](std::optional<PendingJoin>& pending) {
    auto taken = std::exchange(pending, std::nullopt);
    if (taken && !taken->requestId.empty())
      friends_send(friends, {{"reason", "cancelled"}, {"requestId", taken->requestId}, {"type", "join_cancel"}});
  });
  return nullptr;
}

runtime::Task<Result<nlohmann::json>> invite_accept(App app, std::string invite_id) {
  co_return co_await accept_invite(app.state<Friends>(), app, std::move(invite_id));
}

Result<nlohmann::json> invite_decline(const App& app, std::string invite_id) {
  decline_invite(app.state<Friends>(), app, invite_id);
  return nullptr;
}

}  // namespace launcher::friends
