// The running game as the friends side of the account signed in now sees
// it. A game belongs to the account that launched it: while it runs on
// after another account signed in, this account's friends never see it in
// that game, nothing of theirs reaches the companion mod inside it, and
// nothing the mod says leaves through this account.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "friends/friends.h"

namespace launcher::friends {

// The running game when the account signed in now launched it.
std::optional<RunningGame> players_game(const Friends& friends, const App& app);

// Whether the companion mod, if one is connected, speaks for this account: it
// runs in this account's game, or in a game still starting (a change of
// account ends a launch before its game runs).
bool mod_is_players(const Friends& friends, const App& app);

// ipc_send and ipc_connected for the friends side: false, and nothing is
// sent, while the mod runs in another account's game.
bool mod_send(const App& app, const nlohmann::json& message);
bool mod_connected(const App& app);

// Asks the game to save and quit, whichever account launched it: a game that
// must close for a join keeps its world either way. False when no mod took it.
bool ask_game_to_quit(const App& app);

}  // namespace launcher::friends
