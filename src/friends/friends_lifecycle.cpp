#include "friends/friends_lifecycle.h"

#include "launch/installed_profiles.h"
#include "server/catalog_records.h"

#include "friends/friends_connection.h"
#include "friends/friends_events.h"
#include "friends/hosted_world.h"
#include "friends/friends_messages.h"
#include "friends/invites.h"

namespace launcher::friends {

void set_running_game(const App& app, const server::Profile* profile, const auth::Session* account) {
  auto* friends = app.try_state<Friends>();
  if (!friends) return;
  if (profile) {
    RunningGame game{*profile, std::nullopt, launch::unix_seconds_now(),
                     account ? std::optional(*account) : std::nullopt};
    if (const auto* hash = server::find_extra(*profile, "packHash"); hash && hash->is_string())
      game.packHash = hash->get<std::string>();
    friends->running_game.set(std::move(game));
    friends->mod_state.set(std::nullopt);
  } else {
    const bool was_running = friends->running_game.take().has_value();
    friends->mod_state.set(std::nullopt);
    if (auto listener = friends->join_listener.take()) listener->abort();
    // A world the game shared through the relay ends with the game.
    close_hosted_world(*friends);
    if (!was_running) return;
  }
  send_presence(*friends, app);
}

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
  if (friends.hooks.clear_shared_packs) friends.hooks.clear_shared_packs(app);
  friends.started.store(false);
  if (auto task = friends.connection_task.take()) task->abort();
  friends.send_queue.set(nullptr);
  friends.friends_state.set(FriendsState{});
  friends.pending_join.set(std::nullopt);
  // An invitation was made to this account; the next one must not find it.
  friends.invites.set({});
  // The relay let this account in on either side: its shared world and the
  // way into a friend's world end with it.
  if (auto tunnel = friends.host_tunnel.take()) tunnel->abort();
  if (auto listener = friends.join_listener.take()) listener->abort();
  friends.mod_requests.reset();
  // The LAN port stays: a world open to LAN belongs to the running game,
  // which a sign-out leaves alone.
  // At once: the account's friends leave the drawer with it, never later.
  emit_friends_state_now(friends, app);
}

}  // namespace launcher::friends
