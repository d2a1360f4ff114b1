/*
 * Runs the joining player's side, friend_join, friend_join_cancel and take_pending_join, against a
 * scripted service. A join needs the one join slot, closes a game of another pack if one is in the
 * way, asks the service, and then keeps the requestId from the answer with the pack as
 * pending_join; the tests refuse, fail or cancel it at these points. JoinInFlight holds back the
 * service's answer, and Switching sets up a launch that stays busy until a test releases it.
 */
#include "friends/join_request.h"

#include <future>

#include <gtest/gtest.h>

#include "friends/friends_commands.h"
#include "friends/friends_messages.h"
#include "friends/join_env.h"
#include "minecraft/process/game_process.h"

namespace launcher::friends {
namespace {

using namespace std::chrono_literals;
using launcher::test::eventually;
using nlohmann::json;
using test::JoinEnv;
using test::ScriptedService;

// A null reply means the service stays silent. A join_request to u1 is answered with requestId
// r-u1, which lets the tests tell whose answer was kept.
json answer_join(const json& request) {
  if (request["type"] != "join_request") return nullptr;
  return {{"type", "join_pending"}, {"requestId", "r-" + request["to"].get<std::string>()}, {"expiresIn", 60}};
}

TEST(FriendJoin, AsksTheServiceAndKeepsThePendingJoin) {
  JoinEnv join;
  ScriptedService service(join.env, answer_join);
  auto answer = join.env.run(friend_join(join.env.app, "u1", "aurora"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["requestId"], "r-u1");
  EXPECT_EQ((*answer)["expiresIn"], 60);
  auto sent = service.received();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], json({{"type", "join_request"}, {"to", "u1"}, {"packHash", "hash-aurora"}, {"invite", nullptr},
                           {"id", 1}}))
      << "holding the join slot uses up no request id";
  auto pending = join.friends().pending_join.get();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->requestId, "r-u1");
  EXPECT_EQ(pending->profileId, "aurora");
  EXPECT_TRUE(join.payloads("friends:switching").empty()) << "nothing ran";

  auto second = join.env.run(friend_join(join.env.app, "u2", "islands"));
  EXPECT_EQ(second, Result<json>(fail("You're already waiting to join someone")));
  EXPECT_EQ(service.received().size(), 1u) << "the second asks nothing";
}

// The first join waits for the service's answer, which the test gives by
// hand, so the second comes while the first is on its way.
class JoinInFlight : public ::testing::Test {
 protected:
  static FriendsOptions options() {
    auto timings = test::fast_timings();
    timings.request_timeout = 5s;  // the test answers long before
    return {.timings = timings};
  }

  // The service has no script here, so it takes the request without answering. Waiting for it to
  // arrive makes sure the tests start with the first join under way.
  JoinInFlight() : join(std::nullopt, options()), service(join.env) {
    first = std::async(std::launch::async, [this] { return join.env.run(friend_join(join.env.app, "u1", "aurora")); });
    EXPECT_TRUE(eventually([&] { return service.received().size() == 1; }));
  }

  // The re field repeats the id of the request, which is how the answer finds the friend_join
  // waiting for it.
  void answer_first() {
    auto request = service.received().at(0);
    join.env.run(handle_friends_message(join.friends(), join.env.app,
                                        {{"re", request["id"]}, {"type", "join_pending"}, {"requestId", "r-u1"}}));
  }

  // The order matters at the end: first is destroyed before the service and the environment, and a
  // future from std::async waits for its task, which still uses them.
  JoinEnv join;
  ScriptedService service;
  std::future<Result<json>> first;
};

TEST_F(JoinInFlight, ASecondJoinIsRefusedBeforeItAsksAnything) {
  auto second = join.env.run(friend_join(join.env.app, "u2", "islands"));
  EXPECT_EQ(second, Result<json>(fail("You're already waiting to join someone")));
  answer_first();
  auto answer = first.get();
  ASSERT_TRUE(answer) << answer.error();
  auto pending = join.friends().pending_join.get();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->requestId, "r-u1");
  EXPECT_EQ(pending->profileId, "aurora");
  EXPECT_EQ(service.received().size(), 1u) << "only the first asked the service";
}

TEST_F(JoinInFlight, ACancelMeanwhileWithdrawsTheRequestOnceItsIdIsKnown) {
  // The cancel succeeds at once but has no id to send. When the answer brings r-u1, the
  // join_cancel goes out and nothing stays pending, though the first join still returns a value.
  EXPECT_EQ(friend_join_cancel(join.env.app), Result<json>(nullptr));
  EXPECT_EQ(service.received().size(), 1u) << "no request id to cancel yet";
  answer_first();
  ASSERT_TRUE(first.get());
  EXPECT_FALSE(join.friends().pending_join.get());
  ASSERT_TRUE(eventually([&] { return service.received().size() == 2; }));
  EXPECT_EQ(service.received()[1], json({{"type", "join_cancel"}, {"requestId", "r-u1"}, {"reason", "cancelled"}}));
  // From here the service answers by itself; without a script the next join would wait for its
  // timeout.
  service.set_answer(answer_join);
  auto again = join.env.run(friend_join(join.env.app, "u2", "islands"));
  ASSERT_TRUE(again) << again.error() << " (the slot is free again)";
}

