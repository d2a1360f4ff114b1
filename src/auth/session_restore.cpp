#include "auth/session_restore.h"

#include <fmt/format.h>

#include "auth/account_files.h"
#include "auth/accounts.h"
#include "auth/sign_in.h"
#include "core/log_line.h"

namespace launcher::auth {
namespace {

struct Remembered {
  Session session;
  std::optional<std::string> token;
  // account.json as read: what a later write of this sign-in's files puts
  // back (a refused sign-in over it that got as far as removing it).
  std::optional<StoredAccount> stored;
};

// Both files as they are, read only while they are in line with memory: a
// change of account whose files are still on their way (a sign-out about to
// delete them) must not have its old account read back.
struct OnDisk {
  std::uint64_t generation = 0;
  std::optional<Session> session;
  std::optional<StoredAccount> stored;
};

std::optional<OnDisk> read_files_in_line(Accounts& accounts) {
  return accounts.files_written().with([&](std::uint64_t written) -> std::optional<OnDisk> {
    auto held = accounts.sign_in();
    if (written != held->change) return std::nullopt;
    OnDisk disk{held->generation, read_session_file(), std::nullopt};
    // An offline account keeps no token, so its account.json is never read.
    if (disk.session && disk.session->kind != AccountKind::offline) disk.stored = read_account_file();
    return disk;
  });
}

// Blocking: reads both files and asks the keyring, after the files lock.
std::optional<Remembered> read_remembered(Accounts& accounts, const OnDisk& disk) {
  if (!disk.session) return std::nullopt;
  if (disk.session->kind == AccountKind::offline) return Remembered{*disk.session, std::nullopt};
  if (!disk.stored) return std::nullopt;
  auto token = stored_token_of(accounts, *disk.stored);
  if (!token) {
    log_line("accounts", fmt::format("the keyring didn't answer, the remembered sign-in waits for the next start: {}",
                                     token.error()));
    return std::nullopt;
  }
  return Remembered{*disk.session, std::move(*token), disk.stored};
}

struct Installed {
  std::optional<std::uint64_t> generation;  // when this restore installed the account
  std::optional<Session> answer;
};

Installed install(Accounts& accounts, std::uint64_t generation, const Remembered& remembered) {
  auto change = accounts.lock_changes();
  auto held = accounts.sign_in();
  if (held->generation != generation) {
    // Another restore that overlapped this one (pages loaded again while
    // the keyring was asked) installed the same remembered account: it is
    // the answer here too. Any other change meanwhile wins.
    if (held->session && *held->session == remembered.session && held->remember) return {std::nullopt, held->session};
    return {};
  }
  // The files hold this already, sealed token and all: nothing to write now.
  auto installed = accounts.install(SignIn{.session = remembered.session,
                                           .token = remembered.token ? remembered.token : held->token,
                                           .remember = true,
                                           .stored = remembered.stored},
                                    true);
  return {installed->generation, remembered.session};
}

}  // namespace

runtime::Task<Result<std::optional<Session>>> restore_session(App app) {
  auto& accounts = app.state<Accounts>();
  // The pages load again after their process ended: the player signed in
  // now is the answer, remembered or not, and nothing changes.
  if (auto held = accounts.session()) co_return held;
  auto read = [&accounts]() -> std::optional<std::pair<std::uint64_t, Remembered>> {
    auto disk = read_files_in_line(accounts);
    if (!disk) return std::nullopt;
    auto remembered = read_remembered(accounts, *disk);
    if (!remembered) return std::nullopt;
    return std::pair{disk->generation, std::move(*remembered)};
  };
  auto remembered = co_await runtime::run_blocking(std::move(read));
  if (!remembered) co_return std::optional<Session>();
  auto installed = install(accounts, remembered->first, remembered->second);
  if (installed.generation) start_friends_of(app, *installed.generation);
  co_return std::move(installed.answer);
}

}  // namespace launcher::auth
