// What the launcher does with each message of the companion mod, and what it
// forgets when the mod goes away.
#pragma once

#include <nlohmann/json.hpp>

#include "core/app.h"

namespace launcher::ipc {

// One message of an authenticated connection, handled completely before the
// next line is read; tasks it starts run on their own.
void handle_mod_message(const App& app, const nlohmann::json& message);

// The mod is gone and no other took its place: its state, the hosted world
// and the in-world flag go, and the friends service learns the new presence.
void forget_mod(const App& app);

}  // namespace launcher::ipc
