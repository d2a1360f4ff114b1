// A running core with what the accounts need: the Server state pointed at a
// fake backend (time scaled down), the Accounts state with an in-memory
// keyring, the backend hooks wired as at start-up (the accounts they end
// recorded), friends hooks that record their calls, and a fresh data folder.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "auth/account_files.h"
#include "auth/accounts.h"
#include "auth/accounts_startup.h"
#include "auth/sign_in.h"
#include "core/guarded.h"
#include "main/room_hooks.h"
#include "server/backend_env.h"
#include "support/fake_secret_store.h"

namespace launcher::auth::test {

class AccountsEnv : public server::test::BackendEnv {
 public:
  // keyring_store: the keyring of an earlier run, for a test of the next start.
  // files: stand-ins for the data folder's account files.
  explicit AccountsEnv(std::string backend = server::test::kDeadBase, bool keyring = true,
                       std::shared_ptr<launcher::test::FakeSecretStore> keyring_store = nullptr,
                       AccountFileOps files = data_folder_account_files())
      : BackendEnv(std::move(backend), server::test::fast_timings(), server::test::fast_client_options(),
                   recorded_backend_hooks(this)),
        secrets(keyring_store ? std::move(keyring_store) : std::make_shared<launcher::test::FakeSecretStore>(keyring)) {
    AccountHooks hooks;
    hooks.start_friends = [this](const App& app) {
      if (auto call = friends_.get().start_friends) call(app);
    };
    hooks.reset_friends = [this](const App& app) {
      if (auto call = friends_.get().reset_friends) call(app);
    };
    register_accounts(app, std::move(hooks), secrets, std::move(files),
                      [this] { return platform::ElapsedClock::now() + passed_.get(); });
  }

  // Moves the accounts' clock on, as the time a computer runs (or sleeps)
  // would, while the wall clock stays where it is: as if it were set back.
  void pass_time(std::chrono::nanoseconds time) {
    passed_.with([&](std::chrono::nanoseconds& passed) { passed += time; });
  }

  // What the friends side does when the accounts call it; by default each
  // call is noted in log().
  void follow_friends(AccountHooks hooks) { friends_.set(std::move(hooks)); }

  // Each account the backend link ended: the generation of its sign-in and
  // the backend's text.
  std::vector<std::pair<std::uint64_t, std::string>> account_ends() const {
    std::lock_guard lock(log_mutex_);
    return ends_;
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
  // Static: it runs before the base is made, when no member may be used yet;
  // the hook uses them only once the environment stands.
  static server::BackendHooks recorded_backend_hooks(AccountsEnv* env) {
    auto hooks = startup::backend_hooks();
    hooks.end_account = [env, wired = hooks.end_account](const App& app, std::uint64_t generation,
                                                         const std::string& message) {
      {
        std::lock_guard lock(env->log_mutex_);
        env->ends_.emplace_back(generation, message);
      }
      wired(app, generation, message);
    };
    return hooks;
  }

  Guarded<std::chrono::nanoseconds> passed_{std::chrono::nanoseconds{0}};
  mutable std::mutex log_mutex_;
  std::vector<std::string> log_;
  std::vector<std::pair<std::uint64_t, std::string>> ends_;
  Guarded<AccountHooks> friends_{AccountHooks{
      .start_friends = [this](const App&) { note("start_friends"); },
      .reset_friends = [this](const App&) { note("reset_friends"); },
  }};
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
