#include "discord/presence_inputs.h"

#include "friends/friends.h"

namespace launcher::discord {
namespace {
// The signed-in player joins once the accounts state is in the tree; until
// then {player} stays empty.
std::optional<std::string> signed_in_player(const App&) { return std::nullopt; }
}  // namespace

PresenceInputs read_presence_inputs(const App& app, const server::Catalog& catalog) {
  PresenceInputs inputs;
  inputs.launcher = catalog.name;
  inputs.serverUrl = catalog.serverUrl;
  inputs.base = catalog.base;
  inputs.player = signed_in_player(app);
  auto& friends = app.state<friends::Friends>();
  inputs.game = friends.running_game.get();
  inputs.mod_state = friends.mod_state.get();
  inputs.joined_through_relay = friends.join_listener.with([](const auto& handle) { return handle.has_value(); });
  return inputs;
}

}  // namespace launcher::discord
