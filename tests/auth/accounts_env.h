// A running core with what the accounts need: the Server state pointed at a
// fake backend (time scaled down), the Accounts state with an in-memory
// keyring, the backend hooks wired as at start-up, friends hooks that record
// their calls, and a fresh data folder.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/account_files.h"
#include "auth/accounts.h"
#include "auth/accounts_startup.h"
#include "auth/sign_in.h"
#include "server/backend_env.h"
#include "support/fake_secret_store.h"

namespace launcher::auth::test {

class AccountsEnv : public server::test::BackendEnv {
 public:
  // keyring_store: the keyring of an earlier run, for a test of the next start.
  explicit AccountsEnv(std::string backend = server::test::kDeadBase, bool keyring = true,
                       std::shared_ptr<launcher::test::FakeSecretStore> keyring_store = nullptr)
      : BackendEnv(std::move(backend)),
        secrets(keyring_store ? std::move(keyring_store) : std::make_shared<launcher::test::FakeSecretStore>(keyring)) {
    register_accounts(app, secrets);
    link_backend(app);
    AccountHooks hooks;
    hooks.start_friends = [this](const App&) { note("start_friends"); };
    hooks.reset_friends = [this](const App&) { note("reset_friends"); };
    accounts().set_hooks(std::move(hooks));
  }

  Accounts& accounts() const { return app.state<Accounts>(); }
  // The backend token that requests would carry now, if any.
  std::optional<std::string> backend_token() const {
    auto held = session_token(accounts());
    return held ? std::optional(held->token) : std::nullopt;
  }
  bool has_file(std::string_view name) const { return std::filesystem::exists(data_file(name)); }

  void note(std::string entry) {
    std::lock_guard lock(log_mutex_);
    log_.push_back(std::move(entry));
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

  std::shared_ptr<launcher::test::FakeSecretStore> secrets;

 private:
  mutable std::mutex log_mutex_;
  std::vector<std::string> log_;
};

// The plain token of account.json; none when it is missing or not a
// StoredAccount. Fails with the keyring's text when the value may be sealed
// and no keyring answered.
inline Result<std::optional<std::string>> read_stored_token(Accounts& accounts) {
  auto stored = read_account_file();
  if (!stored) return std::optional<std::string>();
  auto token = TRY(stored_token_of(accounts, std::move(*stored)));
  return std::optional<std::string>(std::move(token));
}

}  // namespace launcher::auth::test
