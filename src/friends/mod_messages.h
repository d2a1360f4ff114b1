// What the launcher does with each message of the companion mod, and what it
// forgets when the mod goes away: the friends side of the mod's channel.
#pragma once

#include "ipc/ipc.h"

namespace launcher::friends {

// The listener the mod's channel is opened with: each message is handled
// completely before the next line is read, and tasks it starts run on their
// own. When the mod is gone and no other took its place, its state, the
// hosted world and the in-world flag go, and the friends service learns the
// new presence.
ipc::ModListener mod_listener();

}  // namespace launcher::friends
