// The friends connection: one task that keeps a WebSocket to the friends
// service while a password account is signed in, and the two ways the rest
// of the launcher talks through it.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"
#include "friends/friends.h"
#include "runtime/runtime.h"

namespace launcher::friends {

// Runs until started is cleared, a reset moves the generation on from the one
// it was started in, or the service ends it; aborted by reset_friends.
runtime::Task<void> friends_connection(App app, std::uint64_t generation);

// Queues a message on the live connection; false, and the message is
// dropped, when none is up. Never waits.
bool friends_send(Friends& friends, nlohmann::json message);

// Sends a message with a fresh id and waits for the answer that names it.
runtime::Task<Result<nlohmann::json>> friends_request(Friends& friends, nlohmann::json message);

// Starts the refresh of the packs that friends share, without waiting.
void spawn_shared_packs_refresh(const App& app);

}  // namespace launcher::friends
