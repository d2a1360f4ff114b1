#include "friends/join_request.h"

#include "core/main_window.h"
#include "friends/friends_connection.h"
#include "ipc/ipc.h"
#include "launch/launch_state.h"

namespace launcher::friends {
namespace {

using nlohmann::json;

// Asks the game to save and quit, then stops it; true once nothing runs.
runtime::Task<bool> close_running_game(App app, launch::LaunchState& launch, runtime::Duration poll) {
  // A launch still being prepared stops at its next checkpoint.
  launch.cancel_flag()->store(true);
  bool asked = ipc::ipc_send(app, {{"type", "quit"}});
  if (asked) {
    for (int check = 0; check < kQuitChecks; ++check) {
      if (!launch.busy()) co_return true;
      co_await runtime::sleep_for(poll);
    }
  }
  launch::stop_running_game(launch);
  for (int check = 0; check < kStopChecks; ++check) {
    if (!launch.busy()) co_return true;
    co_await runtime::sleep_for(poll);
  }
  co_return false;
}

void bring_window_back(const App& app) {
  if (auto* window = main_window(app)) {
    window->unminimize();
    window->show();
    window->set_focus();
  }
}

json pack_hash_of(const server::Profile& profile) {
  auto it = profile.extra.find("packHash");
  return it == profile.extra.end() ? json() : it->second;
}

}  // namespace

runtime::Task<Result<json>> request_join(Friends& friends, App app, std::string uuid, server::Profile profile,
                                         std::optional<std::string> invite) {
  if (friends.pending_join.get()) co_return fail("You're already waiting to join someone");

  auto game = friends.running_game.get();
  const bool mod_connected = ipc::ipc_connected(app);
  const bool same_pack = game && game->profile.id == profile.id && mod_connected;
  auto& launch = app.state<launch::LaunchState>();
  if (launch.busy() && !same_pack) {
    app.emit("friends:switching",
             {{"from", game ? game->profile.name : std::string("Minecraft")}, {"saved", mod_connected}, {"to", profile.name}});
    if (launch.busy()) {
      bool closed = co_await close_running_game(app, launch, friends.options.timings.quit_poll);
      if (!closed) co_return fail("Minecraft didn't close. Close it yourself, then try again.");
    }
    bring_window_back(app);
  }

  json request = {{"type", "join_request"},
                  {"to", uuid},
                  {"packHash", pack_hash_of(profile)},
                  {"invite", invite ? json(*invite) : json()}};
  auto answer = co_await friends_request(friends, std::move(request));
  if (!answer) co_return fail(answer.error());
  std::string request_id;
  if (answer->is_object())
    if (auto it = answer->find("requestId"); it != answer->end() && it->is_string()) request_id = it->get<std::string>();
  friends.pending_join.set(PendingJoin{request_id, profile.id});
  co_return std::move(*answer);
}

std::optional<PendingJoin> take_pending_join(Friends& friends, const std::string& request_id) {
  return friends.pending_join.with([&](std::optional<PendingJoin>& pending) -> std::optional<PendingJoin> {
    if (!pending || pending->requestId != request_id) return std::nullopt;
    return std::exchange(pending, std::nullopt);
  });
}

}  // namespace launcher::friends
