// Start-up of the accounts subsystem: the state object in its place among
// the others, with the hooks that reach the friends side.
#pragma once

#include <memory>

#include "auth/accounts.h"
#include "core/app.h"
#include "platform/secret_store.h"

namespace launcher::auth {

// files and clock: the data folder's and the system's unless a test gives
// stand-ins.
void register_accounts(const App& app, AccountHooks hooks,
                       std::shared_ptr<platform::SecretStore> secrets = platform::desktop_secret_store(),
                       AccountFileOps files = data_folder_account_files(),
                       ElapsedReading clock = platform::ElapsedClock::now);

}  // namespace launcher::auth
