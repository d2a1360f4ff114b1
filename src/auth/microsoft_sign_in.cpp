/*
 * Runs a device-code sign-in in two halves that share one flow object in MsaState. msa_begin asks
 * for a code, leaves it in the flow and answers the part the player needs; msa_finish takes it up,
 * polls until tokens come, trades them for a game token and profile, and installs the account. It
 * must come second: with no code pending it fails at once. Each half races its work against the
 * flow's stop flag through unless_ended, so a cancel also breaks off a request in flight.
 */
#include "auth/microsoft_sign_in.h"

#include <algorithm>

#include "auth/accounts.h"
#include "auth/player_uuid.h"
#include "auth/sign_in.h"
#include "http/shared_client.h"
#include "http/url_encoding.h"
#include "msa/authority.h"
#include "msa/client_id.h"
#include "msa/msa_state.h"
#include "msa/oauth_errors.h"
#include "msa/xbox_chain.h"
#include "runtime/flag_watch.h"

namespace launcher::auth {

namespace {

// offline_access is what makes the service hand out a refresh token; without one a launch can't
// renew a game token that has run out.
constexpr std::string_view kScope = "XboxLive.signin offline_access";
// Waits the platform asks for are capped here, so that adding them to the
// clock cannot overflow; real codes live for minutes.
constexpr std::uint64_t kLongestWaitSeconds = 24 * 3600;

// The cap comes before the cast, so a huge unsigned count can't turn negative: 100000 is taken as
// 86400, while 900 stays 900. timings.second sets how long one of them lasts.
runtime::Duration seconds_of(const msa::MsaTimings& timings, std::uint64_t seconds) {
  return timings.second * static_cast<std::int64_t>(std::min(seconds, kLongestWaitSeconds));
}

http::Request form_post(std::string url, const std::vector<std::pair<std::string, std::string>>& form) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = http::form_urlencoded(form);
  return request;
}

// The work's value, or "cancelled" once its flow has ended it (wherever it
// waits: a pause or a request in flight).
template <class T>
runtime::Task<Result<T>> unless_ended(msa::SignInFlow::StopFlag stop, runtime::Duration poll,
                                      runtime::Task<Result<T>> work) {
  auto watched = runtime::unless_set(*stop, poll, std::move(work));
  auto outcome = co_await std::move(watched);
  if (!outcome) co_return cancelled();
  co_return std::move(*outcome);
}

// Asks for the tokens until the player has answered or the code expires.
// The caller runs it under the wait's flag, which also stops the pauses.
runtime::Task<Result<msa::MsTokens>> poll_for_tokens(App app, msa::DeviceCode code, std::string client_id,
                                                msa::SignInFlow::StopFlag stop) {
  http::Client& client = *app.state<http::SharedClient>().client;
  const msa::MsaTimings timings = app.state<msa::MsaState>().timings;
  const auto deadline = runtime::Clock::now() + seconds_of(timings, code.expires_in);
  // An interval of 0 is taken as 1, since the loop would otherwise post again without a pause.
  auto interval = seconds_of(timings, code.interval == 0 ? 1 : code.interval);
  const std::string token_url = msa::microsoft_authority(endpoints(app)) + "/token";
  for (;;) {
    // Also looked at before the pause, so that a cancelled flow sends nothing.
    if (stop->load()) co_return cancelled();
    co_await runtime::sleep_for(interval);
    if (stop->load()) co_return cancelled();
    // Looked at after the pause, so that no request starts past the deadline: with 12 seconds to
    // live and an interval of 5, polls go out near 5 and 10, and the third pass ends here.
    if (runtime::Clock::now() > deadline) co_return fail("The code expired. Start again.");

    auto request = form_post(token_url, {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                         {"client_id", client_id},
                                         {"device_code", code.device_code}});
    auto answer = co_await client.send(std::move(request));
    if (!answer) co_return fail(msa::network_error(answer.error()));
    if (answer->status >= 200 && answer->status <= 299) {
      auto tokens = records::parse<msa::MsTokens>(answer->body);
      if (!tokens) co_return fail(msa::unexpected_response(tokens.error()));
      co_return std::move(*tokens);
    }
    // Waiting for the player also arrives as an error status, so the body decides: two error codes
    // go round again, anything else ends the wait.
    auto error = records::parse<msa::OAuthError>(answer->body);
    if (!error) co_return fail(msa::unexpected_response(error.error()));
    if (error->error == "authorization_pending") continue;
    if (error->error == "slow_down") {
      // The longer interval stays for the polls that follow: 5 becomes 10, then 15 after a second
      // slow_down.
      interval = std::min(interval + seconds_of(timings, 5), seconds_of(timings, kLongestWaitSeconds));
      continue;
    }
    if (error->error == "authorization_declined") co_return fail("Sign-in was declined.");
    if (error->error == "expired_token" || error->error == "code_expired")
      co_return fail("The code expired. Start again.");
    co_return fail(msa::oauth_error_message(*error));
  }
}


runtime::Task<Result<msa::DeviceCode>> ask_for_code(App app, std::string client_id) {
  http::Client& client = *app.state<http::SharedClient>().client;
  auto request = form_post(msa::microsoft_authority(endpoints(app)) + "/devicecode",
                           {{"client_id", client_id}, {"scope", std::string(kScope)}});
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return fail(msa::network_error(answer.error()));
  if (answer->status < 200 || answer->status > 299) co_return fail(msa::oauth_error_text(answer->status, answer->body));
  auto code = records::parse<msa::DeviceCode>(answer->body);
  if (!code) co_return fail(msa::unexpected_response(code.error()));
  co_return std::move(*code);
}

// The accounts are touched only once the tokens, the Xbox chain and the skin are through, so a
// failure in the polling or the chain leaves whoever is signed in as they were.
runtime::Task<Result<auth::Session>> finish_sign_in(App app, msa::DeviceCode code, std::string client_id, bool remember,
                                                    msa::SignInFlow::StopFlag stop) {
  auto& state = app.state<msa::MsaState>();
  http::Client& client = *app.state<http::SharedClient>().client;
  auto polled = co_await poll_for_tokens(app, std::move(code), std::move(client_id), stop);
  auto tokens = CO_TRY(std::move(polled));

  Endpoints addresses = endpoints(app);
  std::optional<App> progress = app;
  auto chained = co_await msa::xbox_chain(client, std::move(addresses), tokens.access_token, std::move(progress));
  auto game = CO_TRY(std::move(chained));
  msa::emit_msa_progress(app, "skin");
  std::optional<std::string> skin;
  if (game.skin_url) skin = co_await msa::fetch_skin_data_url(client, *game.skin_url);

  auth::Session session{auth::AccountKind::microsoft, game.profile_name, auth::dashed_uuid(game.profile_id),
                        std::move(skin)};
  // Blocking: it writes the files and seals the token with the keyring's key.
  auto sign_in = [app, session, token = tokens.refresh_token, remember] {
    return auth::complete_sign_in(app, session, token, remember);
  };
  auto completed = co_await runtime::run_blocking(std::move(sign_in));
  auto signed_in = CO_TRY(std::move(completed));
  // After the sign-in, which clears any earlier game token.
  auth::store_game_token(app.state<auth::Accounts>(), game.access_token, game.lifetime);
  state.flow.forget_code(stop);
  // Makes the answer a failure although the player is signed in by now; its message says so, and
  // that the earlier account is still remembered on disk.
  CO_TRY(std::move(signed_in.earlier_forgotten));
  co_return session;
}

}  // namespace

