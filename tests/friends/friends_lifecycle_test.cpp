/*
 * Exercises the friends side around its account: the JSON text of the state, the start of the
 * connection task, and what a reset takes away or leaves. The first two tests need no connection;
 * the other two run a real connection task against a fake websocket service on this machine. That
 * task runs on the runtime's own threads, so its effects are awaited with eventually, while values
 * a call sets before it returns are checked straight after it.
 */
#include "friends/friends_lifecycle.h"

#include <gtest/gtest.h>

#include "friends/friends_commands.h"
#include "friends/friends_connection.h"
#include "friends/friends_env.h"
#include "friends/friends_events.h"

namespace launcher::friends {
namespace {

using nlohmann::json;
using test::FriendsEnv;

// The comparison is of text, because parsed objects would compare equal in any key order. A plain
// nlohmann::json object sorts its keys, which would put "inWorld" before "outgoing"; here it has
// to come last.
TEST(FriendsState, JsonKeepsItsKeyOrder) {
  FriendsState state;
  state.inWorld = true;
  state.friends = {json{{"username", "Alex"}, {"uuid", "u1"}}};
  EXPECT_EQ(friends_state_json(state),
            R"({"connected":false,"friends":[{"username":"Alex","uuid":"u1"}],"incoming":[],"outgoing":[],"inWorld":true})");
}

TEST(FriendsState, TheEventReachesThePagesInTheSameKeyOrder) {
  FriendsEnv env(std::nullopt);
  env.friends().friends_state.with([](FriendsState& state) {
    state.inWorld = true;
    state.incoming = {json{{"uuid", "u2"}}};
  });
  emit_friends_state(env.friends(), env.app);
  auto states = env.events->named("friends:state");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].text, R"({"connected":false,"friends":[],"incoming":[{"uuid":"u2"}],"outgoing":[],"inWorld":true})");
}

TEST(FriendsLifecycle, StartingTwiceStartsOneTask) {
  launcher::test::FakeHttpServer service;
  service.websocket("/api/ws", {});
  FriendsEnv env(service.url());
  env.sign_in("tok");
  start_friends(env.friends(), env.app);
  // The handle of the first task is kept so that the end can tell one surviving task from a first
  // one stopped and replaced.
  auto first = env.friends().connection_task.get();
  start_friends(env.friends(), env.app);
  ASSERT_TRUE(launcher::test::eventually([&] { return service.websocket_connections() == 1; }));
  // Three units are 60 ms, room for a second task to connect as well; the hit count would then be
  // 2.
  std::this_thread::sleep_for(test::kUnit * 3);
  EXPECT_EQ(service.hits("GET", "/api/ws"), 1u);
  EXPECT_FALSE(first->is_finished());
}

TEST(FriendsLifecycle, ResetEmptiesWhatBelongsToTheAccountAndKeepsTheGame) {
  launcher::test::FakeHttpServer service;
  // Only a text holding "hello" gets the welcome; other messages get an empty list of replies.
  service.websocket("/api/ws", {.on_message = [](const std::string& text) {
                                  if (text.find("\"hello\"") == std::string::npos) return std::vector<std::string>{};
                                  return std::vector<std::string>{R"({"type":"welcome","friends":[{"uuid":"u1"}]})"};
                                }});
  int cleared_packs = 0;
  FriendsEnv env(service.url(), {.timings = test::fast_timings()},
                 {.clear_shared_packs = [&](const App&) { ++cleared_packs; }});
  env.sign_in("tok");
  auto& friends = env.friends();
  start_friends(friends, env.app);
  // The welcome handled to its end, its event included, so that nothing of
  // it can land after the reset.
  ASSERT_TRUE(launcher::test::eventually([&] {
    auto states = env.events->named("friends:state");
    return !states.empty() && states.back().payload["connected"] == true;
  }));
  // From here Friends is filled by hand with both kinds of value: the running game and the mod's
  // state have to survive the reset; the pending join, the invitation and the two tasks do not.
  RunningGame game;
  game.profile.id = "aurora";
  friends.running_game.set(game);
  friends.mod_state.set(json{{"state", "hosting"}});
  friends.pending_join.set(PendingJoin{"r1", "aurora"});
  friends.invites.with([](auto& invites) { invites["i1"] = Invite{"u1", "Alex", std::nullopt}; });
  bool tunnel_stopped = false;
  auto tunnel = runtime::spawn(env.rt.executor(), [&]() -> runtime::Task<void> {
    try {
      co_await runtime::sleep_for(std::chrono::hours(1));
    } catch (...) {
      // The stop arrives as an exception at the co_await. The flag records it, and the rethrow
      // lets the task end as stopped.
      tunnel_stopped = true;
      throw;
    }
  });
  friends.host_tunnel.set(tunnel);
  // The way into a friend's world was given to this account, too.
  auto join_listener = runtime::spawn(env.rt.executor(), []() -> runtime::Task<void> {
    co_await runtime::sleep_for(std::chrono::hours(1));
  });
  friends.join_listener.set(join_listener);

  reset_friends(friends, env.app);
  EXPECT_EQ(cleared_packs, 1);
  EXPECT_FALSE(friends.started.load());
  // is_finished() is asked first, so the flag is read only once the task that writes it has ended.
  EXPECT_TRUE(launcher::test::eventually([&] { return tunnel.is_finished() && tunnel_stopped; }));
  EXPECT_TRUE(launcher::test::eventually([&] { return join_listener.is_finished(); }));
  EXPECT_FALSE(friends.join_listener.get().has_value());
  EXPECT_TRUE(launcher::test::eventually([&] { return service.websocket_connections() == 0; }))
      << "the connection task was stopped";
  EXPECT_FALSE(friends_send(friends, {{"type", "x"}}));
  EXPECT_EQ(friends_state(env.app)->text, R"({"connected":false,"friends":[],"incoming":[],"outgoing":[],"inWorld":false})");
  EXPECT_FALSE(friends.pending_join.get().has_value());
  EXPECT_TRUE(friends.running_game.get().has_value());
  EXPECT_TRUE(friends.mod_state.get().has_value());
  EXPECT_TRUE(friends.invites.get().empty()) << "an invitation does not outlive the account";
  EXPECT_EQ(env.events->named("friends:state").back().payload["connected"], false);
}

}  // namespace
}  // namespace launcher::friends
