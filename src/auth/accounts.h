// launcher::auth::Accounts: the signed-in account. Four parts, each behind
// its own lock; no operation ever holds two of them. Changes of account
// (sign-in, sign-out, restore, a renewed token) are made one at a time under
// the change lock, which is taken before any part's lock and never inside one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/account_records.h"
#include "auth/token_protection.h"
#include "core/app.h"
#include "core/guarded.h"
#include "core/result.h"
#include "platform/secret_store.h"

namespace launcher::auth {

// Calls into the friends side, wired when that subsystem registers.
struct AccountHooks {
  // Starts the friends connection; does nothing when one runs.
  std::function<void(const App&)> start_friends;
  // Stops the friends connection and clears what it showed.
  std::function<void(const App&)> reset_friends;
};

// Writes and removes session.json and account.json. The data folder's files
// unless a test puts stand-ins in their place (one that holds a write up, say).
struct AccountFileOps {
  std::function<Result<void>(const Session&)> write_session;
  std::function<Result<void>(const StoredAccount&)> write_account;
  std::function<void(std::string_view name)> remove;
};

struct GameToken {
  std::string token;
  std::chrono::system_clock::time_point expires;  // wall clock
};

class Accounts {
 public:
  explicit Accounts(std::shared_ptr<platform::SecretStore> secrets = platform::desktop_secret_store());

  // The backend token of a password account, the Microsoft refresh token of
  // a Microsoft account.
  std::optional<std::string> token() const { return token_.get(); }
  void set_token(std::optional<std::string> token) { token_.set(std::move(token)); }

  std::optional<Session> session() const { return session_.get(); }
  void set_session(std::optional<Session> session) { session_.set(std::move(session)); }

  std::optional<GameToken> game_token() const { return game_token_.get(); }
  void set_game_token(std::optional<GameToken> token) { game_token_.set(std::move(token)); }

  bool remember() const { return remember_.get(); }
  void set_remember(bool remember) { remember_.set(remember); }

  // Counts sign-ins and sign-outs, so that work that began under one account
  // can tell it is no longer current before it stores anything. Moved on only
  // under the change lock.
  std::uint64_t generation() const { return generation_.load(); }
  void next_generation() { generation_.fetch_add(1); }

  // Held by each change of account from its look at the generation to its
  // last file write, so that the files always end as the last change in
  // memory left them. Never held while the keyring is asked.
  std::unique_lock<std::mutex> lock_changes() { return std::unique_lock(changes_); }

  TokenProtection& protection() { return protection_; }

  AccountHooks hooks() const { return hooks_.get(); }
  void set_hooks(AccountHooks hooks) { hooks_.set(std::move(hooks)); }

  AccountFileOps files() const { return files_.get(); }
  void set_files(AccountFileOps files) { files_.set(std::move(files)); }

 private:
  Guarded<std::optional<std::string>> token_;
  Guarded<std::optional<Session>> session_;
  Guarded<std::optional<GameToken>> game_token_;
  Guarded<bool> remember_;

  std::mutex changes_;
  std::atomic<std::uint64_t> generation_{0};
  TokenProtection protection_;
  Guarded<AccountHooks> hooks_;
  Guarded<AccountFileOps> files_;
};

}  // namespace launcher::auth
