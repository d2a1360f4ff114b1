// Starting and ending the friends side with the signed-in password account,
// and following the game the launch starts.
#pragma once

#include "core/app.h"
#include "friends/friends.h"

namespace launcher::friends {

// Starts the connection task once; does nothing while one runs or is about to.
void start_friends(Friends& friends, const App& app);

// Ends the friends side: shared packs, the task, the queue, the lists, the
// pending join and invitations, the hosted relay; then tells the pages. Safe
// when nothing runs. The running game, the mod's state and pending requests stay.
void reset_friends(Friends& friends, const App& app);

// Lets sign-in, restore and sign-out start and end the friends side; called
// once both the Accounts and the Friends states are registered.
void link_accounts(const App& app);

// Lets the launch tell the friends side what the player plays and when it
// ended; called once both the LaunchState and the Friends states are
// registered.
void link_launches(const App& app);

}  // namespace launcher::friends
