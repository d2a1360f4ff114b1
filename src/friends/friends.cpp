/*
 * Builds the one shared Friends state that the commands and connection reach through app.state.
 */
#include "friends/friends.h"

namespace launcher::friends {

void register_friends(const App& app, FriendsHooks hooks, FriendsOptions options) {
  app.manage(std::make_shared<Friends>(std::move(options), std::move(hooks)));
}

}  // namespace launcher::friends
