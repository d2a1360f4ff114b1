#include "friends/join_request.h"

#include <atomic>

#include "core/main_window.h"
#include "friends/friends_connection.h"
#include "folder_use/game_folder_use.h"
#include "friends/peer_records.h"
#include "friends/players_game.h"
#include "launch/launch_state.h"

namespace launcher::friends {
namespace {

using nlohmann::json;

void bring_window_back(const App& app) {
  if (auto* window = main_window(app)) {
    window->unminimize();
    window->show();
    window->set_focus();
  }
}

// Claims tell one request_join's hold on the join slot from a later one's.
// They have a counter of their own: the service's request ids start at 1.
std::atomic<std::uint64_t> last_claim{0};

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

  // Whether the slot is still this join's: a cancel or a sign-out gives it up.
  bool held() const {
    return friends_.pending_join.with(
        [&](const std::optional<PendingJoin>& pending) { return pending && pending->claim == claim_; });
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
  const auto claim = ++last_claim;
  bool claimed = friends.pending_join.with([&](std::optional<PendingJoin>& pending) {
    if (pending) return false;
    pending = PendingJoin{{}, profile_id, claim};
    return true;
  });
  if (!claimed) return std::nullopt;
  return claim;
}

enum class Closing { closed, still_running, given_up };

// Asks the game to save and quit, then stops it. A join given up meanwhile
// stops waiting at once and leaves the game as it is.
runtime::Task<Closing> close_running_game(App app, launch::LaunchState& launch, const JoinClaim& claim,
                                          runtime::Duration poll) {
  const auto& use = app.state<folder_use::GameFolderUse>();
  // A launch still being prepared stops at its next checkpoint.
  launch.cancel_flag()->store(true);
  bool asked = ask_game_to_quit(app);
  if (asked) {
    for (int check = 0; check < kQuitChecks; ++check) {
      if (!claim.held()) co_return Closing::given_up;
      if (!use.busy()) co_return Closing::closed;
      co_await runtime::sleep_for(poll);
    }
  }
  if (!claim.held()) co_return Closing::given_up;
  launch::stop_running_game(launch);
  for (int check = 0; check < kStopChecks; ++check) {
    if (!use.busy()) co_return Closing::closed;
    co_await runtime::sleep_for(poll);
  }
  co_return Closing::still_running;
}

}  // namespace

runtime::Task<Result<json>> request_join(Friends& friends, App app, std::string uuid, server::Profile profile,
                                         std::optional<std::string> invite) {
  auto claimed = claim_join(friends, profile.id);
  if (!claimed) co_return fail("You're already waiting to join someone");
  JoinClaim claim(friends, *claimed);

  // A game another account launched is one to close like any other, never
  // one to join from.
  auto game = players_game(friends, app);
  const bool mod_connected = friends::mod_connected(app);
  const bool same_pack = game && game->profile.id == profile.id && mod_connected;
  auto& launch = app.state<launch::LaunchState>();
  const auto& use = app.state<folder_use::GameFolderUse>();
  if (use.busy() && !same_pack) {
    app.emit("friends:switching",
             {{"from", game ? game->profile.name : std::string("Minecraft")}, {"saved", mod_connected}, {"to", profile.name}});
    if (use.busy()) {
      auto closing = co_await close_running_game(app, launch, claim, friends.options.timings.quit_poll);
      if (closing == Closing::given_up) co_return fail(kJoinGivenUp);
      if (closing == Closing::still_running) co_return fail("Minecraft didn't close. Close it yourself, then try again.");
    }
    bring_window_back(app);
  }
  // Nothing has asked the friend yet, so a join given up by now ends here.
  if (!claim.held()) co_return fail(kJoinGivenUp);

  json request = {{"type", "join_request"},
                  {"to", uuid},
                  {"packHash", pack_hash_of(profile)},
                  {"invite", invite ? json(*invite) : json()}};
  auto answer = co_await friends_request(friends, std::move(request));
  if (!answer) co_return fail(answer.error());
  auto request_id = peer_record<ServiceJoinRequested>(*answer).value_or(ServiceJoinRequested{}).requestId.text;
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
