#include "friends/friends_events.h"

#include <gtest/gtest.h>

#include "friends/friends_env.h"
#include "friends/friends_messages.h"
#include "ipc/ipc.h"
#include "main/room_hooks.h"
#include "skins/skins.h"
#include "support/block_on.h"
#include "support/loopback_client.h"

namespace launcher::friends {
namespace {

using namespace std::chrono_literals;
using launcher::test::eventually;
using nlohmann::json;

const std::string kMarker = R"({"type":"marker"})";

// The friends side with the companion mod connected: what each message from
// the service costs the pages and the mod.
struct Scene {
  explicit Scene(runtime::Duration interval) : env(std::nullopt, options(interval)) {
    env.app.manage(std::make_shared<skins::Skins>(startup::skin_hooks()));
    EXPECT_TRUE(ipc::open_ipc(env.app, startup::ipc_hooks()));
    auto& channel = env.app.state<ipc::Ipc>();
    mod = std::make_unique<launcher::test::LoopbackClient>(channel.port());
    mod->send_line(json{{"type", "auth"}, {"token", channel.token()}}.dump());
    EXPECT_TRUE(mod->read_line());  // the welcome
    mod->send_line(R"({"type":"hello"})");
    EXPECT_EQ(mod->read_line(), R"({"friends":[],"type":"friends"})");
  }

  static FriendsOptions options(runtime::Duration interval) {
    auto timings = test::fast_timings();
    timings.state_interval = interval;
    return {.timings = timings};
  }

  void handle(json message) { env.run(handle_friends_message(env.friends(), env.app, std::move(message))); }

  std::vector<json> states() const {
    std::vector<json> out;
    for (const auto& e : env.events->named("friends:state")) out.push_back(e.payload);
    return out;
  }

  // The friends lists the mod has been sent since the last look: a marker
  // queued behind them shows where they end.
  std::vector<json> mod_lists() {
    EXPECT_TRUE(ipc::ipc_send(env.app, json::parse(kMarker)));
    std::vector<json> lists;
    for (;;) {
      auto line = mod->read_line();
      if (!line || *line == kMarker) break;
      lists.push_back(json::parse(*line)["friends"]);
    }
    return lists;
  }

  test::FriendsEnv env;
  std::unique_ptr<launcher::test::LoopbackClient> mod;
};

// A friend's presence in a friends:state list, or its state in a mod's list.
json presence_of(const json& list, const std::string& uuid) {
  for (const auto& entry : list)
    if (entry.value("uuid", "") == uuid) return entry.value("presence", json());
  return "not listed";
}
json mod_state_of(const json& list, const std::string& uuid) {
  for (const auto& entry : list)
    if (entry.value("uuid", "") == uuid) return entry.value("state", json());
  return "not listed";
}

// Each row is handled after the rows above it.
TEST(FriendsStateSends, OnlyAPresenceThatChangesSomethingIsTold) {
  struct Row {
    const char* shows;
    json message;
    std::size_t states;  // friends:state sent for it
    std::size_t lists;   // friends lists sent to the mod for it
  };
  const Row rows[] = {
      {"a uuid not on the list", {{"uuid", "nobody"}, {"presence", {{"state", "hosting"}}}}, 0, 0},
      {"a friend's presence as it is", {{"uuid", "u1"}, {"presence", {{"state", "menus"}}}}, 0, 0},
      {"a friend's new state", {{"uuid", "u1"}, {"presence", {{"state", "hosting"}}}}, 1, 1},
      {"a change the mod does not see", {{"uuid", "u1"}, {"presence", {{"state", "hosting"}, {"server", "mc.example.org"}}}}, 1, 0},
      {"another friend's first presence", {{"uuid", "u2"}, {"presence", {{"state", "singleplayer"}}}}, 1, 1},
  };
  Scene scene(runtime::Duration::zero());
  scene.handle({{"type", "welcome"},
                {"friends", {{{"uuid", "u1"}, {"username", "Alex"}, {"presence", {{"state", "menus"}}}},
                             {{"uuid", "u2"}, {"username", "Bo"}}}}});
  ASSERT_EQ(scene.states().size(), 1u);
  ASSERT_EQ(scene.mod_lists().size(), 1u);
  for (const auto& row : rows) {
    const auto before = scene.states().size();
    auto message = row.message;
    message["type"] = "friend_presence";
    scene.handle(message);
    EXPECT_EQ(scene.states().size() - before, row.states) << row.shows;
    EXPECT_EQ(scene.mod_lists().size(), row.lists) << row.shows;
  }
  EXPECT_EQ(presence_of(scene.states().back()["friends"], "u1"),
            json({{"state", "hosting"}, {"server", "mc.example.org"}}));
}

// Changes that come faster than the interval: one friends:state at once,
// then at most one an interval, the last with the last change; the mod's
// lists follow the same pace.
TEST(FriendsStateSends, ABurstOfChangesIsToldAtABoundedRateEndingWithTheLast) {
  constexpr auto kInterval = 200ms;
  constexpr int kBurst = 300;
  Scene scene(kInterval);
  json friends = json::array();
  for (int i = 0; i < 50; ++i) friends.push_back({{"uuid", "u" + std::to_string(i)}, {"username", "F" + std::to_string(i)}});
  const auto start = runtime::Clock::now();
  scene.handle({{"type", "welcome"}, {"friends", friends}});
  for (int i = 1; i <= kBurst; ++i)
    scene.handle({{"type", "friend_presence"}, {"uuid", "u" + std::to_string(i % 50)}, {"presence", {{"state", "s" + std::to_string(i)}}}});
  const auto last = "s" + std::to_string(kBurst);
  const auto last_uuid = "u" + std::to_string(kBurst % 50);

  ASSERT_TRUE(eventually([&] {
    auto states = scene.states();
    return presence_of(states.back()["friends"], last_uuid) == json({{"state", last}});
  })) << "the last change reaches the pages";
  std::vector<json> lists;
  ASSERT_TRUE(eventually([&] {
    auto more = scene.mod_lists();
    lists.insert(lists.end(), more.begin(), more.end());
    return !lists.empty() && mod_state_of(lists.back(), last_uuid) == last;
  })) << "and the mod";
  std::this_thread::sleep_for(kInterval + 100ms);
  const auto bound = static_cast<std::size_t>(2 + (runtime::Clock::now() - start) / kInterval);
  EXPECT_LE(scene.states().size(), bound) << "the welcome and " << kBurst << " changes";
  EXPECT_LE(lists.size() + scene.mod_lists().size(), bound);
}

}  // namespace
}  // namespace launcher::friends
