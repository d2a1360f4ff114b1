#include "friends/friends_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "friends/friends_env.h"
#include "friends/friends_events.h"
#include "support/deep_json.h"
#include "support/test_authority.h"

namespace launcher::friends {
namespace {

using namespace std::chrono_literals;
using launcher::test::eventually;
using launcher::test::FakeHttpServer;
using launcher::test::Reply;
using launcher::test::WebSocketScript;
using nlohmann::json;
using test::FriendsEnv;
using test::kUnit;

// Notes when each attempt reached the service and what it sent.
class Recorder {
 public:
  void note(const std::string& text) {
    std::lock_guard lock(mutex_);
    frames_.push_back({runtime::Clock::now(), text});
  }
  std::vector<std::pair<runtime::Clock::time_point, std::string>> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<runtime::Clock::time_point> times_of(const std::string& text) const {
    std::vector<runtime::Clock::time_point> out;
    for (const auto& [at, frame] : frames())
      if (frame == text) out.push_back(at);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<runtime::Clock::time_point, std::string>> frames_;
};

std::vector<runtime::Duration> gaps(const std::vector<runtime::Clock::time_point>& times) {
  std::vector<runtime::Duration> out;
  for (std::size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
  return out;
}

const json kLists = {{"friends", {{{"uuid", "u1"}, {"username", "Alex"}}}}, {"incoming", json::array()}};

TEST(FriendsConnection, FailingAttemptsBackOffAndFetchTheListsEachTime) {
  FakeHttpServer service;
  std::vector<runtime::Clock::time_point> attempts;
  std::mutex mutex;
  service.route("GET", "/api/ws", [&](const auto&) {
    std::lock_guard lock(mutex);
    attempts.push_back(runtime::Clock::now());
    return Reply::text(503, "busy");
  });
  service.route("GET", "/api/friends", Reply::json(200, kLists));
  FriendsEnv env(service.url());
  env.sign_in("tok");
  testing::internal::CaptureStderr();
  start_friends(env.friends(), env.app);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return attempts.size() >= 8;
  }));
  reset_friends(env.friends(), env.app);
  auto log = testing::internal::GetCapturedStderr();

