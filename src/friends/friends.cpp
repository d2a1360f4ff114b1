#include "friends/friends.h"

namespace launcher::friends {

void register_friends(const App& app, FriendsOptions options) {
  app.manage(std::make_shared<Friends>(std::move(options)));
}

}  // namespace launcher::friends
