// The friends drawer's state through the headless harness while the friends
// service sends a burst of changes: what the pages are sent, and that they
// end with the last of it however the burst ends.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "friends/friends.h"
#include "support/block_on.h"
#include "support/fake_http_server.h"
#include "support/headless_session.h"
#include "support/temp_home.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json friends_named(const std::vector<std::string>& uuids, const json& presence) {
  json list = json::array();
  for (const auto& uuid : uuids) list.push_back({{"uuid", uuid}, {"username", "N" + uuid}, {"presence", presence}});
  return list;
}

// What the drawer shows of a state: whether it is connected and its friends.
json shown_friends(const json& state) { return {{"connected", state.at("connected")}, {"friends", state.at("friends")}}; }

// Rounds of presence changes to every friend named, the last to "final".
std::vector<std::string> rounds_of_changes(const std::vector<std::string>& uuids, int rounds, bool ending = true) {
  std::vector<std::string> messages;
  for (int round = 1; round <= rounds; ++round)
    for (const auto& uuid : uuids) {
      auto state = ending && round == rounds ? std::string("final") : "r" + std::to_string(round);
      messages.push_back(json({{"type", "friend_presence"}, {"uuid", uuid}, {"presence", {{"state", state}}}}).dump());
    }
  return messages;
}

TEST(HeadlessFriends, ABurstOfChangesCostsTheDrawerAFewStatesAndEndsWithTheLast) {
  const std::vector<std::string> first = {"u1", "u2", "u3", "u4", "u5"};
  const std::vector<std::string> second = {"u6", "u7", "u8"};
  auto welcome = json({{"type", "welcome"}, {"friends", friends_named(first, {{"state", "menus"}})}}).dump();
  std::vector<std::string> unknown;
  for (int i = 0; i < 300; ++i)
    unknown.push_back(json({{"type", "friend_presence"}, {"uuid", "stranger" + std::to_string(i)},
                            {"presence", {{"state", "hosting"}}}})
                          .dump());
  struct Row {
    const char* shows;
    std::vector<std::vector<std::string>> script;  // sent in this order after the upgrade
    bool close_after;
    json last_state;  // what the drawer must end with
  };
  const Row rows[] = {
      {"a burst, then silence",
       {{welcome}, rounds_of_changes(first, 30), unknown},
       false,
       {{"connected", true}, {"friends", friends_named(first, {{"state", "final"}})}}},
      {"a burst cut short by the end of the connection",
       {{welcome}, rounds_of_changes(first, 30)},
       true,
       {{"connected", false}, {"friends", friends_named(first, {{"state", "final"}})}}},
      {"a burst across a new list",
       {{welcome},
        rounds_of_changes(first, 15, false),
        {json({{"type", "friends"}, {"friends", friends_named(second, nullptr)}}).dump()},
        rounds_of_changes(second, 15),
        rounds_of_changes(first, 5)},
       false,
       {{"connected", true}, {"friends", friends_named(second, {{"state", "final"}})}}},
  };
  const auto interval = friends::FriendsTimings{}.state_interval;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    test::TempHome home;
    test::FakeHttpServer backend;
    backend.route("GET", "/api/launcher", test::Reply::json(200, {{"name", "Fake backend"}}));
    backend.route("POST", "/api/auth/login",
                  test::Reply::json(200, {{"username", "Alex"}, {"uuid", "u-alex"}, {"token", "tok"}}));
    backend.route("GET", "/api/packs", test::Reply::json(200, {{"shared", json::array()}}));
    test::WebSocketScript script{.close_after_send = row.close_after};
    std::size_t messages = 0;
    for (const auto& part : row.script)
      for (const auto& text : part) {
        script.send.push_back({0ms, text});
        ++messages;
      }
    backend.websocket("/api/ws", script);

    test::HeadlessSession session({.loopback_base = backend.url()});
    session.send(1, "login_password", {{"username", "Alex"}, {"password", "pw"}, {"remember", false}});
    auto signed_in = session.answer(1);
    ASSERT_TRUE(signed_in && (*signed_in)["ok"] == true) << (signed_in ? signed_in->dump() : "no answer");
    // Reconnecting finds a service that says nothing: what the drawer shows
    // is what the first connection left.
    ASSERT_TRUE(test::eventually([&] { return backend.hits("GET", "/api/ws") > 0; }));
    backend.websocket("/api/ws", {});

    std::size_t from = 0;
    std::vector<json> states;
    std::optional<std::chrono::steady_clock::time_point> first_at;
    while (states.empty() || shown_friends(states.back()) != row.last_state) {
      auto at = session.event_index("friends:state", from, 10s);
      ASSERT_TRUE(at) << "the last state never came; last seen: " << (states.empty() ? "none" : states.back().dump());
      if (!first_at) first_at = session.line_times()[*at];
      states.push_back(session.lines()[*at]["payload"]);
      from = *at + 1;
    }
    // Quiet for two intervals: nothing else comes, the last state stands.
    while (auto at = session.event_index("friends:state", from, 2 * std::chrono::duration_cast<std::chrono::milliseconds>(interval))) {
      states.push_back(session.lines()[*at]["payload"]);
      from = *at + 1;
    }
    EXPECT_EQ(shown_friends(states.back()), row.last_state);
    const auto took = session.line_times()[from - 1] - *first_at;
    EXPECT_LE(states.size(), static_cast<std::size_t>(3 + took / interval))
        << messages << " messages from the service; the drawer was sent " << states.size() << " states in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(session.finish(), 0);
  }
}

}  // namespace
}  // namespace launcher
