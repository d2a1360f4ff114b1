// What the pages see of the friends side.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

namespace launcher::friends {

struct FriendsState {
  bool connected = false;
  std::vector<nlohmann::json> friends;
  std::vector<nlohmann::json> incoming;
  std::vector<nlohmann::json> outgoing;
  bool inWorld = false;
};

}  // namespace launcher::friends