  std::vector<runtime::Duration> waits;
  {
    std::lock_guard lock(mutex);
    waits = gaps(attempts);
  }
  // Each pause at least the back-off's step, so that the steps grow up to
  // the cap; how much later a busy machine lets an attempt go is no
  // property of the back-off.
  const int expected[] = {1, 2, 4, 8, 16, 30, 30};
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_GE(waits[i], expected[i] * kUnit) << i;
  EXPECT_GE(service.hits("GET", "/api/friends"), 7u);
  for (const auto& request : service.requests())
    if (request.path() == "/api/friends") {
      EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    }
  EXPECT_NE(log.find("friends: "), std::string::npos);
  EXPECT_EQ(log.find("tok"), std::string::npos) << "the token never reaches the log";
  auto states = env.events->named("friends:state");
  ASSERT_FALSE(states.empty());
  EXPECT_TRUE(std::ranges::any_of(states, [](const auto& e) { return e.payload["friends"].size() == 1; }))
      << "the fallback lists reach the pages";
}

TEST(FriendsConnection, AnAttemptWithoutAnAccountOrABaseFailsWithItsReason) {
  struct Case {
    const char* name;
    bool signed_in;
    bool with_base;
    const char* line;
  };
  const Case cases[] = {
      {"no password account", false, true, "friends: not signed in with a password account\n"},
      {"no base", true, false, "friends: the server is unreachable\n"},
  };
  for (const auto& c : cases) {
    FakeHttpServer service;
    FriendsEnv env(c.with_base ? std::optional(service.url()) : std::nullopt);
    if (c.signed_in) env.sign_in("tok");
    // The first attempt's line, however long a loaded machine takes to get to it.
    std::string log;
    for (int i = 0; i < 250 && log.find('\n') == std::string::npos; ++i) {
      testing::internal::CaptureStderr();
      if (i == 0) start_friends(env.friends(), env.app);
      std::this_thread::sleep_for(kUnit);
      log += testing::internal::GetCapturedStderr();
    }
    reset_friends(env.friends(), env.app);
    EXPECT_EQ(log.substr(0, log.find('\n') + 1), c.line) << c.name;
    EXPECT_EQ(service.hits("GET", "/api/ws"), 0u) << c.name;
  }
}

TEST(FriendsConnection, SaysHelloFirstThenPresenceAndBeatsOnSchedule) {
  FakeHttpServer service;
  Recorder recorder;
  service.websocket("/api/ws", {.on_message = [&](const std::string& text) {
                                  recorder.note(text);
                                  return std::vector<std::string>{};
                                }});
  FriendsEnv env(service.url());
  env.sign_in("secret-token");
  start_friends(env.friends(), env.app);
  const auto heartbeat = std::string(R"({"type":"heartbeat"})");
  ASSERT_TRUE(eventually([&] { return recorder.times_of(heartbeat).size() >= 4; }));
  auto frames = recorder.frames();
  EXPECT_EQ(json::parse(frames[0].second),
            json({{"type", "hello"}, {"token", "secret-token"}, {"launcherVersion", "0.1.0"}}));
  std::vector<std::string> first_three;
  for (std::size_t i = 1; i < 3; ++i) first_three.push_back(frames[i].second);
  EXPECT_TRUE(std::ranges::count(first_three, heartbeat) == 1) << "a heartbeat right after the hello";
  EXPECT_TRUE(std::ranges::count(first_three, R"({"state":"launcher","type":"presence"})") == 1);
  // On a fixed schedule: a late tick makes the next gap shorter, not the beat slower.
  auto beats = recorder.times_of(heartbeat);
  EXPECT_GE((beats.back() - beats.front()) / (beats.size() - 1), 20 * kUnit - 50ms);
  for (auto gap : gaps(beats)) EXPECT_LT(gap, 30 * kUnit);
  EXPECT_EQ(service.websocket_connections(), 1u);
}

// The runtime's shutdown reaches the reader and the heartbeat of an open
// connection as well as the connection's own task: once the runtime has
// stopped, none of them is left holding the connection, to be taken down
// later with the runtime.
TEST(FriendsConnection, TheRuntimesShutdownEndsEveryTaskOfTheConnection) {
  FakeHttpServer service;
  service.websocket("/api/ws", {.on_message = [](const std::string&) { return std::vector<std::string>{}; }});
  FriendsEnv env(service.url());
  env.sign_in("secret-token");
  start_friends(env.friends(), env.app);
  ASSERT_TRUE(eventually([&] { return env.friends().send_queue.get() != nullptr; }));
  const std::weak_ptr<runtime::Queue<ConnectionEvent>> link = env.friends().send_queue.get();
  env.rt.shutdown();
  EXPECT_TRUE(eventually([&] { return service.websocket_connections() == 0; }));
  env.friends().send_queue.set(nullptr);
  EXPECT_TRUE(link.expired()) << "a task of the connection outlived the runtime's shutdown";
}

// A service gone without a word (a half-open connection) ends the attempt
// after three heartbeat periods, and the task connects again after its wait;
// a live service that just has nothing to say keeps its connection.
TEST(FriendsConnection, AConnectionWithoutASignOfLifeForThreeHeartbeatsEnds) {
  const auto heartbeat = test::fast_timings().heartbeat;
  {
    FakeHttpServer service;
    service.websocket("/api/ws", {.deaf = true});
    service.route("GET", "/api/friends", Reply::json(200, kLists));
    FriendsEnv env(service.url());
    env.sign_in("tok");
    testing::internal::CaptureStderr();
    start_friends(env.friends(), env.app);
    ASSERT_TRUE(eventually([&] { return service.hits("GET", "/api/ws") == 1; }));
    const auto first = runtime::Clock::now();
    ASSERT_TRUE(eventually([&] { return service.hits("GET", "/api/ws") == 2; }));
    const auto gap = runtime::Clock::now() - first;
    reset_friends(env.friends(), env.app);
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_GE(gap, 3 * heartbeat - 20ms) << "not before three periods";
    EXPECT_LT(gap, 3 * heartbeat + test::fast_timings().first_retry + 1s);
    EXPECT_NE(log.find("friends: "), std::string::npos) << "a failed attempt";
    EXPECT_GE(service.hits("GET", "/api/friends"), 1u) << "the lists over HTTP meanwhile";
  }
  {
    FakeHttpServer service;
    service.websocket("/api/ws", {});
    FriendsEnv env(service.url());
    env.sign_in("tok");
    start_friends(env.friends(), env.app);
    ASSERT_TRUE(eventually([&] { return service.websocket_connections() == 1; }));
    std::this_thread::sleep_for(5 * heartbeat);
    EXPECT_EQ(service.hits("GET", "/api/ws"), 1u) << "a quiet live service answers the pings";
    EXPECT_EQ(service.websocket_connections(), 1u);
  }
}

TEST(FriendsConnection, ACleanEndRetriesAfterTheFirstWait) {
  FakeHttpServer service;
  service.websocket("/api/ws", {.close_after_send = true});
  // A schedule whose doubled waits would grow past the bound below.
  auto timings = test::fast_timings();
  timings.longest_retry = 200 * kUnit;
  FriendsEnv env(service.url(), {.timings = timings});
  env.sign_in("tok");
  start_friends(env.friends(), env.app);
  ASSERT_TRUE(eventually([&] { return service.hits("GET", "/api/ws") >= 9; }));
  reset_friends(env.friends(), env.app);
  // When each connection reached the service, as the service saw it: this
  // thread's polling may be held up long enough on a loaded machine to see
  // two connections at once, or one late.
  std::vector<runtime::Clock::time_point> connects;
  for (const auto& request : service.requests())
    if (request.path() == "/api/ws") connects.push_back(request.received);
  // Each gap is the wait and the connection's own time, which a loaded
  // machine stretches by a few hundred milliseconds; doubled waits would
  // reach 64 and 128 units by the seventh and eighth gaps.
  for (auto gap : gaps(connects)) {
    EXPECT_GE(gap, kUnit - 2ms);
    EXPECT_LT(gap, kUnit + 1s) << "a clean end does not double the wait";
  }
}

TEST(FriendsConnection, TheServiceEndsTheTaskWithReplacedOrAuth) {
  struct Case {
    const char* name;
    json error;
    std::vector<std::string> ended;  // forced sign-outs, with their message
  };
  const Case cases[] = {
      {"replaced stops without signing out", {{"type", "error"}, {"code", "replaced"}}, {}},
      {"auth signs out with the message",
       {{"type", "error"}, {"code", "auth"}, {"message", "Your session ended."}},
       {"Your session ended."}},
      {"auth without a message", {{"type", "error"}, {"code", "auth"}}, {"Sign in again."}},
  };
  for (const auto& c : cases) {
    FakeHttpServer service;
    service.websocket("/api/ws", {.on_message = [&](const std::string& text) {
                                    if (text.find("\"hello\"") == std::string::npos) return std::vector<std::string>{};
                                    return std::vector<std::string>{c.error.dump()};
                                  }});
    FriendsEnv env(service.url());
    env.sign_in("tok");
    start_friends(env.friends(), env.app);
    // A forced sign-out resets the friends side, which takes the task's handle
    // away; the sign-out is over once it has been recorded, its last step.
    EXPECT_TRUE(eventually([&] {
      auto task = env.friends().connection_task.get();
      return env.ended_accounts() == c.ended && !env.friends().started.load() && (!task || task->is_finished());
    })) << c.name;
    ASSERT_EQ(env.ended_accounts(), c.ended) << c.name;
    std::this_thread::sleep_for(3 * kUnit);
    EXPECT_EQ(service.hits("GET", "/api/ws"), 1u) << c.name << ": no new attempt";
    // A later sign-in starts a new task.
    env.sign_in("tok");
    start_friends(env.friends(), env.app);
    EXPECT_TRUE(eventually([&] { return service.hits("GET", "/api/ws") == 2; })) << c.name;
  }
}

// Each message nests a member far deeper than the service ever would; the
// launcher reads it as unreadable and goes on with the next message on the
// same connection.
TEST(FriendsConnection, MessagesNestedTooDeepAreIgnoredAndTheConnectionGoesOn) {
  const std::string deep = launcher::test::nested_arrays();
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"an answer's re", R"({"type":"presence","re":)" + deep + "}"},
      {"the type", R"({"type":)" + deep + "}"},
      {"an error's message", R"({"type":"error","code":"other","message":)" + deep + "}"},
      {"a friend's presence", R"({"type":"friend_presence","uuid":"u1","presence":)" + deep + "}"},
  };
  json welcome = kLists;
  welcome["type"] = "welcome";
  const json after = {{"type", "friend_presence"}, {"uuid", "u1"}, {"presence", {{"state", "ingame"}}}};
  for (const auto& c : cases) {
    FakeHttpServer service;
    service.websocket("/api/ws", {.on_message = [&](const std::string& text) {
                                    if (text.find("\"hello\"") == std::string::npos) return std::vector<std::string>{};
                                    return std::vector<std::string>{welcome.dump(), c.text, after.dump()};
                                  }});
    FriendsEnv env(service.url());
    env.sign_in("tok");
    testing::internal::CaptureStderr();
    start_friends(env.friends(), env.app);
    // The message after the deep one is handled: the deep one was read and dropped.
    EXPECT_TRUE(eventually([&] {
      auto state = friends_snapshot(env.friends());
      return state.connected && state.friends.size() == 1 && state.friends[0].contains("presence");
    })) << c.name;
    EXPECT_EQ(friends_snapshot(env.friends()).friends[0]["presence"], after["presence"]) << c.name;
    EXPECT_EQ(service.hits("GET", "/api/ws"), 1u) << c.name << ": the connection stays up";
    EXPECT_TRUE(env.ended_accounts().empty()) << c.name;
    reset_friends(env.friends(), env.app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name << ": not even a log line";
  }
}

