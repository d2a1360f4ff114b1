/*
 * Calls the catalog and friend commands by name, as a caller of the app would, against a fake HTTP
 * server that records the requests it gets. A test sets up the server's routes, builds an
 * environment on its URL, signs in where an account is needed, and then checks both the answer and
 * what reached the server. Checking both sides shows whether a fetch was shared, a name was
 * altered, or a refusal came before anything was sent.
 */
#include "server/backend_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "server/backend_env.h"
#include "support/command_caller.h"
#include "support/fake_http_server.h"

namespace launcher::server {
namespace {

using launcher::test::call_command;
using launcher::test::FakeHttpServer;
using launcher::test::Reply;
using namespace std::chrono_literals;
using test::BackendEnv;
using test::catalog_reply;

struct CatalogBackend {
  CatalogBackend() {
    fake.route("GET", "/api/launcher", catalog_reply({{"revision", 3}}));
    fake.route("POST", "/api/friends", Reply::json(200, {{"sent", true}}));
    fake.route_prefix("DELETE", "/api/friends/", [](const auto&) { return Reply::json(200, {{"removed", true}}); });
  }
  // Leaves out other traffic such as catalog fetches, so tests can count friend requests exactly.
  std::vector<launcher::test::RecordedRequest> friend_calls() const {
    std::vector<launcher::test::RecordedRequest> out;
    for (auto& r : fake.requests())
      if (r.path().starts_with("/api/friends")) out.push_back(r);
    return out;
  }
  FakeHttpServer fake;
};

TEST(GetCatalog, AnswersAFreshCatalogOnEveryCall) {
  CatalogBackend backend;
  // Declared after the backend and so destroyed before it: the server outlives the environment
  // that talks to it.
  BackendEnv env(backend.fake.url());
  auto first = call_command(env.app, "get_catalog", nlohmann::json::object());
  auto second = call_command(env.app, "get_catalog", nlohmann::json::object());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first, second);
  // Equal answers alone could come from a cache; two hits show that the second call fetched again.
  EXPECT_EQ(backend.fake.hits("GET", "/api/launcher"), 2u);
  auto catalog = parse_catalog(*first);
  ASSERT_TRUE(catalog.has_value());
  EXPECT_EQ(*first, catalog_json(*catalog));  // the compact form, members in order
  EXPECT_EQ(catalog->source, "server");
  EXPECT_EQ(catalog->revision, 3u);
}

// Many callers at once share fetches instead of each fetching, parsing and
// holding a catalog of its own; still, each gets a catalog fetched after it
// asked.
TEST(GetCatalog, CallersAtOnceShareFetchesThatStartedAfterThemEach) {
  CatalogBackend backend;
  // The first fetch lasts long enough for all fifty callers to arrive while
  // it runs, even when starting their threads is slow: they then share at
  // most it and the one after it.
  backend.fake.route("GET", "/api/launcher", catalog_reply({{"revision", 1}}).after(400ms));
  BackendEnv env(backend.fake.url(), {.fetch_timeout = 3s, .public_timeout = 3s});  // room on a busy machine
  // Holds each thread until all fifty have arrived. This needs std::launch::async, since a
  // deferred call would run inside the first get() and wait at the latch forever.
  std::latch all_started(50);
  std::vector<std::future<commands::Answer>> many;
  for (int i = 0; i < 50; ++i)
    many.push_back(std::async(std::launch::async, [&] {
      all_started.arrive_and_wait();
      return call_command(env.app, "get_catalog", nlohmann::json::object());
    }));
  for (auto& answer : many) {
    auto text = answer.get();
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(parse_catalog(*text)->revision, 1u);
  }
  // Without sharing there would be fifty hits, one for each caller.
  EXPECT_LE(backend.fake.hits("GET", "/api/launcher"), 2 * kMostRefreshesAtOnce);

  // One that comes while a fetch runs gets the next one, not the running one's.
  auto early = std::async(std::launch::async, [&] { return call_command(env.app, "get_catalog", nlohmann::json::object()); });
  // The early request must have reached the server before the route changes, or it could be
  // answered with revision 2 as well.
  ASSERT_TRUE(launcher::test::eventually([&] { return backend.fake.in_flight() == 1; }));
  backend.fake.route("GET", "/api/launcher", catalog_reply({{"revision", 2}}).after(100ms));
  auto late = call_command(env.app, "get_catalog", nlohmann::json::object());
  EXPECT_EQ(parse_catalog(*early.get())->revision, 1u);
  ASSERT_TRUE(late) << late.error();
  EXPECT_EQ(parse_catalog(*late)->revision, 2u);
}

TEST(GetCatalog, NeverFailsWhenTheBackendIsDown) {
  BackendEnv env;
  auto answer = call_command(env.app, "get_catalog", nlohmann::json::object());
  ASSERT_TRUE(answer.has_value());
  // The source tells the fallback apart from a fetched catalog, which says "server".
  EXPECT_EQ(parse_catalog(*answer)->source, "bundled");
}

TEST(FriendCommands, SendTheTrimmedOrCheckedNameWithTheToken) {
  CatalogBackend backend;
  BackendEnv env(backend.fake.url());
  env.sign_in("tok-9");

  // The bytes C2 A0 are a no-break space in UTF-8, so trimming has to go beyond ASCII blanks. The
  // literal is split because the A of Alex would otherwise be read as another hex digit of the
  // escape.
  EXPECT_EQ(call_command(env.app, "friend_add", {{"username", " \xC2\xA0" "Alex\t"}}), R"({"sent":true})");
  EXPECT_EQ(call_command(env.app, "friend_remove", {{"username", "Steve_2"}}), R"({"removed":true})");
  auto calls = backend.friend_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].body, R"({"username":"Alex"})");
  EXPECT_EQ(calls[0].header("Authorization"), "Bearer tok-9");
  EXPECT_EQ(calls[1].method, "DELETE");
  EXPECT_EQ(calls[1].target, "/api/friends/Steve_2");
  EXPECT_EQ(calls[1].header("Authorization"), "Bearer tok-9");
}

