// The friends service's messages about joining a world: a friend asking to
// join this player's world and the relay set-up on the host; the answer,
// the relay's readiness and the host leaving on the joiner.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "friends/friends.h"
#include "friends/peer_records.h"
#include "runtime/runtime.h"
#include "tunnel/relay_endpoint.h"

namespace launcher::friends {

// Host side.
void join_request(Friends& friends, const App& app, const ServiceJoinRequest& message, const std::string& request_id);
// The relay tunnel it opens is kept only while the friends side is still in
// generation; after a sign-out it is stopped again and nothing more is sent.
runtime::Task<void> join_accepted(Friends& friends, App app, ServiceJoinAccepted message, tunnel::RelayEndpoint relay,
                                  std::string request_id, std::uint64_t generation);

// Joiner side.
void join_answer(Friends& friends, const App& app, const ServiceJoinAnswer& message, const std::string& request_id);
void session_ready(Friends& friends, const App& app, const ServiceSessionReady& message, tunnel::RelayEndpoint relay,
                   const std::string& request_id, std::uint64_t generation);
void host_left(Friends& friends, const App& app, const ServiceHostLeft& message);

// Both sides.
void join_cancel(Friends& friends, const App& app, const ServiceJoinCancel& message, const std::string& request_id);

// The relay's durations (and test authority) from the friends options.
tunnel::RelayOptions relay_options(const Friends& friends);

}  // namespace launcher::friends
