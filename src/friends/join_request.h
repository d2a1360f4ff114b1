// Asking to join a friend's world: the request to the friends service, the
// one join this player may wait on, and closing a game of another pack first.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"
#include "friends/friends.h"
#include "runtime/runtime.h"
#include "server/catalog_records.h"

namespace launcher::friends {

// A game checked this many times after "quit" before it is stopped, and this
// many times after the stop before the join gives up; quit_poll apart.
inline constexpr int kQuitChecks = 300;
inline constexpr int kStopChecks = 100;

// The answer of a join that was cancelled (or whose account signed out)
// before the friend was asked.
inline constexpr const char* kJoinGivenUp = "The join was cancelled";

// Sends "join_request" for profile to the friend (answering invite when
// given) and keeps the pending join; answers the service's answer. A running
// game of another pack is closed first.
runtime::Task<Result<nlohmann::json>> request_join(Friends& friends, App app, std::string uuid,
                                                   server::Profile profile, std::optional<std::string> invite);

// Takes the pending join when its request id is request_id; otherwise it stays.
std::optional<PendingJoin> take_pending_join(Friends& friends, const std::string& request_id);

}  // namespace launcher::friends
