/*
 * Follows invitations in both directions: accepting or declining one that came in, and sending one
 * from the mod or from the pages. Each test plays the parties around the launcher, with a scripted
 * service that records what it receives and may answer, and a client in the mod's place that sends
 * and reads lines. What the pages are told is read from the recorded events. Lines to the mod are
 * read one at a time, so the order of the read_line calls is part of what is checked. Requests
 * begun by a line from the mod run in the background and are awaited; direct calls have their
 * result when they return.
 */
#include "friends/invites.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "friends/friends_commands.h"
#include "friends/friends_lifecycle.h"
#include "friends/join_env.h"

namespace launcher::friends {
namespace {

using namespace std::chrono_literals;
using launcher::test::eventually;
using nlohmann::json;
using test::JoinEnv;
using test::ScriptedService;

// The join answer gives the request id and the expiry that later turn up in the friends:join
// event. Messages of other types, such as a presence, get null here.
json answer_all(const json& request) {
  if (request["type"] == "join_request") return {{"type", "join_pending"}, {"requestId", "r1"}, {"expiresIn", 45}};
  if (request["type"] == "invite") return {{"type", "ok"}};
  return nullptr;
}

TEST(AcceptInvite, RequestsTheJoinThatAnswersTheInvitation) {
  JoinEnv join;
  ScriptedService service(join.env, answer_all);
  auto mod = join.mod();
  // The invitation is put straight into the map, so these tests depend on what accepting does and
  // not on the handling of incoming messages.
  join.friends().invites.with([](auto& invites) { invites["i1"] = Invite{"u9", "Alex", "aurora"}; });
  auto answer = join.env.run(invite_accept(join.env.app, "i1"));
  ASSERT_TRUE(answer) << answer.error();
  // The mod is told first that the invitation is gone, so the game can take it off the screen.
  EXPECT_EQ(mod->read_line(), R"({"inviteId":"i1","type":"invite_cancelled"})");
  auto sent = service.received();
  // One message does both jobs: the join request carries the invitation's id, and no separate
  // acceptance is sent. Its target, "u9", comes from the kept invitation, since the caller gave
  // only "i1".
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["invite"], "i1");
  EXPECT_EQ(sent[0]["to"], "u9");
  ASSERT_EQ(join.payloads("friends:join").size(), 1u);
  EXPECT_EQ(join.payloads("friends:join")[0],
            json({{"requestId", "r1"}, {"phase", "invite_accepted"}, {"friend", {{"uuid", "u9"}, {"username", "Alex"}}},
                  {"profileId", "aurora"}, {"expiresIn", 45}}));
  // The invitation is used up, and the pending join now holds the service's request id, "r1".
  EXPECT_TRUE(join.friends().invites.get().empty());
  EXPECT_EQ(join.friends().pending_join.get()->requestId, "r1");
}

TEST(AcceptInvite, ShowsEveryFailureInTheGameAndOnThePages) {
  struct Case {
    const char* shows;
    std::optional<Invite> invite;
    std::string title;
    std::string page_title;  // the friend's name in an isolate of its own
    std::string message;
  };
  // The mod gets the plain name and the pages get it inside isolate marks, hence the two titles.
  // An unknown invitation has no name to show, so both read "your friend".
  const Case cases[] = {
      {"an unknown invitation", std::nullopt, "Couldn't join your friend", "Couldn't join your friend",
       "That invite has expired"},
      {"an inviter without a pack", Invite{"u9", "Alex", std::nullopt}, "Couldn't join Alex",
       "Couldn't join \u2068Alex\u2069", "They aren't playing a modpack"},
      {"a pack this player lacks", Invite{"u9", "Alex", "secret-pack"}, "Couldn't join Alex",
       "Couldn't join \u2068Alex\u2069", "You don't have their modpack"},
  };
  for (const auto& c : cases) {
    JoinEnv join;
    ScriptedService service(join.env, answer_all);
    auto mod = join.mod();
    // The row without an invitation leaves the map empty, so "i1" is looked up and not found.
    if (c.invite) join.friends().invites.with([&](auto& invites) { invites["i1"] = *c.invite; });
    EXPECT_EQ(join.env.run(invite_accept(join.env.app, "i1")), Result<json>(fail(c.message))) << c.shows;
    EXPECT_EQ(mod->read_line(), R"({"inviteId":"i1","type":"invite_cancelled"})") << c.shows;
    // A missing line becomes the JSON value null, which fails the comparison below; parsing an
    // empty text would throw and end the test early.
    EXPECT_EQ(json::parse(mod->read_line().value_or("null")),
              json({{"type", "notice"}, {"title", c.title}, {"body", c.message}}))
        << c.shows;
    EXPECT_EQ(join.payloads("friends:notice"),
              (std::vector<json>{{{"title", c.page_title}, {"body", c.message}, {"ok", false}}}))
        << c.shows;
    // All three failures are found on this side, so the service must not hear of the attempt.
    EXPECT_TRUE(service.received().empty()) << c.shows;
  }
}

TEST(AcceptInvite, AnsweredInTheGameGoesThroughTheSameSteps) {
  JoinEnv join;
  ScriptedService service(join.env, answer_all);
  auto mod = join.mod();
  join.friends().invites.with([](auto& invites) { invites["i1"] = Invite{"u9", "Alex", "aurora"}; });
  mod->send_line(R"({"type":"invite_accept","inviteId":"i1"})");
  // The line from the mod is handled in the background. friends:join comes at the end of a
  // successful accept, so once it is there the earlier events can be checked without another wait.
  ASSERT_TRUE(eventually([&] { return !join.payloads("friends:join").empty(); }));
  EXPECT_EQ(join.payloads("friends:invite-cancelled"), (std::vector<json>{{{"inviteId", "i1"}, {"reason", "answered"}}}));
  EXPECT_EQ(join.payloads("friends:join")[0]["phase"], "invite_accepted");
}

TEST(DeclineInvite, TellsTheServiceOnlyAboutAnOpenInvitation) {
  JoinEnv join;
  ScriptedService service(join.env, answer_all);
  auto mod = join.mod();
  join.friends().invites.with([](auto& invites) { invites["open"] = Invite{"u9", "Alex", "aurora"}; });
  // Declining an invitation that is already gone succeeds, and the mod is still told to take it
  // away, in case the game shows it.
  EXPECT_EQ(invite_decline(join.env.app, "gone"), Result<json>(nullptr));
  EXPECT_EQ(invite_decline(join.env.app, "open"), Result<json>(nullptr));
  EXPECT_EQ(mod->read_line(), R"({"inviteId":"gone","type":"invite_cancelled"})");
  EXPECT_EQ(mod->read_line(), R"({"inviteId":"open","type":"invite_cancelled"})");
  ASSERT_TRUE(eventually([&] { return !service.received().empty(); }));
  // The extra 50 ms give a second message time to arrive; without them a decline wrongly sent for
  // "gone" could come too late to be seen.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(service.received(), (std::vector<json>{{{"type", "invite_decline"}, {"inviteId", "open"}}}));
}

TEST(InviteFriend, TellsTheModAndThePagesHowTheInvitationWent) {
  struct Case {
    const char* shows;
    json reply;
    std::string uuid;
    std::string title;
    bool ok;
    std::string message;
  };
  // The third row shows that the friends list serves only to find a name. A uuid missing from it
  // is still sent to the service, whose answer decides the result, and the name is left empty:
  // nothing stands between the isolate marks.
  const Case cases[] = {
      {"sent", {{"type", "ok"}}, "u1", "Invited \u2068Alex\u2069", true, ""},
      {"refused", {{"type", "error"}, {"message", "Alex is offline"}}, "u1", "Couldn't invite \u2068Alex\u2069",
       false, "Alex is offline"},
      {"a friend missing from the list", {{"type", "ok"}}, "u404", "Invited \u2068\u2069", true, ""},
  };
  for (const auto& c : cases) {
    JoinEnv join;
    ScriptedService service(join.env, [&](const json&) { return c.reply; });
    // The text "odd" among the friends is not an object. The search for u404 runs through the
    // whole list, so it has to step over that entry.
    join.friends().friends_state.with(
        [](FriendsState& state) { state.friends = {json{{"uuid", "u1"}, {"username", "Alex"}}, json("odd")}; });
    auto mod = join.mod();
    // The mod starts the invitation and gives the port of its open world; the launcher has to keep
    // that port, which is checked at the end as lan_port.
    mod->send_line(json{{"type", "invite"}, {"uuid", c.uuid}, {"lanPort", 25565}}.dump());
    ASSERT_TRUE(eventually([&] { return !join.payloads("friends:notice").empty(); })) << c.shows;
    EXPECT_EQ(join.payloads("friends:notice")[0], json({{"title", c.title}, {"body", c.message}, {"ok", c.ok}}))
        << c.shows;
    auto line = mod->read_line();
    ASSERT_TRUE(line) << c.shows;
    EXPECT_EQ(json::parse(*line), json({{"type", "invite_result"}, {"uuid", c.uuid}, {"name", c.uuid == "u1" ? "Alex" : ""},
                                        {"ok", c.ok}, {"message", c.message}}))
        << c.shows;
    EXPECT_EQ(join.friends().lan_port.get(), 25565) << c.shows;
    EXPECT_EQ(service.received()[0]["to"], c.uuid) << c.shows;
  }
}

// Invitations the mod's lines start (sent or accepted) against a service
// that never answers: only a few run at once, and none outlives the mod or
// the account it was made for.
TEST(ModInvites, RunOnlyAFewAtOnceAndEndWithTheModOrTheAccount) {
  enum class Then { nothing, mod_leaves, sign_out };
  struct Case {
    const char* shows;
    std::size_t invites;
    std::size_t accepts;
    Then then;
  };
  // The last two rows reach the bound exactly, with one accept and otherwise invites, so they also
  // show that both kinds draw on the same places. The first row goes for many more lines than may
  // run.
  const Case cases[] = {
      {"a hundred invite lines", 100, 0, Then::nothing},
      {"invites and an accept up to the bound, then the mod leaves", kMostModRequests - 1, 1, Then::mod_leaves},
      {"invites and an accept up to the bound, then a sign-out", kMostModRequests - 1, 1, Then::sign_out},
  };
  for (const auto& c : cases) {
    auto timings = test::fast_timings();
    // With an hour to wait and a service that does not answer, no request ends by itself. A place
    // can only become free through the mod's leaving or the sign-out.
    timings.request_timeout = 1h;
    JoinEnv join(std::nullopt, FriendsOptions{.timings = timings});
    ScriptedService service(join.env);
    join.friends().invites.with([&](auto& invites) {
      for (std::size_t i = 0; i < c.accepts; ++i) invites["i" + std::to_string(i)] = Invite{"u9", "Alex", "aurora"};
    });
    auto mod = join.mod();
    for (std::size_t i = 0; i < c.invites; ++i)
      mod->send_line(json{{"type", "invite"}, {"uuid", "u" + std::to_string(i)}}.dump());
    for (std::size_t i = 0; i < c.accepts; ++i)
      mod->send_line(json{{"type", "invite_accept"}, {"inviteId", "i" + std::to_string(i)}}.dump());

    // Counts what used a place: invites, and the join requests that accepts turn into. The service
    // also receives presence messages, so the plain number of messages would be too high.
    auto requests = [&] {
      std::size_t n = 0;
      for (const auto& m : service.received()) n += m["type"] == "invite" || m["type"] == "join_request";
      return n;
    };
    const auto expected = std::min(c.invites + c.accepts, kMostModRequests);
    ASSERT_TRUE(eventually([&] { return requests() >= expected; })) << c.shows;
    // Reaching the expected count shows that enough ran. The pause lets any request past the bound
    // arrive, so that the next check can show that no more did.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(requests(), expected) << c.shows;
    if (c.then == Then::nothing) continue;

    // Their end frees their places: the next line is served, not refused.
    auto presences = [&] {
      return std::ranges::count_if(service.received(), [](const json& m) { return m["type"] == "presence"; });
    };
    // Taken before the mod leaves, because presences may have been sent already; only a further
    // one marks the mod's going.
    const auto presences_before = presences();
    if (c.then == Then::mod_leaves) {
      mod->close();
      // The launcher tells the service the mod has gone once it has let it go.
      ASSERT_TRUE(eventually([&] { return presences() > presences_before; })) << c.shows;
      auto next = join.mod();
      next->send_line(json{{"type", "invite"}, {"uuid", "next"}}.dump());
      // The recorded messages stay after their requests have ended, so exactly one more means that
      // the new mod's line was sent on and did not meet a full bound.
      EXPECT_TRUE(eventually([&] { return requests() == expected + 1; })) << c.shows;
    } else {
      reset_friends(join.friends(), join.env.app);
      mod->send_line(json{{"type", "invite"}, {"uuid", "next"}}.dump());
      std::optional<json> result;
      // The accept and the reset may have put other lines ahead, so lines are read until an
      // invite_result comes. If an invite cut off by the sign-out still reported its end, that
      // result would be found first and fail the check on the message.
      while (!result) {
        auto line = mod->read_line(2s);
        ASSERT_TRUE(line) << c.shows << ": no invite_result";
        if (auto message = json::parse(*line); message["type"] == "invite_result") result = std::move(message);
      }
      // The text tells the two refusals apart: it speaks of the missing connection and not of too
      // many requests, so the places were free again after the sign-out.
      EXPECT_EQ((*result)["message"], "Friends aren't connected right now") << c.shows;
    }
  }
}

// A line past the bound is refused, and the mod hears it in the form it
// knows for a failure of that line: an invite_result, or the notice of a
// join that did not come about.
TEST(ModInvites, OnePastTheBoundIsAnsweredAsRefused) {
  struct Case {
    const char* shows;
    json line;
    json reply;
  };
  const std::string refused(kTooManyModRequests);
  // The name is looked up even for a refusal: "Alex" from the friends list, "Bo" from the kept
  // invitation, and an empty name or "your friend" when there is no match. For the unknown
  // invitation the bound is reported, not that the invitation has expired.
  const Case cases[] = {
      {"an invitation of a friend on the list", {{"type", "invite"}, {"uuid", "u1"}},
       {{"type", "invite_result"}, {"uuid", "u1"}, {"name", "Alex"}, {"ok", false}, {"message", refused}}},
      {"an invitation of someone else", {{"type", "invite"}, {"uuid", "u404"}},
       {{"type", "invite_result"}, {"uuid", "u404"}, {"name", ""}, {"ok", false}, {"message", refused}}},
      {"an accept of a kept invitation", {{"type", "invite_accept"}, {"inviteId", "kept"}},
       {{"type", "notice"}, {"title", "Couldn't join Bo"}, {"body", refused}}},
      {"an accept of an unknown invitation", {{"type", "invite_accept"}, {"inviteId", "gone"}},
       {{"type", "notice"}, {"title", "Couldn't join your friend"}, {"body", refused}}},
  };
  for (const auto& c : cases) {
    auto timings = test::fast_timings();
    timings.request_timeout = 1h;
    JoinEnv join(std::nullopt, FriendsOptions{.timings = timings});
    ScriptedService service(join.env);
    join.friends().friends_state.with(
        [](FriendsState& state) { state.friends = {json{{"uuid", "u1"}, {"username", "Alex"}}}; });
    join.friends().invites.with([](auto& invites) { invites["kept"] = Invite{"u9", "Bo", "aurora"}; });
    auto mod = join.mod();
    for (std::size_t i = 0; i < kMostModRequests; ++i)
      mod->send_line(json{{"type", "invite"}, {"uuid", "x" + std::to_string(i)}}.dump());
    // Every place has to be taken before the tested line goes out, or that line could get one of
    // them.
    ASSERT_TRUE(eventually([&] { return service.received().size() == kMostModRequests; })) << c.shows;

    mod->send_line(c.line.dump());
    auto reply = mod->read_line(2s);
    ASSERT_TRUE(reply) << c.shows << ": no answer";
    // The refusal is the first line the mod reads. For the kept invitation no invite_cancelled
    // comes before it, so the game does not take away an invitation that can still be accepted.
    EXPECT_EQ(json::parse(*reply), c.reply) << c.shows;
    // The refused line costs the service nothing, and the pages are not told of it: only the mod,
    // which sent it, gets an answer.
    EXPECT_EQ(service.received().size(), kMostModRequests) << c.shows;
    EXPECT_TRUE(join.payloads("friends:notice").empty()) << c.shows;
    EXPECT_EQ(join.friends().invites.get().count("kept"), 1u) << c.shows << ": kept for another try";
  }
}

// The conditions are checked in a fixed order, the open world before the mod, so with both missing
// the player is told about the world. Each step here meets one more of them.
TEST(FriendInvite, NeedsAnOpenWorldAndTheMod) {
  JoinEnv join;
  EXPECT_EQ(friend_invite(join.env.app, "u1"), Result<json>(fail("Open a singleplayer world in your game first")));
  join.friends().friends_state.with([](FriendsState& state) { state.inWorld = true; });
  EXPECT_EQ(friend_invite(join.env.app, "u1"), Result<json>(fail("Your game isn't running with the friend-join mod")));
  auto mod = join.mod();
  // Success means that the mod was asked, not that the friend was invited. The mod gets an
  // invite_request, and the invitation itself starts with the mod's own "invite" line, which can
  // carry the port of the world.
  EXPECT_EQ(friend_invite(join.env.app, "u1"), Result<json>(nullptr));
  EXPECT_EQ(mod->read_line(), R"({"type":"invite_request","uuid":"u1"})");
}

}  // namespace
}  // namespace launcher::friends
