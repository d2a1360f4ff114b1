#include "friends/friends_commands.h"

#include "friends/friends_events.h"

namespace launcher::friends {

Result<nlohmann::ordered_json> friends_state(const App& app) {
  return nlohmann::ordered_json::parse(friends_state_json(friends_snapshot(app.state<Friends>())));
}

}  // namespace launcher::friends
