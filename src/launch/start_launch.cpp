/*
 * Two steps make a launch: a claim through claim_for_launch, then a task that outlives the call.
 * begin_launch checks the session and the profile before it hands over to start_launch, while
 * cancelling and stopping only act on the shared LaunchState.
 */
#include "launch/start_launch.h"

#include "auth/sign_in.h"
#include "http/shared_client.h"
#include "launch/launch_state.h"
#include "launch/launch_task.h"
#include "packs/pack_profile.h"

namespace launcher::launch {

Result<void> start_launch(const App& app, std::shared_ptr<http::Client> client, packs::Playable playable,
                          std::optional<std::string> join_address) {
  // Claimed before the spawn, so a refusal returns here with no task started.
  TRY(claim_for_launch(app));
  // A launch ends by itself, a cancel included; only the program's end cuts
  // it short.
  runtime::spawn_until_shutdown(app.runtime().executor(),
                                launch_task(app, std::move(playable), std::move(client), std::move(join_address)));
  return {};
}

Result<void> begin_launch(const App& app, std::string profile_id) {
  // Checked first: a signed-out player with an unknown id gets "Not signed in".
  if (!auth::current_session(app)) return fail("Not signed in");
  auto playable = packs::find_playable(app, profile_id);
  if (!playable) return fail("Unknown profile");
  return start_launch(app, app.state<http::SharedClient>().client, std::move(*playable), std::nullopt);
}

Result<void> cancel_launch(const App& app) {
  app.state<LaunchState>().request_cancel();
  return {};
}

Result<bool> stop_game(const App& app) { return stop_running_game(app.state<LaunchState>()); }

}  // namespace launcher::launch
