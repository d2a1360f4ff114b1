/*
 * Answers page commands by calling the backend. The catalog command asks for no session itself;
 * both friend commands first get a token through friends_session() and, when there is none, end
 * with its failure before any request.
 */
#include "server/backend_commands.h"

#include "core/unicode_trim.h"
#include "server/backend_requests.h"
#include "server/catalog_refresh.h"
#include "server/player_name.h"

namespace launcher::server {
namespace {

// The backend token of a signed-in password account.
Result<SessionToken> friends_session(const App& app) {
  if (auto token = session_token(app)) return std::move(*token);
  return fail("Sign in with an account to have friends");
}

}  // namespace

runtime::Task<Result<commands::JsonText>> get_catalog(App app) {
  auto catalog = co_await refresh_catalog(app.state<Server>(), app);
  co_return commands::JsonText{catalog_json(*catalog)};
}

runtime::Task<Result<nlohmann::json>> friend_add(App app, std::string username) {
  auto token = CO_TRY(friends_session(app));
  nlohmann::json body = {{"username", std::string(trim_unicode_space(username))}};
  co_return co_await api_request(app.state<Server>(), app, "POST", "/api/friends", std::move(token), std::move(body));
}

runtime::Task<Result<nlohmann::json>> friend_remove(App app, std::string username) {
  auto token = CO_TRY(friends_session(app));
  // Here the name becomes part of the request path, where friend_add sends it in a JSON body, so a
  // name that fails the check is refused before a request is made.
  if (!valid_player_name(username)) co_return fail("Unknown player");
  co_return co_await api_request(app.state<Server>(), app, "DELETE", "/api/friends/" + username, std::move(token),
                                 std::nullopt);
}

}  // namespace launcher::server
