// Accepting a launch and controlling it: the launch_profile, cancel_launch
// and stop_game commands, and start_launch, which the friends join flow uses
// too.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/result.h"
#include "http/client.h"
#include "packs/pack_profile.h"

namespace launcher::launch {

// Claims the one launch slot and starts the launch task; answers at once.
// Refuses while a launch runs or the game folder moves.
Result<void> start_launch(const App& app, std::shared_ptr<http::Client> client, packs::Playable playable,
                          std::optional<std::string> join_address);

// Command launch_profile: needs a signed-in player ("Not signed in") and a
// profile of the catalog or the packs ("Unknown profile").
Result<void> begin_launch(const App& app, std::string profile_id);

// Command cancel_launch: asks the launch being prepared to stop.
Result<void> cancel_launch(const App& app);

// Command stop_game: whether a running game was told to stop.
Result<bool> stop_game(const App& app);

}  // namespace launcher::launch
