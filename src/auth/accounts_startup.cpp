/*
 * Builds the one Accounts object from the given parts, moving each in, and hands it to the app to
 * manage.
 */
#include "auth/accounts_startup.h"

namespace launcher::auth {

void register_accounts(const App& app, AccountHooks hooks, std::shared_ptr<platform::SecretStore> secrets,
                       AccountFileOps files, ElapsedReading clock) {
  app.manage(std::make_shared<Accounts>(std::move(secrets), std::move(hooks), std::move(files), std::move(clock)));
}

}  // namespace launcher::auth
