// Offline and password sign-in and sign-out through the command table,
// against a fake backend.
#include "auth/sign_in_commands.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include "auth/accounts_env.h"
#include "auth/launch_credentials.h"
#include "auth/sign_in.h"
#include "server/backend_commands.h"
#include "server/backend_requests.h"
#include "server/catalog_refresh.h"
#include "support/command_caller.h"
#include "support/fake_http_server.h"

namespace launcher::auth {
namespace {

using launcher::test::call_command;
using launcher::test::FakeHttpServer;
using launcher::test::Reply;
using server::test::catalog_reply;
using test::AccountsEnv;
using nlohmann::json;
using namespace std::chrono_literals;

// A backend that names itself as the base and allows every kind of sign-in.
struct Backend {
  // Sets up the answers most tests want. A test that needs another one routes the same path again,
  // which replaces the answer given here.
  Backend() {
    fake.route("GET", "/api/launcher", catalog_reply({{"auth", {{"password", true}, {"offline", true}}}}));
    fake.route("POST", "/api/auth/login", [](const launcher::test::RecordedRequest& request) {
      auto body = json::parse(request.body);
      // One password is right whatever the username, and the name is echoed back, so a test can
      // see from the answer which name was really sent.
      if (body["password"] != "hunter2") return Reply::json(401, {{"error", "Wrong username or password"}});
      // The extra field x checks that unknown members of a reply are ignored.
      return Reply::json(200, {{"username", body["username"]}, {"uuid", "0f3c-uuid"}, {"token", "tok-1"}, {"x", 1}});
    });
    fake.route("POST", "/api/auth/logout", Reply::json(200, json::object()));
  }
  FakeHttpServer fake;
};

TEST(LoginOffline, TrimsThenAppliesTheNameRule) {
  AccountsEnv env;
  const std::string rule = "Use 3\u201316 letters, numbers or underscores";
  struct Case {
    const char* name;
    std::string username;
    std::optional<std::string> signed_in_as;  // none: refused with the rule
  };
  // The length counts after trimming, and a no-break space (U+00A0) is trimmed like an ordinary
  // blank. Letters outside ASCII are refused even when the name has a fitting number of
  // characters, as with the four Cyrillic letters.
  const std::vector<Case> cases = {
      {"2 characters", "ab", std::nullopt},
      {"3 characters", "abc", "abc"},
      {"16 characters", "abcdefghijklmno_", "abcdefghijklmno_"},
      {"17 characters", "abcdefghijklmnopq", std::nullopt},
      {"blanks around", "  Alex_01\u00a0\t", "Alex_01"},
      {"accented letter", "Jos\u00e9", std::nullopt},
      {"cyrillic", "\u0418\u0432\u0430\u043d", std::nullopt},
      {"hyphen", "Ab-cd", std::nullopt},
      {"blank inside", "Ab cd", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto answer = call_command(env.app, "login_offline", {{"username", c.username}, {"remember", false}});
    if (c.signed_in_as) {
      ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
      auto value = json::parse(*answer);
      EXPECT_EQ(value["username"], *c.signed_in_as) << c.name;
      EXPECT_EQ(value["kind"], "offline") << c.name;
      // The answer leaves the skin out altogether when there is none, instead of sending null.
      EXPECT_FALSE(value.contains("skin")) << c.name;
    } else {
      EXPECT_EQ(answer, fail(rule)) << c.name;
    }
  }
  auto steve = call_command(env.app, "login_offline", {{"username", "Steve"}, {"remember", true}});
  EXPECT_EQ(steve, R"({"kind":"offline","username":"Steve","uuid":"5627dd98-e6be-3c21-b8a8-e92344183641"})");
  EXPECT_TRUE(env.has_file("session.json"));
  // The session is remembered, but an offline account has no token, so no account file is written.
  EXPECT_FALSE(env.has_file("account.json"));
  // The friends side of the account it replaces stops; none starts.
  const auto log = env.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "start_friends"), 0) << "an offline sign-in starts no friends";
}

TEST(LoginOffline, RefusedWhenTheCatalogTurnsOfflinePlayOff) {
  Backend backend;
  // The same catalog as in Backend with offline turned off, so the refusal can come from that one
  // setting.
  backend.fake.route("GET", "/api/launcher", catalog_reply({{"auth", {{"password", true}, {"offline", false}}}}));
  AccountsEnv env(backend.fake.url());
  // The command goes by the catalog in memory; without this refresh the server's setting would not
  // be known yet.
  env.run(server::refresh_catalog(*env.server, env.app));
  EXPECT_EQ(call_command(env.app, "login_offline", {{"username", "Steve"}, {"remember", true}}),
            fail("Offline play is turned off on this server"));
  EXPECT_FALSE(current_session(env.app));
}

TEST(LoginPassword, AnswersAndFailuresLeaveTheRightAccountSignedIn) {
  Backend backend;
  AccountsEnv env(backend.fake.url());
  const Session previous{AccountKind::offline, "Steve", "5627dd98-e6be-3c21-b8a8-e92344183641", std::nullopt};
  struct Case {
    const char* name;
    json args;
    // A replaced reply stays in place for the cases after it, as the backend is shared. The cases
    // that rely on the scripted backend therefore come first, and a new one of that sort must not
    // be added at the end.
    std::optional<Reply> login_reply;  // replaces the scripted backend
    std::string message;               // the answer, or its beginning when it ends in ": "
    std::size_t requests;              // login requests this case sends
  };
  const std::string unexpected = "Unexpected reply from the server: ";
  // The first two are refused before anything is sent. The 401 and the 500 show the server's text
  // or its status. The rest are 200 replies that can't be read as a sign-in, whether through a
  // missing token, a wrong type, no JSON, a body that breaks off or one that is too long.
  const std::vector<Case> cases = {
      {"blank username", {{"username", "   "}, {"password", "hunter2"}, {"remember", true}}, std::nullopt,
       "Enter your username and password", 0},
      {"empty password", {{"username", "Alex"}, {"password", ""}, {"remember", true}}, std::nullopt,
       "Enter your username and password", 0},
      {"401 keeps the previous account", {{"username", "Alex"}, {"password", "nope"}, {"remember", true}},
       std::nullopt, "Wrong username or password", 1},
      {"500 without error text", {{"username", "Alex"}, {"password", "hunter2"}, {"remember", true}},
       Reply::text(500, "oops"), "The server answered 500 Internal Server Error", 1},
      {"reply without token", {{"username", "Alex"}, {"password", "hunter2"}, {"remember", true}},
       Reply::json(200, {{"username", "Alex"}, {"uuid", "u"}}), unexpected, 1},
      {"reply with a number for a name", {{"username", "Alex"}, {"password", "hunter2"}, {"remember", true}},
       Reply::json(200, {{"username", 5}, {"uuid", "u"}, {"token", "t"}}), unexpected, 1},
      {"reply that is not json", {{"username", "Alex"}, {"password", "hunter2"}, {"remember", true}},
       Reply::text(200, "<html>"), unexpected, 1},
      {"reply that breaks off", {{"username", "Alex"}, {"password", "hunter2"}, {"remember", true}},
       Reply::cut_short(R"({"username":"Al)", 4096), unexpected, 1},
      {"reply past the cap", {{"username", "Alex"}, {"password", "hunter2"}, {"remember", true}},
       Reply::cut_short("{}", server::kMaxReplyBytes + 1), unexpected, 1},
  };
  // A running total, because the shared backend counts the requests of all cases so far.
  std::size_t sent = 0;
  for (const auto& c : cases) {
    // Signs the earlier account in anew for each case, so that one case that lost it would not
    // make the following ones fail as well.
    ASSERT_TRUE(complete_sign_in(env.app, previous, std::nullopt, true));
    // Taken after the sign-in above, so the comparison covers what the command alone did to the
    // friends side.
    const auto log_before = env.log();
    if (c.login_reply) backend.fake.route("POST", "/api/auth/login", *c.login_reply);
    auto answer = call_command(env.app, "login_password", c.args);
    ASSERT_FALSE(answer.has_value()) << c.name;
    if (c.message.ends_with(": ")) {
      // The second condition requires some detail after the fixed beginning, so the message says
      // more than that the reply was unexpected.
      EXPECT_TRUE(answer.error().starts_with(c.message) && answer.error().size() > c.message.size())
          << c.name << ": " << answer.error();
    } else {
      EXPECT_EQ(answer.error(), c.message) << c.name;
    }
    sent += c.requests;
    EXPECT_EQ(backend.fake.hits("POST", "/api/auth/login"), sent) << c.name;
    EXPECT_EQ(current_session(env.app), previous) << c.name;
    EXPECT_TRUE(env.has_file("session.json")) << c.name;
    EXPECT_EQ(env.log(), log_before) << c.name << ": a failed sign-in leaves the friends side alone";
  }
}

TEST(LoginPassword, ASuccessStoresTheTokenAndStartsFriends) {
  Backend backend;
  AccountsEnv env(backend.fake.url());
  auto answer = call_command(env.app, "login_password",
                             {{"username", " Alex_01 "}, {"password", " hunter2"}, {"remember", true}});
  // The scripted backend accepts exactly "hunter2", so the leading blank must have reached it for
  // the answer to be a refusal.
  EXPECT_EQ(answer, fail("Wrong username or password")) << "the password is sent untrimmed";
  answer = call_command(env.app, "login_password", {{"username", " Alex_01 "}, {"password", "hunter2"}, {"remember", true}});
  EXPECT_EQ(answer, R"({"kind":"password","username":"Alex_01","uuid":"0f3c-uuid"})");
  auto sent = backend.fake.requests();
  // Searched from the end, since the refused attempt before it went to the same path and would be
  // found first.
  auto login = std::find_if(sent.rbegin(), sent.rend(), [](const auto& r) { return r.path() == "/api/auth/login"; });
  EXPECT_EQ(login->body, R"({"username":"Alex_01","password":"hunter2"})");
  EXPECT_EQ(login->header("Content-Type"), "application/json");
  // A sign-in has no token to show yet, so the header must be absent.
  EXPECT_FALSE(login->header("Authorization"));
  EXPECT_EQ(env.backend_token(), "tok-1");
  EXPECT_TRUE(env.has_file("account.json"));
  // One entry for two attempts: the refused sign-in started no friends connection.
  EXPECT_EQ(env.log(), std::vector<std::string>{"start_friends"});
}

TEST(LoginPassword, NoAnswerNamesTheBase) {
  Backend backend;
  AccountsEnv env(backend.fake.url());
  // The refresh succeeds before the login route is reset, so the server is known and just this one
  // request gets no answer.
  env.run(server::refresh_catalog(*env.server, env.app));
  backend.fake.route("POST", "/api/auth/login", Reply::reset());
  EXPECT_EQ(call_command(env.app, "login_password", {{"username", "Alex"}, {"password", "hunter2"}, {"remember", false}}),
            fail("Can't reach the server at " + backend.fake.url() + "."));
}

// The notice is a courtesy to the backend that issued the token. A Microsoft refresh token must
// not be sent there, and an offline account has nothing to end. Whatever the case, the local
// sign-out is the same: session and files gone, friends side reset.
TEST(Logout, TellsTheBackendOnlyForAPasswordAccountWithAKnownBase) {
  struct Case {
    const char* name;
    Session session;
    std::optional<std::string> token;
    bool base_known;
    bool posts;
  };
  const std::vector<Case> cases = {
      {"password with a base", {AccountKind::password, "A", "u", std::nullopt}, "tok-1", true, true},
      {"password, catalog from the cache", {AccountKind::password, "A", "u", std::nullopt}, "tok-1", false, false},
      {"microsoft", {AccountKind::microsoft, "M", "u", std::nullopt}, "ms-refresh", true, false},
      {"offline", {AccountKind::offline, "Steve", "u", std::nullopt}, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    Backend backend;
    // kDeadBase makes the refresh fail, which leaves the launcher without a base from the server,
    // the second case's condition.
    AccountsEnv env(c.base_known ? backend.fake.url() : server::test::kDeadBase);
    env.run(server::refresh_catalog(*env.server, env.app));
    ASSERT_TRUE(complete_sign_in(env.app, c.session, c.token, true)) << c.name;
    EXPECT_EQ(call_command(env.app, "logout", json::object()), "null") << c.name;
    EXPECT_EQ(backend.fake.hits("POST", "/api/auth/logout"), c.posts ? 1u : 0u) << c.name;
    if (c.posts) {
      auto sent = backend.fake.requests().back();
      EXPECT_EQ(sent.header("Authorization"), "Bearer tok-1") << c.name;
      EXPECT_EQ(sent.body, "") << c.name;
    }
    // complete_sign_in by itself adds nothing to this log; starting friends is left to the login
    // command. The reset is therefore the only entry, and it comes for each kind of account.
    EXPECT_EQ(env.log(), std::vector<std::string>{"reset_friends"}) << c.name;
    EXPECT_FALSE(current_session(env.app)) << c.name;
    EXPECT_FALSE(env.has_file("session.json")) << c.name;
    EXPECT_FALSE(env.has_file("account.json")) << c.name;
  }
}

// A password sign-in that comes while a sign-out stops the friends side
// waits for the whole sign-out: it is not signed out again, and its friends
// connection starts after the reset, whichever way the sign-out came.
TEST(SignOut, ASignInDuringTheFriendsResetComesAfterTheWholeSignOut) {
  struct Case {
    const char* name;
    std::function<void(AccountsEnv&)> sign_out;
  };
  const Case cases[] = {
      {"logout", [](AccountsEnv& env) { EXPECT_EQ(call_command(env.app, "logout", json::object()), "null"); }},
      {"a rejected session",
       [](AccountsEnv& env) { EXPECT_TRUE(end_account(env.app, env.accounts().generation(), "Session expired")); }},
  };
  for (const auto& c : cases) {
    Backend backend;
    AccountsEnv env(backend.fake.url());
    env.run(server::refresh_catalog(*env.server, env.app));
    ASSERT_TRUE(complete_sign_in(env.app, {AccountKind::password, "A", "u", std::nullopt}, "tok-0", true)) << c.name;
    // Declared outside the hook so that it outlives the hook's call: a std::async future destroyed
    // inside it would wait there for a sign-in that is itself waiting for the sign-out.
    std::future<commands::Answer> sign_in;
    AccountHooks hooks;
    hooks.start_friends = [&env](const App&) { env.note("start_friends"); };
    hooks.reset_friends = [&](const App&) {
      env.note("reset_friends");
      // The sign-in runs on its own thread while the sign-out is still inside this hook. The wait
      // that follows has a limit because the sign-in can't finish until the hook returns; waiting
      // for it without one would leave both stuck.
      sign_in = std::async(std::launch::async, [&] {
        return call_command(env.app, "login_password", {{"username", "B"}, {"password", "hunter2"}, {"remember", true}});
      });
      // A sign-in that may run beside the reset ends within this wait.
      (void)sign_in.wait_for(std::chrono::milliseconds(500));
    };
    // Put in place after account A is signed in, so the hooks see the sign-out under test and what
    // follows it.
    env.follow_friends(hooks);
    c.sign_out(env);
    // The future is valid only if the reset hook ran; otherwise get() below would have nothing to
    // wait for.
    ASSERT_TRUE(sign_in.valid()) << c.name;
    auto answer = sign_in.get();
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    // Had the sign-in slipped in halfway, the rest of the sign-out would have cleared B's session
    // and files along with A's.
    EXPECT_EQ(current_session(env.app), (Session{AccountKind::password, "B", "0f3c-uuid", std::nullopt})) << c.name;
    EXPECT_TRUE(env.has_file("account.json")) << c.name;
    EXPECT_EQ(env.log(), (std::vector<std::string>{"reset_friends", "start_friends"})) << c.name;
  }
}

TEST(Logout, AnUnreachableBackendStillSignsOut) {
  Backend backend;
  AccountsEnv env(backend.fake.url());
  env.run(server::refresh_catalog(*env.server, env.app));
  backend.fake.route("POST", "/api/auth/logout", Reply::reset());
  ASSERT_TRUE(complete_sign_in(env.app, {AccountKind::password, "A", "u", std::nullopt}, "tok-1", true));
  // The failed notice is not reported to the page, as the player is signed out locally either way.
  EXPECT_EQ(call_command(env.app, "logout", json::object()), "null");
  EXPECT_FALSE(current_session(env.app));
  EXPECT_FALSE(env.has_file("session.json"));
}

TEST(BackendLink, A401ToATokenRequestEndsTheAccountAndAPublicOneDoesNot) {
  Backend backend;
  backend.fake.route("GET", "/api/me/textures", Reply::json(401, {{"error", "Session expired"}}));
  backend.fake.route("GET", "/api/skins/x", Reply::json(401, {{"error", "Who?"}}));
  AccountsEnv env(backend.fake.url());
  ASSERT_TRUE(complete_sign_in(env.app, {AccountKind::password, "A", "u", std::nullopt}, "tok-1", true));

  // A public request carries no token, so its 401 says nothing about the account. It comes back as
  // an ordinary error with the server's text.
  EXPECT_EQ(env.run(server::api_get_public(*env.server, env.app, "/api/skins/x")), fail("Who?"));
  EXPECT_TRUE(current_session(env.app));
  EXPECT_TRUE(env.events->named("account:ended").empty());

  // The token is taken from the accounts at the time of the call, which ties the refusal to the
  // sign-in it belongs to.
  EXPECT_EQ(env.run(server::api_request(*env.server, env.app, "GET", "/api/me/textures", session_token(env.accounts()), std::nullopt)),
            fail("Session expired"));
  EXPECT_FALSE(current_session(env.app));
  EXPECT_FALSE(env.has_file("session.json"));
  EXPECT_FALSE(env.has_file("account.json"));
  EXPECT_EQ(env.log(), std::vector<std::string>{"reset_friends"});
  auto ended = env.events->named("account:ended");
  ASSERT_EQ(ended.size(), 1u);
  // The page gets the backend's own text, so the player can be told why the account ended.
  EXPECT_EQ(ended[0].payload["message"], "Session expired");
}

// Every request that carries the backend token takes the one path that ends
// its sign-in on a 401: the backend's end_account hears the token's
// generation and the backend's text, whichever request was refused. The
// sign-out's own notice finds its account gone already, and ends no other.
TEST(BackendLink, Every401ToATokenRequestEndsItsSignInThroughTheOnePath) {
  // Each case names the route that refuses and the call that reaches it; the checks in the loop
  // are then the same for all four.
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    std::function<void(AccountsEnv&)> request;
    bool announced;  // account:ended is sent
  };
  const Case cases[] = {
      {"a skins command", "GET", "/api/me/textures",
       [](AccountsEnv& env) { EXPECT_FALSE(call_command(env.app, "textures_mine", json::object())); }, true},
      {"a friends command", "POST", "/api/friends",
       [](AccountsEnv& env) { EXPECT_FALSE(call_command(env.app, "friend_add", {{"username", "Steve"}})); }, true},
      {"the check before a launch", "GET", "/api/auth/session",
       [](AccountsEnv& env) {
         // No client is passed: the check of a password account goes to the backend and gets by
         // with null.
         EXPECT_EQ(env.run(ensure_session(env.app, nullptr)), fail("Session expired"));
       },
       true},
      {"the sign-out's notice to the backend", "POST", "/api/auth/logout",
       [](AccountsEnv& env) { EXPECT_EQ(call_command(env.app, "logout", json::object()), "null"); }, false},
  };
  for (const auto& c : cases) {
    Backend backend;
    backend.fake.route(c.method, c.path, Reply::json(401, {{"error", "Session expired"}}));
    AccountsEnv env(backend.fake.url());
    env.run(server::refresh_catalog(*env.server, env.app));
    ASSERT_TRUE(complete_sign_in(env.app, {AccountKind::password, "A", "u", std::nullopt}, "tok-a", true)) << c.name;
    // Read before the request, because the account is gone afterwards and the expected entry must
    // name the sign-in that sent the token.
    const auto generation = env.accounts().generation();

    c.request(env);
    EXPECT_EQ(backend.fake.hits(c.method, c.path), 1u) << c.name;
    EXPECT_EQ(backend.fake.requests().back().header("Authorization"), "Bearer tok-a") << c.name;
    // One entry with the old generation, for the sign-out's notice too. There the account has
    // already been removed when the 401 comes, so the call is recorded but finds nothing to end.
    EXPECT_EQ(env.account_ends(), (std::vector<std::pair<std::uint64_t, std::string>>{{generation, "Session expired"}}))
        << c.name;
    EXPECT_FALSE(current_session(env.app)) << c.name;
    EXPECT_FALSE(env.has_file("account.json")) << c.name;
    auto ended = env.events->named("account:ended");
    // A player who signed out on purpose gets no account:ended event; it is for accounts that end
    // without being asked to.
    ASSERT_EQ(ended.size(), c.announced ? 1u : 0u) << c.name;
    if (c.announced) EXPECT_EQ(ended[0].payload["message"], "Session expired") << c.name;
  }
}

// A refusal that arrives after the player signed out and in as someone else
// was about the earlier account: the account signed in now stays, whichever
// path the refused request took.
TEST(BackendLink, ALate401EndsOnlyTheAccountItWasMadeFor) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    // Gives true when the request came back as an error. The refused request must still fail for
    // its caller even though it ends no account.
    std::function<bool(AccountsEnv&)> refused;  // runs the request to its end
  };
  const Case cases[] = {
      {"a friends command", "POST", "/api/friends",
       [](AccountsEnv& env) { return !call_command(env.app, "friend_add", {{"username", "Steve"}}); }},
      {"a skins command", "GET", "/api/me/textures",
       [](AccountsEnv& env) { return !call_command(env.app, "textures_mine", json::object()); }},
      {"the check before a launch", "GET", "/api/auth/session",
       [](AccountsEnv& env) { return !env.run(ensure_session(env.app, nullptr)); }},
  };
  // The two sessions differ in name and uuid, and their tokens differ below, so a mix-up of the
  // accounts would show in any of the three.
  const Session first{AccountKind::password, "A", "u-a", std::nullopt};
  const Session second{AccountKind::password, "B", "u-b", std::nullopt};
  for (const auto& c : cases) {
    Backend backend;
    // Long enough for the sign-out and the next sign-in, within the launch
    // check's time-out.
    backend.fake.route(c.method, c.path, Reply::json(401, {{"error", "Session expired"}}).after(600ms));
    AccountsEnv env(backend.fake.url());
    env.run(server::refresh_catalog(*env.server, env.app));
    ASSERT_TRUE(complete_sign_in(env.app, first, "tok-a", true)) << c.name;
    auto request = std::async(std::launch::async, [&] { return c.refused(env); });
    // Waits until the server has the request, so it was sent with tok-a. Without this the sign-out
    // could come first, and the request would find no account to speak for.
    ASSERT_TRUE(launcher::test::eventually([&] { return backend.fake.hits(c.method, c.path) == 1; })) << c.name;
    EXPECT_EQ(call_command(env.app, "logout", json::object()), "null") << c.name;
    // Signing in again moves the accounts on to another generation, which is how the late refusal
    // is recognised as belonging to the first sign-in.
    ASSERT_TRUE(complete_sign_in(env.app, second, "tok-b", true)) << c.name;
    EXPECT_TRUE(request.get()) << c.name;
    EXPECT_EQ(current_session(env.app), second) << c.name;
    // The token is checked as well as the session: clearing it alone would leave B shown as signed
    // in but unable to make requests.
    EXPECT_EQ(env.backend_token(), "tok-b") << c.name;
    EXPECT_TRUE(env.has_file("account.json")) << c.name;
    EXPECT_TRUE(env.events->named("account:ended").empty()) << c.name;
  }
}

TEST(BackendLink, FriendCommandsUseThePasswordAccountsToken) {
  Backend backend;
  backend.fake.route("POST", "/api/friends", Reply::json(200, {{"ok", true}}));
  AccountsEnv env(backend.fake.url());
  EXPECT_EQ(call_command(env.app, "friend_add", {{"username", "Bob"}}), fail("Sign in with an account to have friends"));
  ASSERT_TRUE(complete_sign_in(env.app, {AccountKind::microsoft, "M", "u", std::nullopt}, "ms-refresh", false));
  // The Microsoft account does hold a token, so having one is not enough; the kind of account
  // decides whether it may go to the backend.
  EXPECT_EQ(call_command(env.app, "friend_add", {{"username", "Bob"}}), fail("Sign in with an account to have friends"));
  ASSERT_TRUE(complete_sign_in(env.app, {AccountKind::password, "A", "u", std::nullopt}, "tok-1", false));
  // The backend's JSON is handed to the page as it came.
  EXPECT_EQ(call_command(env.app, "friend_add", {{"username", "Bob"}}), R"({"ok":true})");
  EXPECT_EQ(backend.fake.requests().back().header("Authorization"), "Bearer tok-1");
}

}  // namespace
}  // namespace launcher::auth
