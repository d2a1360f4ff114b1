#include "auth/sign_in.h"

#include <algorithm>
#include <chrono>

#include "auth/account_files.h"

namespace launcher::auth {
namespace {

// A lifetime longer than this is taken as this: the services never hand out
// tokens for decades, and the clock arithmetic must not overflow.
constexpr std::uint64_t kLongestLifetime = 10ull * 365 * 24 * 3600;

}  // namespace

std::optional<Session> current_session(const App& app) { return app.state<Accounts>().session(); }

std::optional<std::string> server_token(const Accounts& accounts) {
  auto session = accounts.session();
  if (!session || session->kind != AccountKind::password) return std::nullopt;
  return accounts.token();
}

std::optional<server::SessionToken> session_token(Accounts& accounts) {
  // A change of account moves the generation on before it installs the new
  // token, all under the change lock: read outside it, the old token could
  // pair with the new generation, and its rejection end the new account.
  auto change = accounts.lock_changes();
  auto token = server_token(accounts);
  if (!token) return std::nullopt;
  return server::SessionToken{std::move(*token), accounts.generation()};
}

void store_game_token(Accounts& accounts, std::string token, std::uint64_t expires_in) {
  auto lifetime = std::chrono::seconds(static_cast<std::int64_t>(std::min(expires_in, kLongestLifetime)));
  accounts.set_game_token(GameToken{std::move(token), std::chrono::system_clock::now() + lifetime});
}

Result<void> complete_sign_in(const App& app, Session session, std::optional<std::string> token, bool remember) {
  auto& accounts = app.state<Accounts>();
  // Sealed before the change is taken: the keyring may keep us waiting, and
  // a sign-out must not wait behind it.
  std::optional<StoredAccount> stored;
  if (remember && token) stored = stored_token_value(accounts, *token);

  auto change = accounts.lock_changes();
  accounts.next_generation();
  accounts.set_session(session);
  accounts.set_token(token);
  accounts.set_remember(remember);
  accounts.set_game_token(std::nullopt);

  const auto files = accounts.files();
  files.remove(kAccountFile);
  if (!remember) {
    files.remove(kSessionFile);
    return {};
  }
  TRY(files.write_session(session));
  if (stored) TRY(files.write_account(*stored));
  return {};
}

namespace {

// The caller holds the change lock.
void forget_account_locked(Accounts& accounts) {
  accounts.next_generation();
  accounts.set_session(std::nullopt);
  accounts.set_token(std::nullopt);
  accounts.set_game_token(std::nullopt);
  const auto files = accounts.files();
  files.remove(kSessionFile);
  files.remove(kAccountFile);
}

// Every sign-out, the player's and the forced one: the friends side stops
// under the change lock, so a sign-in that comes meanwhile starts its friends
// connection after this reset, never before it.
void sign_out_locked(const App& app, Accounts& accounts) {
  if (auto reset_friends = accounts.hooks().reset_friends) reset_friends(app);
  forget_account_locked(accounts);
}

}  // namespace

std::optional<std::string> sign_out(const App& app) {
  auto& accounts = app.state<Accounts>();
  auto change = accounts.lock_changes();
  auto token = server_token(accounts);
  sign_out_locked(app, accounts);
  return token;
}

bool end_account(const App& app, std::uint64_t generation, const std::string& message) {
  auto& accounts = app.state<Accounts>();
  {
    auto change = accounts.lock_changes();
    if (accounts.generation() != generation) return false;
    sign_out_locked(app, accounts);
  }
  app.emit("account:ended", nlohmann::json{{"message", message}});
  return true;
}

void forget_account(const App& app) {
  auto& accounts = app.state<Accounts>();
  auto change = accounts.lock_changes();
  forget_account_locked(accounts);
}

bool renew_token(const App& app, std::uint64_t generation, const std::string& token) {
  auto& accounts = app.state<Accounts>();
  std::optional<StoredAccount> stored;
  if (accounts.remember()) stored = stored_token_value(accounts, token);
  auto change = accounts.lock_changes();
  if (accounts.generation() != generation) return false;
  accounts.set_token(token);
  // A failed write only costs the next start the newer token.
  if (stored) (void)accounts.files().write_account(*stored);
  return true;
}

}  // namespace launcher::auth
