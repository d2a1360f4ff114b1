// The messages of the friends service: what the launcher makes of each one
// that arrives, and the presence message it sends when what the player does
// changes.
#pragma once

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

// Called for every message that is valid JSON, one at a time.
runtime::Task<MessageOutcome> handle_friends_message(Friends& friends, App app, nlohmann::json message);

// The presence message for what runs now.
nlohmann::json presence_message(Friends& friends);

// Queues presence_message; dropped when no connection is up.
void send_presence(Friends& friends);

}  // namespace launcher::friends
