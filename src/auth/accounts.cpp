/*
 * Wires Accounts to its secret store, hooks, file operations and clock, and swaps in each new
 * sign-in as a whole immutable object.
 */
#include "auth/accounts.h"

#include "auth/account_files.h"

namespace launcher::auth {

AccountFileOps data_folder_account_files() {
  return {.write_session = write_session_file,
          .write_account = [](const StoredAccount& stored) { return write_account_file(stored); },
          .remove = delete_data_file};
}

Accounts::Accounts(std::shared_ptr<platform::SecretStore> secrets, AccountHooks hooks, AccountFileOps files,
                   ElapsedReading clock)
    : protection_(std::move(secrets)), hooks_(std::move(hooks)), files_(std::move(files)), clock_(std::move(clock)) {}

// Both counters continue from the sign-in being replaced, whatever next carried: from generation
// 4, change 9, a new account gives 5 and 10, the same account 4 and 10.
std::shared_ptr<const SignIn> Accounts::install(SignIn next, bool new_account) {
  auto now = sign_in();
  next.generation = now->generation + (new_account ? 1 : 0);
  next.change = now->change + 1;
  auto installed = std::make_shared<const SignIn>(std::move(next));
  sign_in_.set(installed);
  return installed;
}

}  // namespace launcher::auth
