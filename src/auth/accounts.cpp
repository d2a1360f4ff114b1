#include "auth/accounts.h"

namespace launcher::auth {

Accounts::Accounts(std::shared_ptr<platform::SecretStore> secrets) : protection_(std::move(secrets)) {}

}  // namespace launcher::auth
