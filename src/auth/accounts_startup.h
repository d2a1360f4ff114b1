// Start-up of the accounts subsystem: the state object in its place among
// the others, and the backend link's hooks that reach it.
#pragma once

#include <memory>

#include "core/app.h"
#include "platform/secret_store.h"

namespace launcher::auth {

void register_accounts(const App& app,
                       std::shared_ptr<platform::SecretStore> secrets = platform::desktop_secret_store());

// Lets the backend link ask for the backend token and end a rejected
// account; called once the Server state is registered.
void link_backend(const App& app);

}  // namespace launcher::auth
