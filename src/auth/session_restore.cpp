#include "auth/session_restore.h"

#include "auth/account_files.h"
#include "auth/accounts.h"

namespace launcher::auth {

Result<std::optional<Session>> restore_session(const App& app) {
  auto& accounts = app.state<Accounts>();
  if (auto held = accounts.session()) return held;
  auto session = read_session_file();
  if (!session) return std::nullopt;
  // An offline account keeps no token, so its account.json is never read.
  if (session->kind != AccountKind::offline) {
    auto token = read_stored_token(accounts);
    if (!token) return std::nullopt;
    accounts.set_token(std::move(*token));
  }
  accounts.next_generation();
  accounts.set_session(*session);
  accounts.set_remember(true);
  if (session->kind == AccountKind::password)
    if (auto start_friends = accounts.hooks().start_friends) start_friends(app);
  return session;
}

}  // namespace launcher::auth
