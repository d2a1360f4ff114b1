#include "friends/friends_lifecycle.h"

#include "auth/accounts.h"
#include "launch/installed_profiles.h"
#include "launch/launch_state.h"
#include "server/catalog_records.h"
#include "tunnel/hosted_world.h"

#include "friends/friends_connection.h"
#include "friends/friends_events.h"
#include "friends/friends_messages.h"
#include "friends/invites.h"

namespace launcher::friends {
namespace {

// The presence follows the game: what the player plays, and that it ended.
void set_running_game(const App& app, const server::Profile* profile) {
  auto* friends = app.try_state<Friends>();
  if (!friends) return;
  if (profile) {
    RunningGame game{*profile, std::nullopt, launch::unix_seconds_now()};
    if (const auto* hash = server::find_extra(*profile, "packHash"); hash && hash->is_string())
      game.packHash = hash->get<std::string>();
    friends->running_game.set(std::move(game));
    friends->mod_state.set(std::nullopt);
  } else {
    friends->running_game.set(std::nullopt);
    friends->mod_state.set(std::nullopt);
    if (auto listener = friends->join_listener.take()) listener->abort();
    // A world the game shared through the relay ends with the game.
    tunnel::close_hosted_world(*friends);
  }
  send_presence(*friends);
}

}  // namespace

void start_friends(Friends& friends, const App& app) {
  if (friends.started.exchange(true)) return;
  const auto generation = friends.generation.load();
  // Spawned under the slot's lock, so that a reset that comes meanwhile finds
  // the new handle and stops the task. An older handle belongs to a task that
  // has already ended: it is let go, not stopped.
  friends.connection_task.with([&](std::optional<runtime::AbortHandle>& task) {
    task = runtime::spawn(app.runtime().executor(), [app, generation] { return friends_connection(app, generation); });
  });
}

void reset_friends(Friends& friends, const App& app) {
  // First of all: whatever the old connection still writes from now on is dropped.
  ++friends.generation;
  if (friends.options.clear_shared_packs) friends.options.clear_shared_packs(app);
  friends.started.store(false);
  if (auto task = friends.connection_task.take()) task->abort();
  friends.send_queue.set(nullptr);
  friends.friends_state.set(FriendsState{});
  friends.pending_join.set(std::nullopt);
  // An invitation was made to this account; the next one must not find it.
  friends.invites.set({});
  if (auto tunnel = friends.host_tunnel.take()) tunnel->abort();
  friends.mod_requests.reset();
  // The join tunnel and the LAN port stay: they belong to the running game,
  // which a sign-out leaves alone. A player in a friend's world stays there
  // until the game ends (the tunnel needs no account), and a world open to
  // LAN is still open for the next account to share.
  // At once: the account's friends leave the drawer with it, never later.
  emit_friends_state_now(friends, app);
}

void link_accounts(const App& app) {
  auto& accounts = app.state<auth::Accounts>();
  auto hooks = accounts.hooks();
  hooks.start_friends = [](const App& app) { start_friends(app.state<Friends>(), app); };
  hooks.reset_friends = [](const App& app) { reset_friends(app.state<Friends>(), app); };
  accounts.set_hooks(std::move(hooks));
}

void link_launches(const App& app) {
  auto& launch = app.state<launch::LaunchState>();
  auto hooks = launch.hooks();
  hooks.running_game = set_running_game;
  launch.set_hooks(std::move(hooks));
}

}  // namespace launcher::friends