TEST(FriendsConnection, OverTlsOnlyAVerifiedServerForThisHostHearsTheHello) {
  launcher::test::TestAuthority authority;
  struct Case {
    const char* name;
    launcher::test::TlsIdentity identity;
    bool trusted;
  };
  const Case cases[] = {
      {"issued for this host by the trusted authority", authority.issue(), true},
      {"self-signed", launcher::test::TestAuthority::self_signed(), false},
      {"issued for another host", authority.issue({.names = {"friends.example"}}), false},
      {"expired", authority.issue({.expired = true}), false},
  };
  for (const auto& c : cases) {
    FakeHttpServer service(c.identity);
    service.route("GET", "/api/friends", Reply::json(200, kLists));
    service.websocket("/api/ws", {.on_message = [](const std::string&) { return std::vector<std::string>{}; }});
    auto options = FriendsOptions{.timings = test::fast_timings(), .authority_pem = authority.certificate_pem()};
    FriendsEnv env(service.url(), std::move(options));
    env.sign_in("tls-token");
    testing::internal::CaptureStderr();
    start_friends(env.friends(), env.app);
    if (c.trusted) {
      EXPECT_TRUE(eventually([&] { return !service.websocket_received().empty(); })) << c.name;
      EXPECT_EQ(json::parse(service.websocket_received().front())["type"], "hello") << c.name;
    } else {
      // The client ends each handshake itself; the server hears why.
      EXPECT_TRUE(eventually([&] { return service.tls_failures().size() >= 2; })) << c.name;
      EXPECT_TRUE(service.websocket_received().empty()) << c.name << ": the token never reached the server";
      EXPECT_EQ(service.hits("GET", "/api/ws"), 0u) << c.name;
    }
    reset_friends(env.friends(), env.app);
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("tls-token"), std::string::npos) << c.name;
  }
}

