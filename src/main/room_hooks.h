// The calls each room makes into the rooms above it, wired here once: a
// room's state object is given its hooks when it is made and never changes
// them, and no room sets another's. Each hook looks its target's state up
// when called, so the order the states are registered in does not matter.
#pragma once

#include "auth/accounts.h"
#include "friends/friends.h"
#include "ipc/ipc.h"
#include "launch/launch_state.h"
#include "server/server_state.h"
#include "skins/skins.h"

namespace launcher::startup {

// A rejected backend token ends its account; requests carry the signed-in
// password account's token; a new update version in the catalog starts a check.
server::BackendHooks backend_hooks();

// Sign-in, restore and sign-out start and end the friends side.
auth::AccountHooks account_hooks();

// The friends side keeps the packs that friends share fresh, and empties
// them when it resets (sign-out, the end of a session).
friends::FriendsHooks friends_hooks();

// A skin change tells the game, which redraws the player.
skins::SkinHooks skin_hooks();

// The friends side follows the game the launch starts.
launch::LaunchHooks launch_hooks();

// The friends side handles what the companion mod says, and forgets it when it goes.
ipc::IpcHooks ipc_hooks();

}  // namespace launcher::startup