TEST(FriendJoin, FailsWithoutSendingWhatCannotBeJoined) {
  JoinEnv join;
  ScriptedService service(join.env, answer_join);
  EXPECT_EQ(join.env.run(friend_join(join.env.app, "u1", "nowhere")), Result<json>(fail("That modpack isn't available")));
  EXPECT_TRUE(service.received().empty());
}

TEST(FriendJoin, PassesTheServicesRefusalOnAndKeepsNothing) {
  struct Case {
    const char* shows;
    json reply;
    std::string message;
  };
  // The null reply leaves the request unanswered until request_timeout runs out, which has a
  // message of its own.
  const Case cases[] = {
      {"an error with its message", {{"type", "error"}, {"message", "They're offline"}}, "They're offline"},
      {"an error without one", {{"type", "error"}}, "Something went wrong"},
      {"no answer", nullptr, "The server didn't answer"},
  };
  for (const auto& c : cases) {
    JoinEnv join;
    ScriptedService service(join.env, [&](const json&) { return c.reply; });
    EXPECT_EQ(join.env.run(friend_join(join.env.app, "u1", "aurora")), Result<json>(fail(c.message))) << c.shows;
    EXPECT_FALSE(join.friends().pending_join.get()) << c.shows;
  }
  // No ScriptedService is made here, so the join fails for want of a connection, with another
  // message than an unanswered request.
  JoinEnv offline;
  EXPECT_EQ(offline.env.run(friend_join(offline.env.app, "u1", "aurora")),
            Result<json>(fail("Friends aren't connected right now")));
}

