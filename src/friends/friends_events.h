// The friends snapshot the pages see and the friends:* events that tell them
// what happens.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "friends/friends.h"
#include "friends/message_reading.h"

namespace launcher::friends {

// A copy taken under the lists' lock.
FriendsState friends_snapshot(const Friends& friends);

// friends:state, then the companion mod's list of friends when what the mod
// sees of it changed. Each carries the whole lists, so a burst of changes is
// told at a bounded rate (see FriendsTimings::state_interval): at once after
// quiet, else once at the end of the interval with the state as it is then.
void emit_friends_state(Friends& friends, const App& app);
// The same at once, whatever the interval, for a change the player must not
// see late (the friends side ending with a sign-out).
void emit_friends_state_now(Friends& friends, const App& app);

// The "friends" message to the companion mod: each friend's uuid, name,
// state and the catalog name of the pack they play. Sent whether or not
// that mod has the same list already (it asked for it).
void send_friends_to_mod(Friends& friends, const App& app);

// friends:join with requestId and phase, then every entry of extra when it is an object.
void emit_join_event(const App& app, const std::string& request_id, const std::string& phase,
                     const nlohmann::json& extra);
void join_failed(const App& app, const std::string& request_id, const std::string& message);

// friends:textures with the service's message unchanged.
void emit_friends_textures(const App& app, const nlohmann::json& message);

}  // namespace launcher::friends
