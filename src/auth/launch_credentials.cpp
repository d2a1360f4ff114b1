#include "auth/launch_credentials.h"

#include <chrono>

#include "auth/account_files.h"
#include "auth/accounts.h"
#include "auth/player_uuid.h"
#include "auth/sign_in.h"
#include "http/url_encoding.h"
#include "msa/authority.h"
#include "msa/client_id.h"
#include "msa/msa_records.h"
#include "msa/oauth_errors.h"
#include "msa/xbox_chain.h"
#include "records/json_fields.h"
#include "records/record.h"
#include "server/backend_requests.h"
#include "server/catalog_refresh.h"
#include "server/server_state.h"

namespace launcher::auth {
namespace {

// A game token with no more than this left is renewed before a launch.
constexpr auto kFreshFor = std::chrono::seconds(300);

const std::string kNotSignedIn = "Not signed in";

LaunchCredentials legacy(std::string username, std::string uuid, std::optional<std::string> server_token) {
  return {std::move(username), undashed_uuid(uuid), "0", std::move(server_token), "legacy"};
}

runtime::Task<Result<LaunchCredentials>> password_credentials(App app, Session session) {
  // A 401 that comes after a sign-out or another sign-in is about an account
  // that is gone: it must not end the one signed in now.
  auto held = session_token(app.state<Accounts>());
  if (!held) co_return fail("Sign in again to play.");
  std::optional<std::string> token = held->token;
  auto& server = app.state<server::Server>();
  auto base = server::cached_catalog(server, app)->base;
  if (!base) co_return legacy(session.username, session.uuid, token);

  http::Request check;
  check.url = *base + "/api/auth/session";
  check.timeout = server.timings().session_check_timeout;
  auto opened = co_await server::open_answer(server, app, std::move(check), std::move(*held));
  // Only a rejected token stops the launch (its account has ended then); any
  // other trouble with the check lets the game start under the stored name.
  auto answer = CO_TRY(std::move(opened));
  if (!answer || answer->status() < 200 || answer->status() > 299)
    co_return legacy(session.username, session.uuid, token);
  auto body = co_await http::read_body(*answer, server::kMaxReplyBytes);
  if (body) {
    auto value = records::parse_value(*body);
    if (value) {
      auto username = records::optional_text_of(*value, "username");
      auto uuid = records::optional_text_of(*value, "uuid");
      if (username && uuid) co_return legacy(*username, *uuid, token);
    }
  }
  co_return legacy(session.username, session.uuid, token);
}

runtime::Task<Result<LaunchCredentials>> microsoft_credentials(App app, Session session,
                                                               std::shared_ptr<http::Client> client) {
  auto& accounts = app.state<Accounts>();
  if (auto game = accounts.game_token(); game && game_token_fresh(*game, kFreshFor, accounts.token_clock()))
    co_return LaunchCredentials{session.username, undashed_uuid(session.uuid), game->token, std::nullopt, "msa"};

  // A sign-out or another sign-in while the renewal runs makes its tokens
  // belong to nobody: they are then dropped rather than stored.
  const auto generation = accounts.generation();
  auto refresh_token = accounts.token();
  if (!refresh_token) co_return fail("Your Microsoft sign-in expired. Sign in again.");
  auto client_id = CO_TRY(msa::microsoft_client_id());

  http::Request renewal;
  renewal.method = "POST";
  renewal.url = msa::microsoft_authority(endpoints(app)) + "/token";
  renewal.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  renewal.body = http::form_urlencoded({{"grant_type", "refresh_token"},
                                        {"client_id", client_id},
                                        {"refresh_token", *refresh_token},
                                        {"scope", "XboxLive.signin offline_access"}});
  auto answer = co_await client->send(std::move(renewal));
  if (!answer) co_return fail(msa::network_error(answer.error()));
  if (answer->status < 200 || answer->status > 299)
    co_return fail(msa::oauth_error_text(answer->status, answer->body));
  auto tokens = records::parse<msa::MsTokens>(answer->body);
  if (!tokens) co_return fail(msa::unexpected_response(tokens.error()));

  if (tokens->refresh_token) {
    // Blocking: it seals the token with the keyring's key and writes account.json.
    auto renew = [app, generation, token = *tokens->refresh_token] { return renew_token(app, generation, token); };
    const bool renewed = co_await runtime::run_blocking(std::move(renew));
    if (!renewed) co_return fail(kNotSignedIn);
  } else if (accounts.generation() != generation) {
    co_return fail(kNotSignedIn);
  }

  Endpoints addresses = endpoints(app);
  std::optional<App> no_progress;
  auto chained = co_await msa::xbox_chain(*client, std::move(addresses), tokens->access_token, std::move(no_progress));
  auto game = CO_TRY(std::move(chained));
  if (accounts.generation() != generation) co_return fail(kNotSignedIn);
  store_game_token(accounts, game.access_token, game.lifetime);
  co_return LaunchCredentials{game.profile_name, game.profile_id, game.access_token, std::nullopt, "msa"};
}

}  // namespace

runtime::Task<Result<LaunchCredentials>> ensure_session(App app, std::shared_ptr<http::Client> client) {
  auto session = current_session(app);
  if (!session) co_return fail(kNotSignedIn);
  switch (session->kind) {
    case AccountKind::offline:
      co_return legacy(session->username, session->uuid, std::nullopt);
    case AccountKind::password:
      co_return co_await password_credentials(std::move(app), std::move(*session));
    case AccountKind::microsoft:
      co_return co_await microsoft_credentials(std::move(app), std::move(*session), std::move(client));
  }
  die("unknown account kind");
}

}  // namespace launcher::auth
