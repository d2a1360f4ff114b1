/*
 * Drives the backend request functions against a fake HTTP server and checks both the returned
 * result and what went over the wire. The catalog at /api/launcher is fetched before the first
 * request because it settles the base address, so each fake here routes it. An outcome is a JSON
 * value or a message, and a 401 to a request with a token also reaches the end_account hook, whose
 * messages the environment records. Each test has its own fake and environment, so neither
 * requests nor messages carry over between tests.
 */
#include "server/backend_requests.h"

#include <gtest/gtest.h>

#include "server/backend_env.h"
#include "server/catalog_refresh.h"
#include "support/fake_http_server.h"

namespace launcher::server {
namespace {

using namespace std::chrono_literals;
using launcher::test::FakeHttpServer;
using launcher::test::Reply;
using test::BackendEnv;
using test::catalog_reply;

// A backend whose catalog names it as the base, so requests go to it.
struct RequestsBackend {
  // An empty member list is enough, since catalog_text adds the name that a catalog must have.
  RequestsBackend() { fake.route("GET", "/api/launcher", catalog_reply({})); }
  FakeHttpServer fake;
};

// Request calls api_request with a token; Public calls api_get_public, which takes none, so a 401
// there ends no account.
enum class Via { Request, Public };

TEST(SendChecked, MapsEveryAnswerToAValueOrAMessage) {
  RequestsBackend backend;
  // Replies of several MiB: time limits that a loaded machine cannot reach.
  auto timings = test::fast_timings();
  // Both limits are raised, because a public request is bound by its own time-out as well as by
  // the client's total one.
  timings.public_timeout = 20s;
  auto client = test::fast_client_options();
  client.total_timeout = 20s;
  BackendEnv env(backend.fake.url(), timings, client);
  struct Case {
    const char* name;
    Via via;
    Reply reply;
    Result<nlohmann::json> result;
    std::vector<std::string> ended;  // messages end_account received
  };
  const std::string url = backend.fake.url("/api/case");
  // Valid JSON just past each cap, so only the size can refuse it.
  const std::string oversized_reply = "\"" + std::string(kMaxReplyBytes - 1, 'a') + "\"";
  // The text alone just fills the cap; the 12 bytes of JSON around it, {"error":" and "}, take the
  // body past it.
  const std::string oversized_error(kMaxErrorBodyBytes, 'e');
  const std::string undecodable = "Unexpected reply from the server: error decoding response body for url (" + url + ")";
  // A body over its cap has a different effect by status. On a success the reply is lost and the
  // result is an error; on a failure status only the error text is lost, so the message falls back
  // to the status, and a 401 still ends the account with that fallback. A 204 fails too, because
  // its empty body is not JSON.
  const std::vector<Case> cases = {
      {"json success", Via::Request, Reply::json(200, {{"ok", true}}), nlohmann::json{{"ok", true}}, {}},
      {"created with an array", Via::Request, Reply::json(201, {1, 2}), nlohmann::json{1, 2}, {}},
      {"204 without a body", Via::Request, Reply::text(204, ""), fail(undecodable), {}},
      {"200 that is not json", Via::Request, Reply::text(200, "<html>"), fail(undecodable), {}},
      {"body cut short", Via::Request, Reply::cut_short("{\"ok\":", 100),
       fail("Unexpected reply from the server: request or response body error for url (" + url + ")"), {}},
      {"401 with an empty error", Via::Request, Reply::json(401, {{"error", ""}}), fail(""), {""}},
      {"401 with an error", Via::Request, Reply::json(401, {{"error", "Session expired"}}), fail("Session expired"),
       {"Session expired"}},
      {"401 that is not json", Via::Request, Reply::text(401, "no"), fail("The server answered 401 Unauthorized"),
       {"The server answered 401 Unauthorized"}},
      {"401 on a public request", Via::Public, Reply::json(401, {{"error", "Who?"}}), fail("Who?"), {}},
      {"404 without error", Via::Request, Reply::json(404, {{"message", "x"}}), fail("The server answered 404 Not Found"),
       {}},
      {"409 with an error", Via::Request, Reply::json(409, {{"error", " Already friends "}}),
       fail(" Already friends "), {}},
      {"503 with an error", Via::Public, Reply::json(503, {{"error", "Down for upkeep"}}), fail("Down for upkeep"), {}},
      {"500 with an empty body", Via::Public, Reply::text(500, ""), fail("The server answered 500 Internal Server Error"),
       {}},
      {"public success", Via::Public, Reply::json(200, {{"versions", {"1.20.1"}}}),
       nlohmann::json{{"versions", {"1.20.1"}}}, {}},
      {"success beyond the reply cap", Via::Request, Reply::text(200, oversized_reply),
       fail("Unexpected reply from the server: request or response body error for url (" + url + ")"), {}},
      {"success beyond the reply cap, streamed", Via::Public,
       Reply::stream(200, {{0ms, oversized_reply.substr(0, 4096)}, {0ms, oversized_reply.substr(4096)}}),
       fail("Unexpected reply from the server: request or response body error for url (" + url + ")"), {}},
      {"error body beyond its cap", Via::Public, Reply::json(503, {{"error", oversized_error}}),
       fail("The server answered 503 Service Unavailable"), {}},
      {"401 with an error beyond its cap", Via::Request, Reply::json(401, {{"error", oversized_error}}),
       fail("The server answered 401 Unauthorized"), {"The server answered 401 Unauthorized"}},
  };
  // One environment serves the whole table and its list of messages only grows, so this marks
  // where the current case's messages begin.
  std::size_t ended_before = 0;
  for (const auto& c : cases) {
    // The same path is routed anew for each case, with the method that the matching call below
    // uses.
    backend.fake.route(c.via == Via::Public ? "GET" : "POST", "/api/case", c.reply);
    auto result = c.via == Via::Public
                      ? env.run(api_get_public(*env.server, env.app, "/api/case"))
                      : env.run(api_request(*env.server, env.app, "POST", "/api/case", SessionToken{"tok"}, nlohmann::json::object()));
    EXPECT_EQ(result, c.result) << c.name << ": " << (result ? result->dump() : result.error());
    auto ended = env.ended_accounts();
    // An empty expected list means that end_account was not called, while a list holding one empty
    // string means it was called with an empty message.
    EXPECT_EQ(std::vector<std::string>(ended.begin() + static_cast<std::ptrdiff_t>(ended_before), ended.end()), c.ended)
        << c.name;
    ended_before = ended.size();
  }
}

TEST(SendChecked, NoAnswerNamesTheBaseNotTheUrl) {
  RequestsBackend backend;
  backend.fake.route("GET", "/api/slow", Reply::stall());
  BackendEnv env(backend.fake.url());
  // The stalled reply holds this call for at most the client's total limit of 1500 ms, and the
  // public call after it for at most 700 ms.
  auto result = env.run(api_request(*env.server, env.app, "GET", "/api/slow", SessionToken{"tok"}, std::nullopt));
  EXPECT_EQ(result.error(), "Can't reach the server at " + backend.fake.url() + ".");
  auto open = env.run(api_get_public(*env.server, env.app, "/api/slow"));
  EXPECT_EQ(open.error(), "Can't reach the server at " + backend.fake.url() + ".");
  // Only an actual 401 may end the account; a backend that stays silent says nothing about the
  // session.
  EXPECT_TRUE(env.ended_accounts().empty());
}

TEST(ApiRequest, SendsTheTokenAndACompactJsonBody) {
  RequestsBackend backend;
  backend.fake.route("POST", "/api/friends", Reply::json(200, {{"added", true}}));
  backend.fake.route("DELETE", "/api/friends/Steve", Reply::json(200, nlohmann::json::object()));
  BackendEnv env(backend.fake.url());

  auto added = env.run(api_request(*env.server, env.app, "POST", "/api/friends", SessionToken{"tok-1"},
                                   nlohmann::json{{"username", "Alex"}, {"note", "a b"}}));
  EXPECT_EQ(added, (nlohmann::json{{"added", true}}));
  auto removed = env.run(api_request(*env.server, env.app, "DELETE", "/api/friends/Steve", SessionToken{"tok-1"}, std::nullopt));
  EXPECT_TRUE(removed.has_value());

  auto requests = backend.fake.requests();
  // The catalog is fetched once and serves both calls, and the indexes below rely on that order.
  ASSERT_EQ(requests.size(), 3u);  // the catalog, then the two calls
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  // JSON objects keep their keys sorted, so note comes before username although it was given
  // second. No space stands between the tokens, but the one inside "a b" stays.
  EXPECT_EQ(requests[1].body, R"({"note":"a b","username":"Alex"})");
  EXPECT_EQ(requests[2].method, "DELETE");
  EXPECT_EQ(requests[2].body, "");
  // A call without a JSON value sends neither a body nor a content type.
  EXPECT_EQ(requests[2].header("Content-Type"), std::nullopt);
}

TEST(ApiRequest, JoinsBaseAndPathWithNothingAddedOrRemoved) {
  FakeHttpServer fake;
  fake.route("GET", "/prefix/api/launcher", catalog_reply({}));
  fake.route("GET", "/prefix/api/x", Reply::json(200, "ok"));
  BackendEnv env(fake.url("/prefix/"));  // the trailing "/" goes when the address is normalised

  // The query travels as part of the path, and its %20 must be neither decoded nor escaped a
  // second time.
  EXPECT_EQ(env.run(api_get_public(*env.server, env.app, "/api/x?q=a%20b")), nlohmann::json("ok"));
  EXPECT_EQ(fake.requests().back().target, "/prefix/api/x?q=a%20b");
}

TEST(ApiGetPublic, SendsNoTokenAndGivesUpAfterItsOwnTimeOut) {
  RequestsBackend backend;
  backend.fake.route("GET", "/api/versions", Reply::json(200, {1}).after(1000ms));  // past the public time-out,
  BackendEnv env(backend.fake.url());  // within the client's total one

  auto start = runtime::Clock::now();
  auto result = env.run(api_get_public(*env.server, env.app, "/api/versions"));
  EXPECT_EQ(result.error(), "Can't reach the server at " + backend.fake.url() + ".");
  // The measured time includes the catalog fetch. Giving up after 700 ms leaves about 300 ms for
  // that and for other delays, and staying under 1000 ms shows that the late reply was not waited
  // for.
  EXPECT_LT(runtime::Clock::now() - start, 1000ms);
  EXPECT_EQ(backend.fake.requests().back().header("Authorization"), std::nullopt);
}

TEST(ApiPutPng, UploadsTheBytesUnchanged) {
  RequestsBackend backend;
  backend.fake.route("PUT", "/api/skin", Reply::json(200, {{"ok", true}}));
  BackendEnv env(backend.fake.url());
  // The length is given because the bytes include a NUL, at which a plain literal would end after
  // 8 of the 10.
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);

