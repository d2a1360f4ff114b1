/*
 * Builds the callback tables that let one subsystem call another, for Core to hand over as it
 * registers states and opens the ipc channel. Functions whose signatures fit are passed directly;
 * the lambdas adapt the others, and capture nothing because the App arrives with each call.
 */
#include "main/room_hooks.h"

#include "auth/sign_in.h"
#include "friends/friends.h"
#include "friends/friends_lifecycle.h"
#include "friends/mod_messages.h"
#include "packs/packs_state.h"
#include "updater/update_check.h"

namespace launcher::startup {

server::BackendHooks backend_hooks() {
  return {
      .end_account = [](const App& app, std::uint64_t generation,
                        const std::string& message) { (void)auth::end_account(app, generation, message); },
      .session_token = [](const App& app) { return auth::session_token(app.state<auth::Accounts>()); },
      .start_update_check = updater::start_update_check,
  };
}

// Core registers the accounts before the friends; that works because friends::Friends is fetched
// when a hook runs, not here.
auth::AccountHooks account_hooks() {
  return {
      .start_friends = [](const App& app) { friends::start_friends(app.state<friends::Friends>(), app); },
      .reset_friends = [](const App& app) { friends::reset_friends(app.state<friends::Friends>(), app); },
  };
}

friends::FriendsHooks friends_hooks() {
  return {.clear_shared_packs = packs::reset_shared_packs, .refresh_shared_packs = packs::request_shared_packs_refresh};
}

skins::SkinHooks skin_hooks() {
  return {.ipc_send = [](const App& app, const nlohmann::json& message) { ipc::ipc_send(app, message); }};
}

launch::LaunchHooks launch_hooks() { return {.running_game = friends::set_running_game}; }

// Passed to open_ipc in Core::setup(), after the constructor has registered the friends.
ipc::IpcHooks ipc_hooks() { return {.message = friends::handle_mod_message, .gone = friends::forget_mod}; }

}  // namespace launcher::startup
