// launcher::auth::Accounts: the signed-in account. The sign-in (player,
// token, remember flag) is one value swapped whole under a short lock, the
// game token another. Changes of account (sign-in, sign-out, restore, a
// renewed token) are made one at a time in memory under the change lock;
// their files are written after it, in the same order, under the files lock.
// No operation holds two of these locks at once.
#pragma once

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
#include "platform/elapsed_clock.h"
#include "platform/secret_store.h"

namespace launcher::auth {

// Calls into the friends side, given when the state is made.
struct AccountHooks {
  // Starts the friends connection; does nothing when one runs.
  std::function<void(const App&)> start_friends;
  // Stops the friends connection and clears what it showed.
  std::function<void(const App&)> reset_friends;
};

// Writes and removes session.json and account.json. The data folder's files
// unless a test gives stand-ins (one that holds a write up, say).
struct AccountFileOps {
  std::function<Result<void>(const Session&)> write_session;
  std::function<Result<void>(const StoredAccount&)> write_account;
  std::function<Result<void>(std::string_view name)> remove;
};

// The data folder's session.json and account.json (auth/account_files.h).
AccountFileOps data_folder_account_files();

// Reads the clock a game token's age is counted on; a test moves it on.
using ElapsedReading = std::function<platform::ElapsedClock::time_point()>;

// Held in memory only. Its expiry is on the elapsed clock: on the wall
// clock, set back by the player or a time service, a token past its
// lifetime would look fresh.
struct GameToken {
  std::string token;
  platform::ElapsedClock::time_point expires;
};

// One sign-in as a whole. Never changed once installed: a change of account
// installs a new one, so a reader gets the token together with the sign-in
// it belongs to, and never waits for anything but the swap.
struct SignIn {
  // Counts sign-ins and sign-outs, so that work that began under one account
  // can tell it is no longer current before it stores anything.
  std::uint64_t generation = 0;
  // Counts every change the files follow, a renewed token included.
  std::uint64_t change = 0;
  std::optional<Session> session;
  // The backend token of a password account, the Microsoft refresh token of
  // a Microsoft account.
  std::optional<std::string> token;
  bool remember = false;
  // What account.json keeps of the token while remembered, sealed before the
  // change: whoever writes the files then needs no keyring.
  std::optional<StoredAccount> stored;
};

class Accounts {
 public:
  explicit Accounts(std::shared_ptr<platform::SecretStore> secrets = platform::desktop_secret_store(),
                    AccountHooks hooks = {}, AccountFileOps files = data_folder_account_files(),
                    ElapsedReading clock = platform::ElapsedClock::now);

  std::shared_ptr<const SignIn> sign_in() const { return sign_in_.get(); }
  std::optional<std::string> token() const { return sign_in()->token; }
  std::optional<Session> session() const { return sign_in()->session; }
  bool remember() const { return sign_in()->remember; }
  std::uint64_t generation() const { return sign_in()->generation; }

  // Makes next the sign-in, moving the change count on and, for another
  // account (or none), the generation too; answers what it installed. The
  // caller holds the change lock.
  std::shared_ptr<const SignIn> install(SignIn next, bool new_account);

  std::optional<GameToken> game_token() const { return game_token_.get(); }
  void set_game_token(std::optional<GameToken> token) { game_token_.set(std::move(token)); }
  // Now, on the clock game tokens are aged on.
  platform::ElapsedClock::time_point token_clock() const { return clock_(); }

  // Held by each change of account from its look at the current sign-in to
  // the install of the next, and while the friends side follows it. Never
  // held while the keyring or the disk is asked. It orders whole changes, not
  // one value, so it is a lock of its own rather than a Guarded value.
  std::unique_lock<std::mutex> lock_changes() { return std::unique_lock(changes_); }

  // The change session.json and account.json were last brought in line
  // with. Its lock is held while they are brought in line with a change, and
  // while a restore reads them: the files follow the changes in their order,
  // and are read only when in line with memory.
  Guarded<std::uint64_t>& files_written() { return files_written_; }

  TokenProtection& protection() { return protection_; }

  const AccountHooks& hooks() const { return hooks_; }
  const AccountFileOps& files() const { return files_; }

 private:
  Guarded<std::shared_ptr<const SignIn>> sign_in_{std::make_shared<const SignIn>()};
  Guarded<std::optional<GameToken>> game_token_;

  std::mutex changes_;
  Guarded<std::uint64_t> files_written_;
  TokenProtection protection_;
  const AccountHooks hooks_;
  const AccountFileOps files_;
  const ElapsedReading clock_;
};

}  // namespace launcher::auth