  EXPECT_TRUE(env.run(api_put_png(*env.server, env.app, "/api/skin", SessionToken{"tok"}, png)).has_value());
  auto sent = backend.fake.requests().back();
  EXPECT_EQ(sent.body, png);
  EXPECT_EQ(sent.header("Content-Type"), "image/png");
  EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
}

TEST(ApiRequest, WithoutABaseSendsNothingAndEndsNothing) {
  FakeHttpServer fake;
  // The catalog request itself is refused, so no base is settled. Its 401 is not an answer to a
  // request with the user's token and must not end the account.
  fake.route("GET", "/api/launcher", Reply::json(401, {{"error", "no"}}));
  BackendEnv env(fake.url());
  // With no base settled the message also gives advice, unlike the shorter one for a request that
  // a known base left unanswered.
  const std::string message = "Can't reach the server at " + fake.url() + ". Check your connection and try again.";

  EXPECT_EQ(env.run(api_request(*env.server, env.app, "GET", "/api/friends", SessionToken{"tok"}, std::nullopt)).error(), message);
  EXPECT_EQ(env.run(api_get_public(*env.server, env.app, "/api/friends")).error(), message);
  EXPECT_EQ(env.run(api_put_png(*env.server, env.app, "/api/skin", SessionToken{"tok"}, "png")).error(), message);
  EXPECT_EQ(fake.hits("GET", "/api/friends"), 0u);
  EXPECT_TRUE(env.ended_accounts().empty());
}

}  // namespace
}  // namespace launcher::server