TEST(FriendCommands, RefuseWithoutSendingAnything) {
  CatalogBackend backend;
  BackendEnv env(backend.fake.url());
  struct Case {
    const char* name;
    bool signed_in;
    std::string command;
    nlohmann::json args;
    std::string message;
  };
  // Unlike friend_add, friend_remove does not trim: the name becomes part of the request path, so
  // " Alex " is refused as it stands. "../x" has an acceptable length of four and is refused for
  // its characters.
  const std::vector<Case> cases = {
      {"add while signed out", false, "friend_add", {{"username", "Alex"}}, "Sign in with an account to have friends"},
      {"remove while signed out", false, "friend_remove", {{"username", "Alex"}},
       "Sign in with an account to have friends"},
      {"remove with blanks", true, "friend_remove", {{"username", " Alex "}}, "Unknown player"},
      {"remove with two characters", true, "friend_remove", {{"username", "Al"}}, "Unknown player"},
      {"remove with seventeen characters", true, "friend_remove", {{"username", "Abcdefghijklmnopq"}},
       "Unknown player"},
      {"remove with a path", true, "friend_remove", {{"username", "../x"}}, "Unknown player"},
  };
  for (const auto& c : cases) {
    // Sets the account state for each row, so no row depends on the one before it.
    if (c.signed_in) env.sign_in("tok");
    else env.sign_out();
    EXPECT_EQ(call_command(env.app, c.command, c.args).error(), c.message) << c.name;
  }
  // The last row left the account signed in, so this refusal is about the argument's type, and the
  // message must name the argument.
  auto wrong_type = call_command(env.app, "friend_add", {{"username", 5}});
  EXPECT_FALSE(wrong_type.has_value());
  EXPECT_NE(wrong_type.error().find("username"), std::string::npos) << wrong_type.error();
  // Covers the whole table and the wrong type at once: not one of these calls may reach the
  // friends routes.
  EXPECT_TRUE(backend.friend_calls().empty());
}

TEST(FriendCommands, ARejectedSessionEndsTheAccount) {
  CatalogBackend backend;
  // Takes the place of the 200 reply that CatalogBackend set for the same route.
  backend.fake.route("POST", "/api/friends", Reply::json(401, {{"error", "Session expired"}}));
  BackendEnv env(backend.fake.url());
  env.sign_in("old");
  EXPECT_EQ(call_command(env.app, "friend_add", {{"username", "Alex"}}).error(), "Session expired");
  // The server's own error text goes both to the caller and into the end of the account, which
  // must happen exactly once.
  EXPECT_EQ(env.ended_accounts(), std::vector<std::string>{"Session expired"});
}

}  // namespace
}  // namespace launcher::server
