#include "friends/join_request.h"

#include "core/main_window.h"
#include "friends/friends_connection.h"
#include "ipc/ipc.h"
#include "launch/launch_state.h"
#include "records/json_fields.h"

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

// The join slot held by one request_join; given back when the join fails,
// however it fails (an abort included), unless it was kept.
class JoinClaim {
 public:
  JoinClaim(Friends& friends, std::uint64_t claim) : friends_(friends), claim_(claim) {}
  JoinClaim(const JoinClaim&) = delete;
  JoinClaim& operator=(const JoinClaim&) = delete;
  ~JoinClaim() {
    if (kept_) return;
    friends_.pending_join.with([&](std::optional<PendingJoin>& pending) {
      if (pending && pending->claim == claim_) pending.reset();
    });
  }

  // Puts the service's request id into the slot; false when the slot was
  // given up meanwhile (a cancel or a sign-out), and the join is not kept.
  bool keep(const std::string& request_id) {
    kept_ = friends_.pending_join.with([&](std::optional<PendingJoin>& pending) {
      if (!pending || pending->claim != claim_) return false;
      pending->requestId = request_id;
      return true;
    });
    return kept_;
  }

 private:
  Friends& friends_;
  const std::uint64_t claim_;
  bool kept_ = false;
};

// Claims the join slot at once, so that a second join started while this one
// waits finds it taken.
std::optional<std::uint64_t> claim_join(Friends& friends, const std::string& profile_id) {
  const auto claim = ++friends.next_request_id;
  bool claimed = friends.pending_join.with([&](std::optional<PendingJoin>& pending) {
    if (pending) return false;
    pending = PendingJoin{{}, profile_id, claim};
    return true;
  });
  if (!claimed) return std::nullopt;
  return claim;
}

}  // namespace

runtime::Task<Result<json>> request_join(Friends& friends, App app, std::string uuid, server::Profile profile,
                                         std::optional<std::string> invite) {
  auto claimed = claim_join(friends, profile.id);
  if (!claimed) co_return fail("You're already waiting to join someone");
  JoinClaim claim(friends, *claimed);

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
  auto request_id = records::text_of(*answer, "requestId");
  // Cancelled while the request was on its way: the friend has been asked
  // by now, so the request the service just named is withdrawn.
  if (!claim.keep(request_id) && !request_id.empty())
    friends_send(friends, {{"reason", "cancelled"}, {"requestId", request_id}, {"type", "join_cancel"}});
  co_return std::move(*answer);
}

std::optional<PendingJoin> take_pending_join(Friends& friends, const std::string& request_id) {
  return friends.pending_join.with([&](std::optional<PendingJoin>& pending) -> std::optional<PendingJoin> {
    // A join still waiting for its request id is named by no message yet.
    if (!pending || pending->requestId.empty() || pending->requestId != request_id) return std::nullopt;
    return std::exchange(pending, std::nullopt);
  });
}

}  // namespace launcher::friends
