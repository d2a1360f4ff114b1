#include "discord/presence_inputs.h"

#include "auth/accounts.h"
#include "auth/sign_in.h"
#include "friends/friends.h"

namespace launcher::discord {

PresenceInputs read_presence_inputs(const App& app, const server::Catalog& catalog) {
  PresenceInputs inputs;
  inputs.launcher = catalog.name;
  inputs.serverUrl = catalog.serverUrl;
  inputs.base = catalog.base;
  // An App wired without the accounts side has nobody signed in: the presence
  // needs no account to show the launcher and the game.
  if (app.try_state<auth::Accounts>())
    if (auto session = auth::current_session(app)) inputs.player = session->username;
  auto& friends = app.state<friends::Friends>();
  inputs.game = friends.running_game.get();
  inputs.mod_state = friends.mod_state.get();
  inputs.joined_through_relay = friends.join_listener.with([](const auto& handle) { return handle.has_value(); });
  return inputs;
}

}  // namespace launcher::discord
