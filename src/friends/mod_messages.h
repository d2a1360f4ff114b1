// What the launcher does with each message of the companion mod, and what it
// forgets when the mod goes away: the friends side of the mod's channel.
#pragma once

#include <nlohmann/json.hpp>

#include "core/app.h"

namespace launcher::friends {

// One message of the mod, handled completely before the next line is read;
// tasks it starts run on their own.
void handle_mod_message(const App& app, const nlohmann::json& message);

// The mod is gone and no other took its place: its state, the hosted world
// and the in-world flag go, and the friends service learns the new presence.
void forget_mod(const App& app);

}  // namespace launcher::friends
