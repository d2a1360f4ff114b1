// What a launch gets for each kind of account, against fakes of the backend
// and the Microsoft services.
#include "auth/launch_credentials.h"

#include <thread>

#include <gtest/gtest.h>

#include "auth/account_files.h"
#include "auth/sign_in.h"
#include "msa/msa_env.h"
#include "server/catalog_refresh.h"

namespace launcher::auth {
namespace {

using msa::test::json;
using msa::test::kProfileId;
using msa::test::MicrosoftServices;
using msa::test::MsaEnv;
using msa::test::Reply;
using msa::test::tokens_with_refresh;
using namespace std::chrono_literals;

// The session keeps its uuid with dashes, while the launch is expected to carry it without them,
// so the tests below compare against the same digits with the dashes gone.
const Session kOfflineSteve{AccountKind::offline, "Steve", "5627dd98-e6be-3c21-b8a8-e92344183641", std::nullopt};
// The uuid is deliberately not 32 digits long: dashes are dropped whatever the shape, so
// 0f3c-aa-11 launches as 0f3caa11.
const Session kPasswordAlex{AccountKind::password, "Alex", "0f3c-aa-11", std::nullopt};
const Session kMicrosoft{AccountKind::microsoft, "Notch", "069a79f4-44e9-4726-a5be-fca90e38aaf5", std::nullopt};

// Blocks the calling thread until the check has its result, so a test that needs something to
// happen during the check does it from a second thread.
Result<LaunchCredentials> ensure(MsaEnv& env) { return env.run(ensure_session(env.app, env.client())); }

TEST(LaunchCredentials, OfflineAndNobody) {
  MicrosoftServices services;
  MsaEnv env(services.fake);
  EXPECT_EQ(ensure(env), fail("Not signed in"));
  // An offline account has no token to store, hence the nullopt; the last argument is whether to
  // remember the account on disk.
  ASSERT_TRUE(complete_sign_in(env.app, kOfflineSteve, std::nullopt, false));
  // With no token of its own, an offline launch passes "0" as the access token and "legacy" as the
  // user type.
  EXPECT_EQ(ensure(env), (LaunchCredentials{"Steve", "5641298d75e465879e665c2dbb7aba44", "0", std::nullopt, "legacy"}));
  EXPECT_TRUE(services.fake.requests().empty());
}

// A JSON answer sent a byte every 300 ms: pieces bytes take pieces * 300 ms.
Reply trickled(int status, std::size_t pieces) {
  // The JSON text is 30 bytes, so trickled(200, 30) sends 60 pieces and takes 18 s in all. The
  // blanks after the closing brace keep the body valid JSON, so time is the one reason to turn it
  // down. Bytes keep coming every 300 ms, so a time-out that restarted at each byte would not end
  // the wait.
  std::vector<launcher::test::Piece> sent;
  const std::string body = R"({"username":"Slow","uuid":"x"})" + std::string(pieces, ' ');
  for (char byte : body) sent.push_back({300ms, std::string(1, byte)});
  return Reply::stream(status, std::move(sent));
}

TEST(LaunchCredentials, PasswordAccountsAreCheckedByTheBackend) {
  struct Case {
    const char* name;
    std::optional<Reply> check;  // none: the catalog in memory has no base
    Result<LaunchCredentials> credentials;
    bool signed_out;
  };
  // What the launch falls back on when the check gives no usable answer: the name and uuid of the
  // session as signed in, with the token kept beside it.
  const LaunchCredentials stored{"Alex", "0f3caa11", "0", "tok-1", "legacy"};
  // Of these answers, the 401s alone stop the launch and sign the player out. A usable 200
  // replaces name and uuid for this launch, with "ab-cd" passed on as "abcd", and the token stays
  // the stored one. The rest, whether late, malformed, too long or a server error, let the player
  // launch with the stored values. The reply cap case is 8 MiB plus one byte, 8388609 blanks.
  const std::vector<Case> cases = {
      {"usable answer", Reply::json(200, {{"username", "Alex2"}, {"uuid", "ab-cd"}, {"x", 1}}),
       LaunchCredentials{"Alex2", "abcd", "0", "tok-1", "legacy"}, false},
      {"uuid a number", Reply::json(200, {{"username", "Alex2"}, {"uuid", 5}}), stored, false},
      {"not json", Reply::text(200, "hi"), stored, false},
      {"500", Reply::text(500, ""), stored, false},
      {"slower than the check's time-out", Reply::json(200, {{"username", "Late"}, {"uuid", "x"}}).after(1500ms), stored, false},
      {"a body trickled past the check's time-out", trickled(200, 30), stored, false},
      {"a body past the reply cap", Reply::text(200, std::string((8u << 20) + 1, ' ')), stored, false},
      {"401", Reply::json(401, {{"error", "Session expired"}}), fail("Session expired"), true},
      {"401 without error", Reply::text(401, ""), fail("The server answered 401 Unauthorized"), true},
      {"no base", std::nullopt, stored, false},
  };
  for (const auto& c : cases) {
    // A new fake and environment for each case keep the request counts and events below free of
    // what earlier cases did.
    MicrosoftServices services;
    services.fake.route("GET", "/api/launcher", server::test::catalog_reply({}));
    if (c.check) services.fake.route("GET", "/api/auth/session", *c.check);
    MsaEnv env(services.fake, c.check ? services.fake.url() : server::test::kDeadBase);
    // The check is sent to the base named by the catalog in memory, so the refresh has to come
    // before it. With kDeadBase the refresh brings no base, and the check is skipped.
    env.run(server::refresh_catalog(*env.server, env.app));
    ASSERT_TRUE(complete_sign_in(env.app, kPasswordAlex, "tok-1", true)) << c.name;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ensure(env), c.credentials) << c.name;
    // Three seconds is well under the 18 s of the trickled body, so that case passes only if the
    // time-out covers the body as well as the wait for the headers.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.name << ": the check's time-out bounds the launch";
    // One request and no more: a failed or late check is not tried again before the launch.
    EXPECT_EQ(services.fake.hits("GET", "/api/auth/session"), c.check ? 1u : 0u) << c.name;
    if (c.check) {
      EXPECT_EQ(services.fake.requests().back().header("Authorization"), "Bearer tok-1") << c.name;
    }
    EXPECT_EQ(!current_session(env.app), c.signed_out) << c.name;
    EXPECT_EQ(env.events->named("account:ended").size(), c.signed_out ? 1u : 0u) << c.name;
    // An absent session becomes an empty Session, whose uuid is "". In the first case the launch
    // got "abcd" from the backend, yet the session must still hold 0f3c-aa-11.
    EXPECT_EQ(current_session(env.app).value_or(Session{}).uuid, c.signed_out ? "" : kPasswordAlex.uuid)
        << c.name << ": the stored session keeps its own values";
  }
}

// A 401 that arrives after the player signed in again is about the account
// that is gone: the launch fails, the account signed in now stays.
TEST(LaunchCredentials, ALate401EndsNobodySignedInSince) {
  MicrosoftServices services;
  services.fake.route("GET", "/api/launcher", server::test::catalog_reply({}));
  // The 300 ms give the second thread time to sign in as someone else while the refusal is still
  // on its way.
  services.fake.route("GET", "/api/auth/session", Reply::json(401, {{"error", "Session expired"}}).after(300ms));
  MsaEnv env(services.fake, services.fake.url());
  env.run(server::refresh_catalog(*env.server, env.app));
  ASSERT_TRUE(complete_sign_in(env.app, kPasswordAlex, "tok-1", true));
  // Waiting for the hit makes sure the check has left with tok-1 before the account changes.
  // Signing in earlier would make the check run for the offline account, which sends nothing.
  std::thread signer_in([&] {
    while (services.fake.hits("GET", "/api/auth/session") == 0) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(complete_sign_in(env.app, kOfflineSteve, std::nullopt, true));
  });
  EXPECT_EQ(ensure(env), fail("Session expired"));
  signer_in.join();
  EXPECT_EQ(current_session(env.app), kOfflineSteve);
  // This is the file of the second, remembered sign-in; handling the old refusal must not delete
  // it.
  EXPECT_TRUE(env.has_file("session.json"));
  EXPECT_TRUE(env.events->named("account:ended").empty());
}

TEST(LaunchCredentials, MicrosoftReusesAFreshGameTokenAndRenewsAStaleOne) {
  using std::chrono::hours;
  using std::chrono::seconds;
  struct Case {
    const char* name;
    // The token as kept, from the clock's reading at the check.
    platform::ElapsedClock::duration left;
    bool renews;
  };
  // The cases bracket the margin a kept token needs. The first has 301.5 s, so it stays above 300
  // s as long as less than 1.5 s passes between keeping the token and checking it.
  const std::vector<Case> cases = {
      {"301 s left", seconds(301) + 500ms, false},
      // exactly 300 s: no margin for the time the check takes
      {"300 s left", seconds(300), true},
      {"expired", seconds(-5), true},
      {"given an hour ago for a day", hours(23), false},
  };
  for (const auto& c : cases) {
    MicrosoftServices services;
    MsaEnv env(services.fake);
    ASSERT_TRUE(complete_sign_in(env.app, kMicrosoft, "ms-refresh-1", true));
    // The expiry is a reading of the accounts' own token clock plus the time left, the same clock
    // the check reads, so no wall-clock time enters here.
    env.accounts().set_game_token(GameToken{"old-game", env.accounts().token_clock() + c.left});
    auto credentials = ensure(env);
    ASSERT_TRUE(credentials.has_value()) << c.name << ": " << credentials.error();
    if (c.renews) {
      EXPECT_EQ(*credentials, (LaunchCredentials{"Notch", kProfileId, "game-token", std::nullopt, "msa"})) << c.name;
      EXPECT_EQ(services.token_times().size(), 1u) << c.name;
      EXPECT_EQ(env.accounts().game_token()->token, "game-token") << c.name;
      // The renewal's answer brought a new refresh token, and it has to replace the old one both
      // in memory and on disk. If the file kept ms-refresh-1, the next start would renew with an
      // outdated token.
      EXPECT_EQ(env.accounts().token(), "ms-refresh-2") << c.name;
      EXPECT_EQ(test::read_stored_token(env.accounts()), "ms-refresh-2") << c.name;
      // A local copy of the recorded requests, so the reference taken from it below stays valid.
      // The renewal must be the first request, since the steps after it need its access token.
      const auto requests = services.fake.requests();
      ASSERT_FALSE(requests.empty()) << c.name;
      const auto& renewal = requests.front();
      EXPECT_EQ(renewal.body,
                "grant_type=refresh_token&client_id=client-1&refresh_token=ms-refresh-1&scope=XboxLive.signin+offline_access")
          << c.name;
      // The day's token just given is trusted at the next launch.
      auto again = ensure(env);
      ASSERT_TRUE(again.has_value()) << c.name;
      EXPECT_EQ(again->access_token, "game-token") << c.name;
      EXPECT_EQ(services.token_times().size(), 1u) << c.name;
    } else {
      // No request was made, so the uuid comes from the session itself: its dashed form without
      // the dashes equals kProfileId.
      EXPECT_EQ(*credentials, (LaunchCredentials{"Notch", kProfileId, "old-game", std::nullopt, "msa"})) << c.name;
      EXPECT_TRUE(services.fake.requests().empty()) << c.name;
    }
    // The progress steps belong to a sign-in; a renewal before a launch goes through without
    // reporting them.
    EXPECT_TRUE(env.progress().empty()) << c.name;
  }
}

// The age of a kept game token is the time that passed, whatever the wall
// clock says: the player (or a time service) may set it back meanwhile.
TEST(LaunchCredentials, AGameTokenPastItsLifetimeIsRenewedThoughTheWallClockWentBack) {
  using std::chrono::hours;
  using std::chrono::minutes;
  struct Case {
    const char* name;
    std::chrono::nanoseconds passed;  // since the hour's token was given
    bool renews;
  };
  // The token lives 3600 s. After 50 minutes 600 s are left, above the 300 s margin, so it is
  // reused; after 61 minutes it is 60 s past its end and must be renewed.
  const Case cases[] = {
      {"an hour and a half, the wall clock set back as much", hours(1) + minutes(30), true},
      {"an hour and a minute, the wall clock set back as much", hours(1) + minutes(1), true},
      {"fifty minutes", minutes(50), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MicrosoftServices services;
    MsaEnv env(services.fake);
    ASSERT_TRUE(complete_sign_in(env.app, kMicrosoft, "ms-refresh-1", true));
    // Stored through the function that takes a lifetime in seconds, so the test covers how the
    // expiry is worked out as well as how it is compared.
    store_game_token(env.accounts(), "old-game", 3600);
    env.pass_time(c.passed);
    auto credentials = ensure(env);
    ASSERT_TRUE(credentials.has_value()) << credentials.error();
    EXPECT_EQ(credentials->access_token, c.renews ? "game-token" : "old-game");
    EXPECT_EQ(services.token_times().size(), c.renews ? 1u : 0u);
  }
}

TEST(LaunchCredentials, RenewalKeepsTheOldRefreshTokenWhenNoneComesAndWritesOnlyWhenRemembered) {
  for (bool remember : {true, false}) {
    MicrosoftServices services;
    // The first answer has an access token but no refresh token, so the one in hand has to go on
    // serving.
    services.token_replies({Reply::json(200, {{"access_token", "ms-access"}})});
    MsaEnv env(services.fake);
    ASSERT_TRUE(complete_sign_in(env.app, kMicrosoft, "ms-refresh-1", remember));
    // Read before the renewal to compare afterwards. When the account is not remembered there is
    // no file, and both readings must agree on that too.
    auto before = env.read_data_file("account.json");
    ASSERT_TRUE(ensure(env).has_value());
    EXPECT_EQ(env.accounts().token(), "ms-refresh-1");
    EXPECT_EQ(env.read_data_file("account.json"), before) << "not rewritten";

    services.token_replies({Reply::json(200, tokens_with_refresh())});
    // The first launch left a fresh game token, which would be reused without a request. Dropping
    // it forces the second renewal, the one that brings ms-refresh-3.
    env.accounts().set_game_token(std::nullopt);
    ASSERT_TRUE(ensure(env).has_value());
    EXPECT_EQ(env.accounts().token(), "ms-refresh-3");
    // A new refresh token must not create the file for a player who chose not to be remembered.
    EXPECT_EQ(env.has_file("account.json"), remember);
    if (remember) {
      EXPECT_EQ(test::read_stored_token(env.accounts()), "ms-refresh-3");
    }
  }
}

TEST(LaunchCredentials, RenewalFailures) {
  struct Case {
    const char* name;
    std::optional<std::string> refresh_token;
    Reply token_reply;
    std::string message;  // or its beginning when it ends in ": "
  };
  // Only a missing refresh token and invalid_grant ask for a new sign-in. The others report what
  // went wrong this time, as the same token may still work later.
  const std::vector<Case> cases = {
      {"no refresh token", std::nullopt, Reply::json(200, json::object()), "Your Microsoft sign-in expired. Sign in again."},
      {"invalid grant", "r", Reply::json(400, {{"error", "invalid_grant"}}), "Your Microsoft sign-in expired. Sign in again."},
      {"refused otherwise", "r", Reply::text(503, ""), "Microsoft sign-in failed (503 Service Unavailable)"},
      {"unreadable", "r", Reply::json(200, {{"token", "x"}}), "Unexpected response from Microsoft: "},
      {"no answer", "r", Reply::reset(), "Network error: "},
  };
  for (const auto& c : cases) {
    MicrosoftServices services;
    services.token_replies({c.token_reply});
    MsaEnv env(services.fake);
    ASSERT_TRUE(complete_sign_in(env.app, kMicrosoft, c.refresh_token, true));
    auto credentials = ensure(env);
    ASSERT_FALSE(credentials.has_value()) << c.name;
    if (c.message.ends_with(": ")) EXPECT_TRUE(credentials.error().starts_with(c.message)) << c.name << ": " << credentials.error();
    else EXPECT_EQ(credentials.error(), c.message) << c.name;
    EXPECT_EQ(current_session(env.app), kMicrosoft) << c.name << ": still signed in";
  }
}

TEST(LaunchCredentials, AChainFailureKeepsTheNewRefreshTokenForTheNextLaunch) {
  MicrosoftServices services;
  // An empty xui list makes the chain fail after the token request has already succeeded, which is
  // the order this test needs.
  services.fake.route("POST", "/xsts/authorize",
                      Reply::json(200, {{"Token", "t"}, {"DisplayClaims", {{"xui", json::array()}}}}));
  MsaEnv env(services.fake);
  ASSERT_TRUE(complete_sign_in(env.app, kMicrosoft, "ms-refresh-1", true));
  EXPECT_EQ(ensure(env), fail("Xbox Live returned no user"));
  // The new refresh token is kept before the chain runs, so a failure further on does not lose it.
  EXPECT_EQ(env.accounts().token(), "ms-refresh-2");
  EXPECT_FALSE(env.accounts().game_token());
}

TEST(LaunchCredentials, ASignOutDuringARenewalBringsNothingBack) {
  MicrosoftServices services;
  // Holds the renewal open for 300 ms, so that the sign-out, which waits for the token request to
  // arrive, falls inside it.
  services.token_replies({Reply::json(200, tokens_with_refresh()).after(300ms)});
  MsaEnv env(services.fake);
  ASSERT_TRUE(complete_sign_in(env.app, kMicrosoft, "ms-refresh-1", true));
  std::thread signer_out([&] {
    while (services.token_times().empty()) std::this_thread::sleep_for(1ms);
    (void)sign_out(env.app);
  });
  EXPECT_EQ(ensure(env), fail("Not signed in"));
  signer_out.join();
  EXPECT_FALSE(env.has_file("account.json"));
  EXPECT_FALSE(env.has_file("session.json"));
  EXPECT_FALSE(env.accounts().token());
  EXPECT_FALSE(env.accounts().game_token());
  // The account is looked at again once the tokens arrive; with nobody signed in, the Xbox Live
  // chain is not started.
  EXPECT_EQ(services.fake.hits("POST", "/user/authenticate"), 0u);
}

}  // namespace
}  // namespace launcher::auth
