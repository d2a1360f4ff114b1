// Commands of the friends side that the pages call.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_answer.h"
#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::friends {

// The snapshot in its fixed key order, as the friends:state event gives it;
// it cannot fail.
Result<commands::JsonText> friends_state(const App& app);

// Asks the game to invite the friend into its open world; null.
Result<nlohmann::json> friend_invite(const App& app, std::string uuid);

// Asks to join the friend's world with the profile; the service's answer.
runtime::Task<Result<nlohmann::json>> friend_join(App app, std::string uuid, std::string profile_id);

// Gives up the pending join, telling the service; null, never fails.
Result<nlohmann::json> friend_join_cancel(const App& app);

runtime::Task<Result<nlohmann::json>> invite_accept(App app, std::string invite_id);
Result<nlohmann::json> invite_decline(const App& app, std::string invite_id);

}  // namespace launcher::friends
