// The end of sharing the player's LAN world through the relay.
#pragma once

#include "friends/friends.h"

namespace launcher::friends {

// Forgets the LAN port and stops the relay's control task; when one ran, the
// friends service learns that the world closed. Safe from any task.
void close_hosted_world(Friends& friends);

}  // namespace launcher::friends
