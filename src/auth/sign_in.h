// The shared operations of every sign-in and sign-out, and what the rest of
// the program asks of the signed-in account.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "auth/account_records.h"
#include "auth/accounts.h"
#include "core/app.h"
#include "core/result.h"
#include "server/server_state.h"

namespace launcher::auth {

// A copy of the signed-in player, or none.
std::optional<Session> current_session(const App& app);

// The backend token, only while a password account is signed in (a Microsoft
// account's refresh token is never handed to the backend), with the
// generation of its sign-in, read as one: what a request made with the token
// passes to end_account when the backend rejects it.
std::optional<server::SessionToken> session_token(const Accounts& accounts);

// Keeps the game-services access token until now + expires_in seconds.
void store_game_token(Accounts& accounts, std::string token, std::uint64_t expires_in);

// Whether the game token is still good for more than margin at now, a
// reading of Accounts::token_clock.
bool game_token_fresh(const GameToken& game, std::chrono::seconds margin, platform::ElapsedClock::time_point now);

struct SignedIn {
  std::uint64_t generation = 0;  // of the new sign-in
  // Fails, with the sentence the player reads, when the new sign-in was not
  // to be remembered but an earlier remembered one could not be removed from
  // disk: the new account is signed in for this run all the same and no
  // restore reads the earlier one back, but the next start will.
  Result<void> earlier_forgotten;
};

// Installs a new sign-in in memory first, after the friends side of the
// account it replaces has stopped, then brings the files in line:
// account.json always goes; with remember, session.json is written and then,
// only when that worked and a token was given, account.json; without
// remember, session.json goes too. A remembered sign-in whose files cannot
// be written is refused: the account before it is put back and the failure,
// naming the file, is the answer. Without remember nothing of the new
// sign-in is kept, so files of an earlier account that cannot be removed do
// not refuse it (that would keep the player from signing in at all while the
// disk stays so); the answer says they stay. With a token to remember it
// asks the keyring, so tasks run it on the blocking pool. Readers of the
// account never wait for its files.
Result<SignedIn> complete_sign_in(const App& app, Session session, std::optional<std::string> token, bool remember);

// Starts the friends connection for the password sign-in of generation, only
// while it is still the one signed in.
void start_friends_of(const App& app, std::uint64_t generation);

struct SignedOut {
  // The backend token of the account signed out, if it had one.
  std::optional<server::SessionToken> token;
  // Fails, with the sentence the player reads, when the remembered sign-in
  // could not be removed from disk: the account is gone for this run all the
  // same and no restore reads it back, but the next start may.
  Result<void> forgotten;
};

// The player's sign-out: the friends side stops, then the account is
// forgotten, as one change of account, then its files are removed.
SignedOut sign_out(const App& app);

// The sign-out forced by a rejected session: the friends side stops first,
// then the account is forgotten, then the pages hear `account:ended`. A
// rejection may come late, so this is done only while the account that was
// signed in at generation (the generation of its SessionToken) still is; false,
// with nothing done, when another sign-in or a sign-out came since. Every
// rejection ends an account through here.
bool end_account(const App& app, std::uint64_t generation, const std::string& message);

// Makes token the account's token, and writes it to account.json when the
// sign-in is remembered, only while the account of generation is still signed
// in; false, with nothing changed, otherwise. Asks the keyring.
bool renew_token(const App& app, std::uint64_t generation, const std::string& token);

}  // namespace launcher::auth
