// The messages of the friends service: what the launcher makes of each one
// that arrives, and the presence message it sends when what the player does
// changes.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "friends/friends.h"
#include "runtime/runtime.h"

namespace launcher::friends {

struct MessageOutcome {
  enum class How { keep_reading, replaced, signed_out };
  How how = How::keep_reading;
  std::string message;  // for the player, when signed out
};

// Called for every message that is valid JSON, one at a time, by the
// connection task of generation (Friends::generation): what the message
// would write once a reset has come is dropped.
runtime::Task<MessageOutcome> handle_friends_message(Friends& friends, App app, nlohmann::json message,
                                                     std::uint64_t generation);
// The same for a message of the friends side's generation as it is now.
runtime::Task<MessageOutcome> handle_friends_message(Friends& friends, App app, nlohmann::json message);

// The presence message for what runs now.
nlohmann::json presence_message(Friends& friends, const App& app);

// Queues presence_message; dropped when no connection is up.
void send_presence(Friends& friends, const App& app);

}  // namespace launcher::friends
