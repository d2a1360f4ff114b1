/*
 * Trades a Microsoft access token for a game sign-in in four requests, each needing the answer
 * before it: the Xbox user token, the XSTS token, the game login and the profile. xbox_request
 * serves the first two and maps their failures; xbox_chain sends the other two itself because
 * their statuses have their own meanings. The first failure ends the chain with a text for the
 * player. fetch_skin_data_url stands apart and turns the skin address from the result into a
 * picture.
 */
#include "msa/xbox_chain.h"

#include <fmt/format.h>

#include "http/reason_phrase.h"
#include "msa/oauth_errors.h"
#include "platform/base64.h"

namespace launcher::msa {
namespace {

// Identifiers the services expect whatever address they are reached at.
constexpr std::string_view kUserAuthSite = "user.auth.xboxlive.com";
// The two Xbox requests differ in whom the token is for: the user token names the Xbox party, and
// the XSTS token names the game services, which receive it in the login.
constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
constexpr std::string_view kGameRelyingParty = "rp://api.minecraftservices.com/";

// An unlisted code is shown in decimal, not in the hexadecimal used here: 0x8015DC10 reads as
// "error 2148916240".
std::string xerr_message(std::uint64_t xerr) {
  switch (xerr) {
    case 0x8015DC09:
      return "This Microsoft account has no Xbox profile yet. Sign in once on the Minecraft website to create one.";
    case 0x8015DC0B:
      return "Xbox Live isn't available in your country.";
    case 0x8015DC0C:
    case 0x8015DC0D:
      return "This account needs adult verification on the Xbox website.";
    case 0x8015DC0E:
      return "This is a child account: an adult must add it to a Microsoft family first.";
    default:
      return fmt::format("Xbox Live refused the sign-in (error {}).", xerr);
  }
}

// For successful answers only: a body that does not parse as T becomes an "Unexpected response"
// failure carrying the parser's reason.
template <class T>
Result<T> read_answer(const std::string& body) {
  auto read = records::parse<T>(body);
  if (!read) return fail(unexpected_response(read.error()));
  return std::move(*read);
}

}  // namespace

void emit_msa_progress(const App& app, const std::string& step) { app.emit("msa:progress", step); }

// The address and body are taken by value so that they live in the coroutine while it is
// suspended; the client is a reference and must outlive the task.
runtime::Task<Result<XboxToken>> xbox_request(http::Client& client, std::string url, nlohmann::json body) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  request.body = body.dump();  // keys in byte order, as the services sign them
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return fail(network_error(answer.error()));
  if (answer->status >= 200 && answer->status <= 299) co_return read_answer<XboxToken>(answer->body);
  auto error = records::parse<XboxError>(answer->body);
  // A refusal may come with no readable body or no code in it; then the HTTP status is all there
  // is to report.
  if (!error || !error->xerr)
    co_return fail(fmt::format("Xbox Live sign-in failed ({}).", http::status_text(answer->status)));
  co_return fail(xerr_message(*error->xerr));
}

runtime::Task<Result<GameSignIn>> xbox_chain(http::Client& client, Endpoints endpoints, std::string ms_access_token,
                                             std::optional<App> progress) {
  if (progress) emit_msa_progress(*progress, "xbox");
  nlohmann::json user_body = {
      {"Properties", {{"AuthMethod", "RPS"}, {"RpsTicket", "d=" + ms_access_token}, {"SiteName", kUserAuthSite}}},
      {"RelyingParty", kXboxRelyingParty},
      {"TokenType", "JWT"}};
  std::string user_url = endpoints.xboxUserAuth + "/user/authenticate";
  auto user_answer = co_await xbox_request(client, std::move(user_url), std::move(user_body));
  auto user = CO_TRY(std::move(user_answer));

  // The inner braces around user.token make a JSON array of one string, not a plain string.
  nlohmann::json xsts_body = {{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", {user.token}}}},
                              {"RelyingParty", kGameRelyingParty},
                              {"TokenType", "JWT"}};
  std::string xsts_url = endpoints.xboxXsts + "/xsts/authorize";
  auto xsts_answer = co_await xbox_request(client, std::move(xsts_url), std::move(xsts_body));
  auto xsts = CO_TRY(std::move(xsts_answer));
  // Checked before front(), which must not be called on an empty list.
  if (xsts.display_claims.xui.empty()) co_return fail("Xbox Live returned no user");
  const std::string user_hash = xsts.display_claims.xui.front().uhs;

  if (progress) emit_msa_progress(*progress, "minecraft");
  http::Request login;
  login.method = "POST";
  login.url = endpoints.minecraftServices + "/authentication/login_with_xbox";
  login.headers = {{"Content-Type", "application/json"}};
  // The login joins the user hash and the XSTS token from the same answer: hash "12" and token
  // "ab" give "XBL3.0 x=12;ab".
  login.body = nlohmann::json{{"identityToken", fmt::format("XBL3.0 x={};{}", user_hash, xsts.token)}}.dump();
  auto login_answer = co_await client.send(std::move(login));
  if (!login_answer) co_return fail(network_error(login_answer.error()));
  // A 2xx status passes through the default case and goes on below; every other status ends the
  // chain here.
  switch (login_answer->status) {
    case 403:
      co_return fail(
          "Minecraft rejected this app. New Azure apps must be approved by Mojang before they can sign in to "
          "Minecraft (see README).");
    case 429:
      co_return fail("Too many sign-in attempts. Wait a minute and try again.");
    default:
      if (login_answer->status < 200 || login_answer->status > 299)
        co_return fail(fmt::format("Minecraft sign-in failed ({}).", http::status_text(login_answer->status)));
  }
  auto game = read_answer<McLogin>(login_answer->body);
  auto game_login = CO_TRY(std::move(game));

  if (progress) emit_msa_progress(*progress, "profile");
  http::Request profile_request;
  profile_request.url = endpoints.minecraftServices + "/minecraft/profile";
  profile_request.headers = {{"Authorization", "Bearer " + game_login.access_token}};
  auto profile_answer = co_await client.send(std::move(profile_request));
  if (!profile_answer) co_return fail(network_error(profile_answer.error()));
  // Tested before error_for_status, which would otherwise report a missing profile as a network
  // error.
  if (profile_answer->status == 404) co_return fail("This Microsoft account doesn't own Minecraft: Java Edition.");
  if (auto status = profile_answer->error_for_status(); !status) co_return fail(network_error(status.error()));
  auto read_profile = read_answer<McProfile>(profile_answer->body);
  auto profile = CO_TRY(std::move(read_profile));

  // The values are matched to the members by position; the id and the name are both strings, so
  // swapping them would still compile.
  GameSignIn signed_in{game_login.access_token, game_login.expires_in, profile.id, profile.name, std::nullopt};
  for (const auto& skin : profile.skins)
    if (skin.state == "ACTIVE") {
      signed_in.skin_url = skin.url;
      break;
    }
  co_return signed_in;
}

runtime::Task<std::optional<std::string>> fetch_skin_data_url(http::Client& client, std::string url) {
  // Skins are only ever fetched over TLS, whatever scheme the profile names.
  if (auto plain = url.find("http://"); plain != std::string::npos) url.replace(plain, 7, "https://");
  http::Request request;
  request.url = std::move(url);
  auto answer = co_await client.send(std::move(request));
  // A failed send and a 4xx or 5xx status both give none, so the caller learns no reason for a
  // missing picture.
  if (!answer || (answer->status >= 400 && answer->status <= 599)) co_return std::nullopt;
  co_return platform::png_data_url(answer->body);
}

}  // namespace launcher::msa
