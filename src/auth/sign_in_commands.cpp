/*
 * Signs a player in by a local name or by a password the backend checks, and signs any account
 * out. Both sign-ins end in complete_sign_in, which installs the account and its files; the
 * password path gets there only once the reply has parsed, so an earlier failure leaves the
 * account in place untouched. Sign-out goes local first, then tells the backend with the token
 * that sign_out handed back.
 */
#include "auth/sign_in_commands.h"

#include <fmt/format.h>

#include "auth/accounts.h"
#include "auth/player_uuid.h"
#include "auth/sign_in.h"
#include "core/logged_failure.h"
#include "core/unicode_trim.h"
#include "http/client.h"
#include "records/record.h"
#include "server/backend_replies.h"
#include "server/backend_requests.h"
#include "server/catalog_refresh.h"
#include "server/player_name.h"
#include "server/server_state.h"

namespace launcher::auth {

struct PasswordLogin {
  std::string username;
  std::string password;
};

struct LoginReply {
  std::string username;
  std::string uuid;
  std::string token;
};

}  // namespace launcher::auth

template <>
inline constexpr auto launcher::records::describe<launcher::auth::PasswordLogin> =
    record<auth::PasswordLogin>("PasswordLogin", member("username", &auth::PasswordLogin::username),
                                member("password", &auth::PasswordLogin::password));

// A reply lacking one of these members fails to parse, so no half-filled session reaches
// complete_sign_in.
template <>
inline constexpr auto launcher::records::describe<launcher::auth::LoginReply> =
    record<auth::LoginReply>("LoginReply", required("username", &auth::LoginReply::username),
                             required("uuid", &auth::LoginReply::uuid), required("token", &auth::LoginReply::token));

namespace launcher::auth {

Result<Session> offline_sign_in(const App& app, std::string username, bool remember) {
  auto catalog = server::cached_catalog(app.state<server::Server>(), app);
  if (!catalog->auth.offline) return fail("Offline play is turned off on this server");
  // The trimmed text is what gets checked, hashed into the uuid and stored, so " Ann " and "Ann"
  // are the same player.
  std::string name(trim_unicode_space(username));
  if (!server::valid_player_name(name)) return fail("Use 3\u201316 letters, numbers or underscores");
  Session session{AccountKind::offline, name, offline_uuid(name), std::nullopt};
  auto signed_in = TRY(complete_sign_in(app, session, std::nullopt, remember));
  // The new account is already signed in here; a failure only reports that an earlier one's files
  // stayed on disk.
  TRY(std::move(signed_in.earlier_forgotten));
  return session;
}

runtime::Task<Result<Session>> login_password(App app, std::string username, std::string password, bool remember) {
  std::string name(trim_unicode_space(username));
  // Only the name is trimmed: the password goes out as typed, so one made of spaces passes.
  if (name.empty() || password.empty()) co_return fail("Enter your username and password");
  auto& server = app.state<server::Server>();
  auto found = co_await server::backend_base(server, app);
  std::string base = CO_TRY(std::move(found));

  http::Request request;
  request.method = "POST";
  request.url = base + "/api/auth/login";
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = records::to_compact(PasswordLogin{name, password});
  auto sent = co_await server::open_success(server, std::move(request), base);
  auto opened = CO_TRY(std::move(sent));
  auto body = co_await http::read_body(opened, server::kMaxReplyBytes);
  if (!body) co_return fail(fmt::format("Unexpected reply from the server: {}", body.error()));
  auto reply = records::parse<LoginReply>(*body);
  if (!reply) co_return fail(fmt::format("Unexpected reply from the server: {}", reply.error()));

  // The name comes from the reply, not from what was typed, so the session carries the backend's
  // spelling.
  Session session{AccountKind::password, reply->username, reply->uuid, std::nullopt};
  // Blocking: it writes the files and seals the token with the keyring's key.
  auto sign_in = [app, session, token = reply->token, remember] { return complete_sign_in(app, session, token, remember); };
  auto completed = co_await runtime::run_blocking(std::move(sign_in));
  auto signed_in = CO_TRY(std::move(completed));
  // Comes before the check below, so leftover files of an earlier account don't keep this one's
  // friends connection from starting. The generation covers a sign-out or another sign-in that
  // came during the wait.
  start_friends_of(app, signed_in.generation);
  CO_TRY(std::move(signed_in.earlier_forgotten));
  co_return session;
}

runtime::Task<Result<void>> logout(App app) {
  auto signed_out = sign_out(app);
  auto& token = signed_out.token;

  auto& server = app.state<server::Server>();
  auto base = server::cached_catalog(server, app)->base;
  // An offline or Microsoft account yields no token, and then there is no backend session to
  // close.
  if (token && base) {
    http::Request request;
    request.method = "POST";
    request.url = *base + "/api/auth/logout";
    // The account is gone already: a rejection of its token ends nothing.
    auto told = co_await server::open_answer(server, app, std::move(request), std::move(token));
    // Logged only: the player is signed out whatever the backend says, and the result speaks of
    // the files alone.
    log_if_failed("accounts", told);
  }
  co_return std::move(signed_out.forgotten);
}

}  // namespace launcher::auth
