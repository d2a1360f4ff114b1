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

void store_game_token(Accounts& accounts, std::string token, std::uint64_t expires_in) {
  auto lifetime = std::chrono::seconds(static_cast<std::int64_t>(std::min(expires_in, kLongestLifetime)));
  accounts.set_game_token(GameToken{std::move(token), std::chrono::system_clock::now() + lifetime});
}

Result<void> complete_sign_in(const App& app, Session session, std::optional<std::string> token, bool remember) {
  auto& accounts = app.state<Accounts>();
  accounts.next_generation();
  accounts.set_session(session);
  accounts.set_token(token);
  accounts.set_remember(remember);
  accounts.set_game_token(std::nullopt);

  delete_data_file(kAccountFile);
  if (!remember) {
    delete_data_file(kSessionFile);
    return {};
  }
  TRY(write_session_file(session));
  if (token) TRY(write_stored_account(accounts, *token));
  return {};
}

void forget_account(const App& app) {
  auto& accounts = app.state<Accounts>();
  accounts.next_generation();
  accounts.set_session(std::nullopt);
  accounts.set_token(std::nullopt);
  accounts.set_game_token(std::nullopt);
  delete_data_file(kSessionFile);
  delete_data_file(kAccountFile);
}

void end_account(const App& app, const std::string& message) {
  if (auto reset_friends = app.state<Accounts>().hooks().reset_friends) reset_friends(app);
  forget_account(app);
  app.emit("account:ended", nlohmann::json{{"message", message}});
}

}  // namespace launcher::auth