TEST(FriendJoin, JoinsFromTheRunningGameOfTheSamePackWithoutClosingIt) {
  JoinEnv join;
  ScriptedService service(join.env, answer_join);
  auto mod = join.mod();
  // Busy, and running the very pack asked for: the join must go on beside the game, without a quit
  // line or a raised cancel flag.
  ASSERT_TRUE(join.folder_use().claim_busy());
  join.run_game("aurora");
  auto answer = join.env.run(friend_join(join.env.app, "u1", "aurora"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(join.payloads("friends:switching").empty());
  EXPECT_EQ(mod->read_line(200ms), std::nullopt) << "no quit";
  EXPECT_FALSE(join.launch().cancel_flag()->load());
}

// A game of another pack runs: it is asked to quit, stopped when it does not,
// and the join gives up when even that does not end it.
class Switching : public ::testing::Test {
 protected:
  static FriendsOptions options(runtime::Duration quit_poll) {
    auto timings = test::fast_timings();
    timings.quit_poll = quit_poll;
    return {.timings = timings};
  }

  explicit Switching(runtime::Duration quit_poll = 2ms)
      : join(std::nullopt, options(quit_poll)), service(join.env, answer_join) {
    // Stays claimed until a test releases it, which is how the game or launch ends as far as
    // friend_join can see.
    EXPECT_TRUE(join.folder_use().claim_busy());
    auto [handle, receiver] = process::make_stop_signal();
    join.launch().set_stop_handle(std::move(handle));
    // Notes when the game was told to stop.
    runtime::spawn(join.env.rt.executor(), [this, receiver = receiver]() -> runtime::Task<void> {
      co_await receiver->receive();
      stopped_at.set(runtime::Clock::now());
    });
  }

  JoinEnv join;
  ScriptedService service;
  Guarded<std::optional<runtime::Clock::time_point>> stopped_at;
};

TEST_F(Switching, AGameThatIgnoresQuitIsStoppedAndTheJoinGivesUp) {
  auto mod = join.mod();
  join.run_game("islands");
  auto start = runtime::Clock::now();
  auto answer = join.env.run(friend_join(join.env.app, "u1", "aurora"));
  auto end = runtime::Clock::now();
  EXPECT_EQ(answer, Result<json>(fail("Minecraft didn't close. Close it yourself, then try again.")));
  EXPECT_EQ(mod->read_line(), R"({"type":"quit"})");
  EXPECT_EQ(join.payloads("friends:switching"),
            (std::vector<json>{{{"from", "Sky Islands"}, {"to", "Aurora Survival"}, {"saved", true}}}));
  EXPECT_TRUE(join.launch().cancel_flag()->load());
  auto stopped = stopped_at.get();
  ASSERT_TRUE(stopped) << "the game was stopped";
  // With 2 ms between checks the stop must not come before kQuitChecks of them have passed, nor
  // the join give up before kStopChecks more. These are lower bounds, so a slow machine doesn't
  // fail them.
  EXPECT_GE(*stopped - start, kQuitChecks * 2ms);
  EXPECT_GE(end - *stopped, kStopChecks * 2ms);
  EXPECT_TRUE(service.received().empty());
  EXPECT_FALSE(join.friends().pending_join.get());
}

TEST_F(Switching, AGameThatQuitsLetsTheJoinGoOn) {
  auto mod = join.mod();
  join.run_game("islands");
  // Plays the game: it answers quit by giving up the busy claim, which friend_join is waiting for.
  // It needs its own thread because the test's thread is inside friend_join.
  std::thread game([&] {
    if (mod->read_line() == R"({"type":"quit"})") join.folder_use().release_busy();
  });
  auto answer = join.env.run(friend_join(join.env.app, "u1", "aurora"));
  game.join();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(stopped_at.get()) << "no stop needed";
  EXPECT_EQ(service.received().size(), 1u);
}

TEST_F(Switching, ALaunchBeingPreparedIsCancelledAndStoppedAtOnce) {
  // No running_game is set and no mod is connected, so there is nothing to ask: the stop comes
  // without a quit, the event names Minecraft instead of a pack, and saved is false.
  std::thread launch([&] {
    if (eventually([&] { return stopped_at.get().has_value(); })) join.folder_use().release_busy();
  });
  auto answer = join.env.run(friend_join(join.env.app, "u1", "aurora"));
  launch.join();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(join.payloads("friends:switching"),
            (std::vector<json>{{{"from", "Minecraft"}, {"to", "Aurora Survival"}, {"saved", false}}}));
  EXPECT_TRUE(join.launch().cancel_flag()->load());
}

// Checks far enough apart that the player can cancel while the game is
// being asked to quit.
class SwitchingSlowly : public Switching {
 protected:
  SwitchingSlowly() : Switching(20ms) {}
};

TEST_F(SwitchingSlowly, ACancelDuringTheWaitStopsBeforeTheGameIsClosedOrTheFriendAsked) {
  auto mod = join.mod();
  join.run_game("islands");
  auto joining = std::async(std::launch::async, [&] { return join.env.run(friend_join(join.env.app, "u1", "aurora")); });
  // The quit line shows that the join has reached its wait, so the cancel lands between the quit
  // and the stop.
  ASSERT_EQ(mod->read_line(), R"({"type":"quit"})");
  EXPECT_EQ(friend_join_cancel(join.env.app), Result<json>(nullptr));
  EXPECT_EQ(joining.get(), Result<json>(fail("The join was cancelled")));
  EXPECT_FALSE(stopped_at.get()) << "the game was not stopped";
  // The claim is still held: the join ended because of the cancel, not because the game closed.
  EXPECT_TRUE(join.folder_use().busy());
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(service.received().empty()) << "neither join_request nor join_cancel went out";
  EXPECT_FALSE(join.friends().pending_join.get());
}

TEST(FriendJoinCancel, GivesUpThePendingJoinOnce) {
  JoinEnv join;
  ScriptedService service(join.env, answer_join);
  // The first call finds nothing pending, the second takes r7 and the third finds it gone already.
  // All three succeed, but the service hears of a cancel once.
  EXPECT_EQ(friend_join_cancel(join.env.app), Result<json>(nullptr));
  join.friends().pending_join.set(PendingJoin{"r7", "aurora"});
  EXPECT_EQ(friend_join_cancel(join.env.app), Result<json>(nullptr));
  EXPECT_EQ(friend_join_cancel(join.env.app), Result<json>(nullptr));
  EXPECT_FALSE(join.friends().pending_join.get());
  ASSERT_TRUE(eventually([&] { return !service.received().empty(); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(service.received(), (std::vector<json>{{{"type", "join_cancel"}, {"requestId", "r7"}, {"reason", "cancelled"}}}));
  EXPECT_TRUE(join.payloads("friends:join").empty()) << "no event";
}

TEST(TakePendingJoin, TakesOnlyTheJoinItNames) {
  JoinEnv join;
  join.friends().pending_join.set(PendingJoin{"r1", "aurora"});
  // Naming r2 must leave r1 in place, so a message about another request can't take this join.
  // After the match below the slot is empty, and asking for r1 again yields nothing.
  EXPECT_FALSE(take_pending_join(join.friends(), "r2"));
  EXPECT_TRUE(join.friends().pending_join.get());
  auto taken = take_pending_join(join.friends(), "r1");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->profileId, "aurora");
  EXPECT_FALSE(join.friends().pending_join.get());
  EXPECT_FALSE(take_pending_join(join.friends(), "r1"));
}

}  // namespace
}  // namespace launcher::friends