runtime::Task<Result<msa::DeviceCodePrompt>> msa_begin(App app) {
  auto& state = app.state<msa::MsaState>();
  auto work = state.flow.begin();
  auto client_id = CO_TRY(msa::microsoft_client_id());
  auto asking = ask_for_code(app, std::move(client_id));
  auto watched = unless_ended(work, state.timings.cancel_poll, std::move(asking));
  auto asked = co_await std::move(watched);
  auto code = CO_TRY(std::move(asked));
  // Filled before the code is moved into the flow. The device code is left out of it and waits in
  // the flow for msa_finish.
  msa::DeviceCodePrompt prompt{code.user_code, code.verification_uri, code.expires_in, code.interval};
  // A flow that ended meanwhile doesn't take the code, and the player is then shown no prompt for
  // it.
  if (!state.flow.keep_code(work, std::move(code))) co_return cancelled();
  co_return prompt;
}

runtime::Task<Result<auth::Session>> msa_finish(App app, bool remember) {
  auto& state = app.state<msa::MsaState>();
  const auto no_code = [] { return fail("Start Microsoft sign-in first"); };
  if (!state.flow.pending()) co_return no_code();
  // Looked up before wait() is called, so that a failure here leaves a wait that is already
  // running alone.
  auto client_id = CO_TRY(msa::microsoft_client_id());
  // Ends a wait still running for this flow: one poller per code.
  auto wait = state.flow.wait();
  if (!wait) co_return no_code();
  auto finishing = finish_sign_in(app, std::move(wait->code), std::move(client_id), remember, wait->stop);
  auto watched = unless_ended(wait->stop, state.timings.cancel_poll, std::move(finishing));
  co_return co_await std::move(watched);
}

// Answers success whatever was running; a msa_begin or msa_finish still waiting sees its stop flag
// and answers "cancelled" to its own caller.
Result<void> msa_cancel(const App& app) {
  app.state<msa::MsaState>().flow.cancel();
  return {};
}

}  // namespace launcher::auth
