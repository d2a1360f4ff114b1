/*
 * Compares the account that launched the running game with the one signed in at the moment of each
 * call, and lets the game show or mod traffic through only on a match. With no game running,
 * players_game answers nothing while mod_is_players answers true.
 */
#include "friends/players_game.h"

#include "auth/accounts.h"
#include "ipc/ipc.h"

namespace launcher::friends {
namespace {

std::optional<auth::Session> signed_in(const App& app) {
  const auto* accounts = app.try_state<auth::Accounts>();
  return accounts ? accounts->session() : std::nullopt;
}

// One account, whatever its skin or name became since.
bool same_account(const std::optional<auth::Session>& a, const std::optional<auth::Session>& b) {
  // Two absent sessions match, so a game launched while signed out counts as the player's until
  // someone signs in.
  if (!a || !b) return !a && !b;
  return a->kind == b->kind && a->uuid == b->uuid;
}

bool players(const std::optional<RunningGame>& game, const App& app) {
  return game && same_account(game->startedBy, signed_in(app));
}

}  // namespace

std::optional<RunningGame> players_game(const Friends& friends, const App& app) {
  auto game = friends.running_game.get();
  if (!players(game, app)) return std::nullopt;
  return game;
}

bool mod_is_players(const Friends& friends, const App& app) {
  // Read once into a local, so the game checked is the game returned.
  auto game = friends.running_game.get();
  return !game || players(game, app);
}

bool mod_send(const App& app, const nlohmann::json& message) {
  const auto* friends = app.try_state<Friends>();
  // Without a Friends state there is no game to compare, and the message goes straight to
  // ipc_send.
  if (friends && !mod_is_players(*friends, app)) return false;
  return ipc::ipc_send(app, message);
}

bool mod_connected(const App& app) {
  const auto* friends = app.try_state<Friends>();
  if (friends && !mod_is_players(*friends, app)) return false;
  return ipc::ipc_connected(app);
}

bool ask_game_to_quit(const App& app) { return ipc::ipc_send(app, {{"type", "quit"}}); }

}  // namespace launcher::friends
