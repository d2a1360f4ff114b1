// The rule for player names that the backend and the game accept.
#pragma once

#include <string_view>

namespace launcher::server {

// 3 to 16 characters, each an ASCII letter, digit or underscore.
bool valid_player_name(std::string_view name);

}  // namespace launcher::server