// The service refuses the token the connection said hello with only after
// the player signed in again: the refusal names an account that is gone and
// ends nothing.
TEST(FriendsConnection, ARefusalAfterANewSignInEndsNothing) {
  FakeHttpServer service;
  service.websocket("/api/ws", {});
  FriendsEnv env(service.url());
  env.sign_in("tok-1");
  start_friends(env.friends(), env.app);
  // Deadlines for a two-core machine under a sanitizer: only a fault
  // reaches them.
  ASSERT_TRUE(eventually([&] { return service.websocket_received().size() == 1; }, 60s));  // the hello
  env.sign_in("tok-2");
  service.websocket_send(json{{"type", "error"}, {"code", "auth"}, {"message", "Your session ended."}}.dump());
  EXPECT_TRUE(eventually([&] { return !env.friends().started.load(); }, 60s));
  std::this_thread::sleep_for(3 * kUnit);
  EXPECT_TRUE(env.ended_accounts().empty());
}

TEST(FriendsConnection, ARejectedTokenOnTheListFetchStopsTheTask) {
  FakeHttpServer service;
  service.route("GET", "/api/ws", Reply::text(503, "busy"));
  service.route("GET", "/api/friends", Reply::json(401, {{"error", "Session expired"}}));
  FriendsEnv env(service.url());
  env.sign_in("tok");
  testing::internal::CaptureStderr();
  start_friends(env.friends(), env.app);
  ASSERT_TRUE(eventually([&] { return !env.ended_accounts().empty(); }));
  std::this_thread::sleep_for(10 * kUnit);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(env.ended_accounts(), std::vector<std::string>{"Session expired"});
  EXPECT_EQ(service.hits("GET", "/api/ws"), 1u) << "no attempt after the forced sign-out";
  EXPECT_FALSE(env.friends().started.load());
}

