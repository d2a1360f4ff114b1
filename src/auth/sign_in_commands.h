// The page commands that sign a player in without Microsoft, and sign any
// player out.
#pragma once

#include <string>

#include "auth/account_records.h"
#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::auth {

// login_offline: a local player name, no server; answers at once.
Result<Session> offline_sign_in(const App& app, std::string username, bool remember);

// login_password: an account on the program's own backend. A refused
// sign-in (a 401 included) leaves the previous account signed in.
runtime::Task<Result<Session>> login_password(App app, std::string username, std::string password, bool remember);

// logout: signs out locally first, then tells the backend when a password
// account was signed in and the catalog in memory came from a server; the
// backend's answer is never waited on for the sign-out itself. Fails, with
// the player signed out all the same, when the remembered sign-in could not
// be removed from disk.
runtime::Task<Result<void>> logout(App app);

}  // namespace launcher::auth
