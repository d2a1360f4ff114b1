#include "auth/session_restore.h"

#include <fmt/format.h>

#include "auth/account_files.h"
#include "auth/accounts.h"
#include "core/log_line.h"

namespace launcher::auth {
namespace {

struct Remembered {
  Session session;
  std::optional<std::string> token;
};

// Blocking: reads both files and asks the keyring.
std::optional<Remembered> read_remembered(Accounts& accounts) {
  auto session = read_session_file();
  if (!session) return std::nullopt;
  // An offline account keeps no token, so its account.json is never read.
  if (session->kind == AccountKind::offline) return Remembered{std::move(*session), std::nullopt};
  auto token = read_stored_token(accounts);
  if (!token) {
    log_line("accounts", fmt::format("the keyring didn't answer, the remembered sign-in waits for the next start: {}",
                                     token.error()));
    return std::nullopt;
  }
  if (!*token) return std::nullopt;
  return Remembered{std::move(*session), std::move(**token)};
}

struct Installed {
  bool installed = false;
  std::optional<Session> answer;
};

Installed install(Accounts& accounts, std::uint64_t generation, const Remembered& remembered) {
  auto change = accounts.lock_changes();
  if (accounts.generation() != generation) {
    // Another restore that overlapped this one (pages loaded again while
    // the keyring was asked) installed the same remembered account: it is
    // the answer here too. Any other change meanwhile wins.
    if (auto held = accounts.session(); held && *held == remembered.session && accounts.remember())
      return {false, std::move(held)};
    return {};
  }
  if (remembered.token) accounts.set_token(remembered.token);
  accounts.next_generation();
  accounts.set_session(remembered.session);
  accounts.set_remember(true);
  return {true, remembered.session};
}

}  // namespace

runtime::Task<Result<std::optional<Session>>> restore_session(App app) {
  auto& accounts = app.state<Accounts>();
  // The pages load again after their process ended: the player signed in
  // now is the answer, remembered or not, and nothing changes.
  if (auto held = accounts.session()) co_return held;
  const auto generation = accounts.generation();
  auto read = [&accounts] { return read_remembered(accounts); };
  auto remembered = co_await runtime::run_blocking(std::move(read));
  if (!remembered) co_return std::optional<Session>();
  auto installed = install(accounts, generation, *remembered);
  if (installed.installed && remembered->session.kind == AccountKind::password)
    if (auto start_friends = accounts.hooks().start_friends) start_friends(app);
  co_return std::move(installed.answer);
}

}  // namespace launcher::auth