// A service that answers requests by what their message asks for.
json answer_for(const json& request) {
  auto id = request["id"];
  auto what = request.value("to", "");
  if (what == "error") return {{"re", id}, {"type", "error"}, {"message", "Not your friend"}};
  if (what == "bare-error") return {{"re", id}, {"type", "error"}};
  return {{"re", id}, {"type", "ok"}, {"to", what}};
}

TEST(FriendsRequest, EachRequestGetsItsOwnAnswerOrItsFailure) {
  FakeHttpServer service;
  std::mutex mutex;
  std::vector<json> held;  // answered in reverse order once two have come
  service.websocket("/api/ws", {.on_message = [&](const std::string& text) {
                                  auto message = json::parse(text);
                                  std::vector<std::string> out;
                                  if (!message.contains("id") || message["to"] == "silent") return out;
                                  std::lock_guard lock(mutex);
                                  held.push_back(message);
                                  if (held.size() < 2) return out;
                                  for (auto it = held.rbegin(); it != held.rend(); ++it) out.push_back(answer_for(*it).dump());
                                  held.clear();
                                  return out;
                                }});
  FriendsEnv env(service.url());
  env.sign_in("tok");
  auto& friends = env.friends();
  EXPECT_EQ(env.run(friends_request(friends, {{"type", "invite"}, {"to", "a"}})),
            Result<json>(fail("Friends aren't connected right now")));
  EXPECT_TRUE(friends.pending_requests.get().empty());

  start_friends(friends, env.app);
  ASSERT_TRUE(eventually([&] { return friends.send_queue.get() != nullptr; }));
  const std::vector<std::pair<std::string, std::string>> pairs = {{"a", "b"}, {"error", "bare-error"}};
  const std::map<std::string, Result<json>> expected = {
      {"a", json{{"type", "ok"}, {"to", "a"}}},
      {"b", json{{"type", "ok"}, {"to", "b"}}},
      {"error", fail("Not your friend")},
      {"bare-error", fail("Something went wrong")},
  };
  for (const auto& [first, second] : pairs) {
    auto both = launcher::test::block_on(env.rt, [&]() -> runtime::Task<std::pair<Result<json>, Result<json>>> {
      using namespace boost::asio::experimental::awaitable_operators;
      json one = {{"type", "invite"}, {"to", first}};
      json two = {{"type", "invite"}, {"to", second}};
      auto answers = co_await (friends_request(friends, std::move(one)) && friends_request(friends, std::move(two)));
      co_return std::pair{std::get<0>(answers), std::get<1>(answers)};
    });
    for (auto [to, got] : {std::pair{first, both.first}, std::pair{second, both.second}}) {
      auto want = expected.at(to);
      if (got && want) {
        got->erase("re");
        EXPECT_EQ(*got, *want) << to;
      } else {
        EXPECT_EQ(got, want) << to;
      }
    }
  }
  auto silent = env.run(friends_request(friends, {{"type", "invite"}, {"to", "silent"}}));
  EXPECT_EQ(silent, Result<json>(fail("The server didn't answer")));
  EXPECT_TRUE(friends.pending_requests.get().empty());
  // Ids count up from 1 over all requests.
  EXPECT_EQ(friends.next_request_id.load(), 6u);
}

}  // namespace
}  // namespace launcher::friends
