#include "auth/sign_in.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "auth/account_files.h"
#include "core/log_line.h"
#include "core/logged_failure.h"

namespace launcher::auth {
namespace {

// A lifetime longer than this is taken as this: the services never hand out
// tokens for decades, and the clock arithmetic must not overflow.
constexpr std::uint64_t kLongestLifetime = 10ull * 365 * 24 * 3600;

}  // namespace

std::optional<Session> current_session(const App& app) { return app.state<Accounts>().session(); }

std::optional<server::SessionToken> session_token(const Accounts& accounts) {
  // One read of one sign-in: its token can never pair with a later
  // generation, whose rejection would then end the later account.
  auto held = accounts.sign_in();
  if (!held->session || held->session->kind != AccountKind::password || !held->token) return std::nullopt;
  return server::SessionToken{*held->token, held->generation};
}

void store_game_token(Accounts& accounts, std::string token, std::uint64_t expires_in) {
  auto lifetime = std::chrono::seconds(static_cast<std::int64_t>(std::min(expires_in, kLongestLifetime)));
  accounts.set_game_token(GameToken{std::move(token), accounts.token_clock() + lifetime});
}

bool game_token_fresh(const GameToken& game, std::chrono::seconds margin, platform::ElapsedClock::time_point now) {
  return game.expires - now > margin;
}

namespace {

// Every change of account, a sign-in over another one as much as a sign-out:
// the friends side (its socket, lists, invitations, shared packs) belongs to
// the account that goes, and stops before the next one is installed, so a
// friends connection started for the next one never meets the old one's.
// The caller holds the change lock.
void end_current_locked(const App& app, Accounts& accounts) {
  accounts.set_game_token(std::nullopt);
  // Nobody signed in: the sign-out that ended the last account reset it.
  if (!accounts.session()) return;
  if (auto reset_friends = accounts.hooks().reset_friends) reset_friends(app);
}

// Brings session.json and account.json in line with the sign-in of change.
// When a later change is in memory already it writes nothing: that change
// writes its own files after this, since the files lock keeps their order,
// and an older sign-in's write never lands after a newer one's. Files that
// could not be brought in line are not marked as written, so no restore
// reads them back in this run: they may hold an account that was signed
// out since, or half of a sign-in.
Result<void> write_files_of(Accounts& accounts, std::uint64_t change) {
  return accounts.files_written().with([&](std::uint64_t& written) -> Result<void> {
    auto held = accounts.sign_in();
    if (held->change != change) return {};
    const auto files = accounts.files();
    if (!held->remember || !held->session) {
      // Both are tried whatever the first answers: each one gone is one less
      // piece of a signed-out account for the next start to find.
      auto account = files.remove(kAccountFile);
      auto session = files.remove(kSessionFile);
      TRY(std::move(account));
      TRY(std::move(session));
    } else {
      // An earlier account's token must never sit beside the new session.json.
      TRY(files.remove(kAccountFile));
      TRY(files.write_session(*held->session));
      if (held->stored) TRY(files.write_account(*held->stored));
    }
    written = change;
    return {};
  });
}

std::shared_ptr<const SignIn> sign_out_in_memory(const App& app, Accounts& accounts) {
  end_current_locked(app, accounts);
  return accounts.install(SignIn{.remember = accounts.remember()}, true);
}

// What a sign-in replaced, for when it is refused after all.
struct Replaced {
  std::shared_ptr<const SignIn> sign_in;
  std::optional<GameToken> game_token;
};

// Puts back the account that the refused sign-in of change replaced, as a
// change of its own with its game token and its friends connection; when
// another change came meanwhile, that one stands and nothing is put back.
void put_back(const App& app, Accounts& accounts, const Replaced& replaced, std::uint64_t refused) {
  std::shared_ptr<const SignIn> back;
  {
    auto change = accounts.lock_changes();
    if (accounts.sign_in()->change != refused) return;
    end_current_locked(app, accounts);
    back = accounts.install(*replaced.sign_in, true);
    accounts.set_game_token(replaced.game_token);
  }
  // Undoes what the refused write got to, as far as the disk lets it.
  if (auto written = write_files_of(accounts, back->change); !written)
    log_line("accounts", fmt::format("the files of the account put back stay as they are: {}", written.error()));
  start_friends_of(app, back->generation);
}

}  // namespace

Result<SignedIn> complete_sign_in(const App& app, Session session, std::optional<std::string> token, bool remember) {
  auto& accounts = app.state<Accounts>();
  // Sealed before the change is taken: the keyring may keep us waiting, and
  // a sign-out must not wait behind it.
  std::optional<StoredAccount> stored;
  if (remember && token) stored = stored_token_value(accounts, *token);

  Replaced replaced;
  std::shared_ptr<const SignIn> installed;
  {
    auto change = accounts.lock_changes();
    replaced = {accounts.sign_in(), accounts.game_token()};
    end_current_locked(app, accounts);
    installed = accounts.install(SignIn{.session = std::move(session),
                                        .token = std::move(token),
                                        .remember = remember,
                                        .stored = std::move(stored)},
                                 true);
  }
  auto written = write_files_of(accounts, installed->change);
  if (written) return SignedIn{installed->generation, {}};
  if (!remember) {
    // Nothing of this sign-in was to be kept: what could not be removed is
    // an earlier account's.
    return SignedIn{installed->generation,
                    fail(fmt::format("You're signed in, but this computer still remembers the earlier sign-in, "
                                     "which comes back at the next start: {}",
                                     written.error()))};
  }
  // A sign-in that answers a failure must change nothing.
  put_back(app, accounts, replaced, installed->change);
  return fail(fmt::format("Couldn't remember this sign-in (sign in without Remember me to play anyway): {}",
                          written.error()));
}

void start_friends_of(const App& app, std::uint64_t generation) {
  auto& accounts = app.state<Accounts>();
  // Under the change lock, so that a change of account that comes meanwhile
  // either stops this connection or finds it never started.
  auto change = accounts.lock_changes();
  auto held = accounts.sign_in();
  if (held->generation != generation || !held->session || held->session->kind != AccountKind::password) return;
  if (auto start_friends = accounts.hooks().start_friends) start_friends(app);
}

SignedOut sign_out(const App& app) {
  auto& accounts = app.state<Accounts>();
  SignedOut out;
  std::shared_ptr<const SignIn> signed_out;
  {
    auto change = accounts.lock_changes();
    out.token = session_token(accounts);
    signed_out = sign_out_in_memory(app, accounts);
  }
  if (auto written = write_files_of(accounts, signed_out->change); !written)
    out.forgotten = fail(
        fmt::format("You're signed out, but this computer still remembers the sign-in: {}", written.error()));
  return out;
}

bool end_account(const App& app, std::uint64_t generation, const std::string& message) {
  auto& accounts = app.state<Accounts>();
  std::shared_ptr<const SignIn> signed_out;
  {
    auto change = accounts.lock_changes();
    if (accounts.generation() != generation) return false;
    signed_out = sign_out_in_memory(app, accounts);
  }
  // The pages already say the player was signed out; a start that brings
  // the account back meets the same rejection and ends it again.
  if (auto written = write_files_of(accounts, signed_out->change); !written)
    log_line("accounts", fmt::format("the ended account stays on disk: {}", written.error()));
  app.emit("account:ended", nlohmann::json{{"message", message}});
  return true;
}

bool renew_token(const App& app, std::uint64_t generation, const std::string& token) {
  auto& accounts = app.state<Accounts>();
  std::optional<StoredAccount> stored;
  if (accounts.remember()) stored = stored_token_value(accounts, token);
  std::shared_ptr<const SignIn> installed;
  {
    auto change = accounts.lock_changes();
    auto held = accounts.sign_in();
    if (held->generation != generation) return false;
    SignIn next = *held;
    next.token = token;
    if (next.remember) next.stored = std::move(stored);
    installed = accounts.install(std::move(next), false);
  }
  // A failed write only costs the next start the newer token.
  log_if_failed("accounts", write_files_of(accounts, installed->change));
  return true;
}

}  // namespace launcher::auth
