// Starting and ending the friends side with the signed-in password account,
// and following the game the launch starts.
#pragma once

#include "auth/account_records.h"
#include "core/app.h"
#include "friends/friends.h"
#include "server/catalog_records.h"

namespace launcher::friends {

// Starts the connection task once; does nothing while one runs or is about to.
void start_friends(Friends& friends, const App& app);

// Ends the friends side: shared packs, the task, the queue, the lists, the
// pending join and invitations, the hosted relay; then tells the pages. Safe
// when nothing runs. The running game, the mod's state and pending requests stay.
void reset_friends(Friends& friends, const App& app);

// The presence follows the game: what the player plays (profile and account
// given), and that it ended (both null). A launch that ends without a game
// ends the join it was started for, too.
void set_running_game(const App& app, const server::Profile* profile, const auth::Session* account);

}  // namespace launcher::friends
