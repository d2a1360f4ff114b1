#include "auth/accounts.h"

#include "auth/account_files.h"

namespace launcher::auth {

Accounts::Accounts(std::shared_ptr<platform::SecretStore> secrets) : protection_(std::move(secrets)) {
  files_.set(AccountFileOps{.write_session = write_session_file,
                            .write_account = [](const StoredAccount& stored) { return write_account_file(stored); },
                            .remove = delete_data_file});
}

}  // namespace launcher::auth
