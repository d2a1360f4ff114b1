/*
 * Hands messages straight to the friends handler and checks both of its results: the state left in
 * Friends, read through a snapshot, and the events sent to the pages. The fixture blocks until
 * each handler task has ended, so the checks can follow at once without waiting. Within a test all
 * messages share one environment, so a row of a table sees what earlier rows left unless the loop
 * clears it. Checks of events therefore compare counts before and after, or look at the last one.
 */
#include "friends/friends_messages.h"

#include <gtest/gtest.h>

#include "friends/friends_connection.h"
#include "friends/friends_env.h"
#include "friends/friends_events.h"
#include "friends/friends_lifecycle.h"
#include "friends/invites.h"
#include "support/held_catalog.h"

namespace launcher::friends {
namespace {

using nlohmann::json;
using test::FriendsEnv;

// The handler on its own, with no connection: what it leaves in Friends and
// what it tells the pages.
class Handler : public ::testing::Test {
 protected:
  // Replaces the environment's catalog, which has no profiles, with one that knows a single pack.
  // "aurora" is thus the one id for which an invitation can be called known and be given a name.
  Handler() : env(std::nullopt) {
    server::Catalog catalog;
    catalog.name = "Hearthlode";
    server::Profile aurora;
    aurora.id = "aurora";
    aurora.name = "Aurora Survival";
    catalog.profiles.push_back(aurora);
    launcher::test::hold_catalog(*env.server, std::move(catalog));
  }

  MessageOutcome handle(json message) {
    return env.run(handle_friends_message(env.friends(), env.app, std::move(message)));
  }
  // Payloads keep the order in which the events were recorded, so back() is the newest and size()
  // counts how often the pages were told.
  std::vector<json> payloads(const std::string& name) const {
    std::vector<json> out;
    for (const auto& e : env.events->named(name)) out.push_back(e.payload);
    return out;
  }
  // Only the id and the name are set: the id is compared with an invitation's pack, and the name
  // is what switchFrom shows.
  void run_game(std::string id, std::string name) {
    RunningGame game;
    game.profile.id = std::move(id);
    game.profile.name = std::move(name);
    env.friends().running_game.set(std::move(game));
  }

  FriendsEnv env;
};

// The message leaves out "incoming", which has to read as an empty list and not as an error. The
// lists and the connected flag reach the pages together, in one event.
TEST_F(Handler, WelcomeTakesTheListsAndMarksTheConnection) {
  EXPECT_EQ(handle({{"type", "welcome"}, {"friends", {{{"uuid", "u1"}}}}, {"outgoing", {{{"uuid", "u2"}}}}}).how,
            MessageOutcome::How::keep_reading);
  auto state = friends_snapshot(env.friends());
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.friends, (std::vector<json>{json{{"uuid", "u1"}}}));
  EXPECT_TRUE(state.incoming.empty());
  EXPECT_EQ(state.outgoing, (std::vector<json>{json{{"uuid", "u2"}}}));
  ASSERT_EQ(payloads("friends:state").size(), 1u);
  EXPECT_EQ(payloads("friends:state")[0]["connected"], true);
}

// The old connection may still be handling a message while the player signs
// out: it belongs to the generation from before the reset, and nothing of it
// may reach the next account's state or the pages.
TEST_F(Handler, AMessageHandledAcrossASignOutLeavesNothingBehind) {
  struct Case {
    const char* name;
    json message;
  };
  // One row for each way a message can leave a trace: the connected flag with a list, a list
  // alone, a change to one friend, and a kept invitation.
  const Case cases[] = {
      {"welcome", {{"type", "welcome"}, {"friends", {{{"uuid", "u1"}}}}}},
      {"friends", {{"type", "friends"}, {"incoming", {{{"uuid", "u2"}}}}}},
      {"friend_presence", {{"type", "friend_presence"}, {"uuid", "u1"}, {"presence", {{"state", "menus"}}}}},
      {"invite", {{"type", "invite"}, {"inviteId", "i1"}, {"from", "u1"}, {"fromName", "Alex"}, {"pack", "aurora"}}},
  };
  for (const auto& c : cases) {
    // A welcome under the current generation comes first in each round, so the reset has a
    // connected state and a friend to empty.
    handle({{"type", "welcome"}, {"friends", {{{"uuid", "u1"}}}}});
    // The generation has to be read before the reset. Read after it, the late message would pass
    // as one of the new account's and be taken.
    const auto old_connection = env.friends().generation.load();
    reset_friends(env.friends(), env.app);
    // Counted after the reset, because the reset tells the pages about the emptied state itself.
    // Any growth past this count comes from the late message.
    const auto shown = env.events->events().size();
    env.run(handle_friends_message(env.friends(), env.app, c.message, old_connection));
    auto state = friends_snapshot(env.friends());
    EXPECT_FALSE(state.connected) << c.name;
    EXPECT_TRUE(state.friends.empty() && state.incoming.empty()) << c.name;
    EXPECT_TRUE(env.friends().invites.get().empty()) << c.name;
    EXPECT_EQ(env.events->events().size(), shown) << c.name << ": nothing reaches the pages";
  }
}

// Three events come from four messages: the list, the change to u2, and the message for u1. That
// last one has no presence, which is stored as null; going from no member to a null member counts
// as a change. The message for "nobody" adds no event and no entry.
TEST_F(Handler, PresenceChangesOnlyTheFriendItNames) {
  handle({{"type", "friends"}, {"friends", {{{"uuid", "u1"}}, {{"uuid", "u2"}, {"presence", {{"state", "x"}}}}}}});
  handle({{"type", "friend_presence"}, {"uuid", "u2"}, {"presence", {{"state", "hosting"}, {"pack", "aurora"}}}});
  handle({{"type", "friend_presence"}, {"uuid", "nobody"}, {"presence", {{"state", "menus"}}}});
  handle({{"type", "friend_presence"}, {"uuid", "u1"}});
  auto state = friends_snapshot(env.friends());
  EXPECT_EQ(state.friends[0], json({{"uuid", "u1"}, {"presence", nullptr}}));
  EXPECT_EQ(state.friends[1], json({{"uuid", "u2"}, {"presence", {{"state", "hosting"}, {"pack", "aurora"}}}}));
  EXPECT_EQ(payloads("friends:state").size(), 3u) << "an unknown uuid changes nothing, so tells the pages nothing";
}

// What the service says of a person is shown in rows, notices and lines of
// the pages: each name is cut to 40 characters where it enters, whatever
// message brings it, so no name is laid out in proportion to its length.
TEST_F(Handler, NamesFromTheServiceAreCutWhereTheyEnter) {
  const std::string long_name(20'000, 'n'), kept(40, 'n');
  // The cut counts characters, not bytes. This text has 1 + 4 + 60 = 65 characters, and the kept
  // one 1 + 4 + 35 = 40. In UTF-8 the first five take three bytes each, so a cut at 40 bytes would
  // keep only 25 of the x's. The direction mark at the front counts as one character and stays.
  const std::string rlo_japanese = "\u202e" + std::string("\u3072\u3060\u307e\u308a") + std::string(60, 'x');
  const std::string rlo_kept = "\u202e" + std::string("\u3072\u3060\u307e\u308a") + std::string(35, 'x');
  const json person = {{"uuid", "u1"}, {"username", long_name},
                       {"presence", {{"state", "server"}, {"server", long_name}, {"pack", rlo_japanese}}}};
  const json shown = {{"uuid", "u1"}, {"username", kept}, {"presence", {{"state", "server"}, {"server", kept}, {"pack", rlo_kept}}}};
  // The 7 among the outgoing entries is not an object. It has to pass through unchanged, without
  // stopping the cut of the entry beside it.
  handle({{"type", "welcome"}, {"friends", {person}}, {"incoming", {person}}, {"outgoing", {person, 7}}});
  auto state = friends_snapshot(env.friends());
  EXPECT_EQ(state.friends, std::vector<json>{shown});
  EXPECT_EQ(state.incoming, std::vector<json>{shown});
  EXPECT_EQ(state.outgoing, (std::vector<json>{shown, 7}));

  // The "!" is character 20,001, far past the cut, so the stored server is again 40 times 'n'. The
  // new state still makes this a change.
  handle({{"type", "friend_presence"}, {"uuid", "u1"}, {"presence", {{"state", "ingame"}, {"server", long_name + "!"}}}});
  EXPECT_EQ(friends_snapshot(env.friends()).friends[0]["presence"], json({{"state", "ingame"}, {"server", kept}}));
  // The next message differs from the last only in its final character, "?" for "!". Both are cut
  // to the same 40 characters, so the comparison with the stored presence has to use the cut text,
  // or the pages would be told of a change nobody can see.
  const auto told = payloads("friends:state").size();
  handle({{"type", "friend_presence"}, {"uuid", "u1"}, {"presence", {{"state", "ingame"}, {"server", long_name + "?"}}}});
  EXPECT_EQ(payloads("friends:state").size(), told) << "a presence the same once cut changes nothing";

  // The name goes two ways, to the event and to the kept invitation, and both have to hold the cut
  // form: the kept one is used again when the invitation is cancelled.
  handle({{"type", "invite"}, {"inviteId", "i1"}, {"from", "u1"}, {"fromName", long_name}, {"expiresIn", 60}});
  EXPECT_EQ(payloads("friends:invite").back()["fromName"], kept);
  EXPECT_EQ(env.friends().invites.get().at("i1").fromName, kept);
  // The isolate marks U+2068 and U+2069 are put around the name after the cut, so they do not use
  // up any of its 40 characters and the closing mark cannot be cut off.
  handle({{"type", "invite_declined"}, {"name", long_name}});
  EXPECT_EQ(payloads("friends:notice").back()["title"], "\u2068" + kept + "\u2069 can't join right now");
}

TEST_F(Handler, AnInvitationSaysWhatIsKnownAboutItsPack) {
  struct Case {
    const char* name;
    json pack;  // null: none given
    std::optional<std::pair<std::string, std::string>> game;
    bool known;
    std::string pack_name;
    json switch_from;
  };
  // Two questions are crossed here. Whether the catalog has the pack decides known and packName;
  // whether a game of a different pack runs decides switchFrom. With "aurora" offered and "neon"
  // running, switchFrom is "Neon Tech"; with "aurora" running it is null. An invitation without a
  // pack counts as different from any running game.
  const Case cases[] = {
      {"a catalog pack, no game", "aurora", std::nullopt, true, "Aurora Survival", nullptr},
      {"a pack the catalog lacks", "mine", std::nullopt, false, "", nullptr},
      {"a game of another pack runs", "aurora", std::pair{"neon", "Neon Tech"}, true, "Aurora Survival", "Neon Tech"},
      {"a game of the same pack runs", "aurora", std::pair{"aurora", "Aurora Survival"}, true, "Aurora Survival",
       nullptr},
      {"no pack while a game runs", nullptr, std::pair{"neon", "Neon Tech"}, false, "", "Neon Tech"},
  };
  for (const auto& c : cases) {
    // The environment is shared by the rows, so the game of the row before is taken away first.
    env.friends().running_game.set(std::nullopt);
    if (c.game) run_game(c.game->first, c.game->second);
    json message = {{"type", "invite"}, {"inviteId", c.name}, {"from", "u9"}, {"fromName", "Alex"}, {"expiresIn", 60}};
    // For a null pack the member is left out of the message, yet the event still carries "pack" as
    // null: the pages get the same set of members each time.
    if (!c.pack.is_null()) message["pack"] = c.pack;
    handle(message);
    auto invite = payloads("friends:invite").back();
    EXPECT_EQ(invite, json({{"inviteId", c.name},
                            {"from", "u9"},
                            {"fromName", "Alex"},
                            {"pack", c.pack},
                            {"packName", c.pack_name},
                            {"known", c.known},
                            {"inGame", false},
                            {"switchFrom", c.switch_from}}))
        << c.name;
    // An invitation is kept even when its pack is unknown or missing; it is refused only when the
    // player accepts it.
    EXPECT_TRUE(env.friends().invites.get().contains(c.name)) << c.name;
  }
}

// The cancel message carries no name, so fromName in the event comes from the kept invitation.
// That is why the second cancel is silent: the first one removed the entry, and with it what there
// was to tell.
TEST_F(Handler, ACancelledInvitationGoesAwayOnceAndAnAnsweredOneSendsNothing) {
  handle({{"type", "invite"}, {"inviteId", "i1"}, {"from", 5}, {"fromName", "Alex"}});
  EXPECT_EQ(env.friends().invites.get().at("i1").from, "") << "a from that is not a text is kept empty";
  handle({{"type", "invite_cancelled"}, {"inviteId", "i1"}, {"reason", "expired"}});
  handle({{"type", "invite_cancelled"}, {"inviteId", "i1"}, {"reason", "expired"}});
  EXPECT_EQ(payloads("friends:invite-cancelled"),
            (std::vector<json>{json({{"inviteId", "i1"}, {"fromName", "Alex"}, {"reason", "expired"}})}));
  EXPECT_TRUE(env.friends().invites.get().empty());
}

// The service decides how many invitations come; the launcher keeps the
// newest few.
TEST_F(Handler, KeepsTheNewestInvitations) {
  auto invite = [&](const std::string& id) {
    handle({{"type", "invite"}, {"inviteId", id}, {"from", "u9"}, {"fromName", "Alex"}, {"expiresIn", 60}});
  };
  // With ten more than the bound, i0 to i9 have to go and i10 is the oldest one left.
  constexpr std::size_t kExtra = 10;
  for (std::size_t i = 0; i < kMostInvites + kExtra; ++i) invite("i" + std::to_string(i));
  auto kept = env.friends().invites.get();
  EXPECT_EQ(kept.size(), kMostInvites);
  for (std::size_t i = 0; i < kMostInvites + kExtra; ++i)
    EXPECT_EQ(kept.contains("i" + std::to_string(i)), i >= kExtra) << i;
  // The same id again counts as new: it is not the oldest any more.
  invite("i" + std::to_string(kExtra));
  // One more arrival pushes out the oldest. As i10 has just come again, that is now i11, which
  // shows that a repeated id moves to the new end and does not keep its old place.
  invite("newest");
  kept = env.friends().invites.get();
  EXPECT_TRUE(kept.contains("i" + std::to_string(kExtra)));
  EXPECT_FALSE(kept.contains("i" + std::to_string(kExtra + 1)));
}

TEST_F(Handler, ADeclinedInvitationNamesTheFriend) {
  handle({{"type", "invite_declined"}, {"name", "Alex"}});
  // Without a name the title falls back to "Your friend", and no isolate marks are added around
  // it.
  handle({{"type", "invite_declined"}});
  EXPECT_EQ(payloads("friends:notice"),
            (std::vector<json>{{{"title", "\u2068Alex\u2069 can't join right now"}, {"body", "They declined your invite"}},
                               {{"title", "Your friend can't join right now"}, {"body", "They declined your invite"}}}));
}

TEST_F(Handler, OnlyWholeNonNegativeNumbersRouteAnswers) {
  struct Case {
    const char* name;
    json re;
    bool routed;
  };
  // One slot waits under the id 7. The rows that resemble 7 must not reach it: -7 through a lost
  // sign, 7.5 through rounding down, "7" through reading a text as a number.
  const Case cases[] = {
      {"a waiting id", 7, true},
      {"a negative number", -7, false},
      {"a fraction", 7.5, false},
      {"a text", "7", false},
      {"nobody waits", 8, false},
  };
  for (const auto& c : cases) {
    auto slot = std::make_shared<runtime::Queue<json>>();
    // Sets the whole map anew for each row, since a routed answer takes its slot out.
    env.friends().pending_requests.set({{7, slot}});
    auto states_before = payloads("friends:state").size();
    // The type is "friends" so that the two outcomes can be told apart. Routed, the message
    // empties the map and sends no event; handled by its type it sends a friends:state, even
    // though it carries no lists.
    handle({{"re", c.re}, {"type", "friends"}});
    EXPECT_EQ(env.friends().pending_requests.get().empty(), c.routed) << c.name;
    EXPECT_EQ(payloads("friends:state").size() == states_before, c.routed)
        << c.name << ": a message nobody waits for is handled by its type";
  }
}

// Nobody waits for id 99, so the error falls through to handling by type. There the code decides:
// "auth" ends the reading with signed_out and passes the message on, while "rate" or no code at
// all writes a line to stderr and keeps reading.
TEST_F(Handler, ALateAuthErrorStillSignsOut) {
  auto outcome = handle({{"re", 99}, {"type", "error"}, {"code", "auth"}, {"message", "Gone"}});
  EXPECT_EQ(outcome.how, MessageOutcome::How::signed_out);
  EXPECT_EQ(outcome.message, "Gone");
  // The capture starts after the auth error, so the text compared below holds just the next two
  // errors. Their messages are written as JSON, hence the quotes around the first and the word
  // null for the missing one.
  testing::internal::CaptureStderr();
  EXPECT_EQ(handle({{"type", "error"}, {"code", "rate"}, {"message", "Slow down"}}).how,
            MessageOutcome::How::keep_reading);
  handle({{"type", "error"}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "friends: \"Slow down\"\nfriends: null\n");
  // A type that is not a text, and a message that is not an object, are passed over without ending
  // the connection.
  EXPECT_EQ(handle({{"type", 3}}).how, MessageOutcome::How::keep_reading);
  EXPECT_EQ(handle(json::array()).how, MessageOutcome::How::keep_reading);
}

// Peers of every version send these messages: a member of another type
// than the one read counts as missing, and members nobody reads are skipped,
// never a reason to drop the message.
TEST_F(Handler, MembersOfAnotherTypeCountAsMissingAndUnknownOnesAreSkipped) {
  // The number in "message" counts as no message, so the fallback "Sign in again." is used. The
  // code is still read, so the sign-out does not depend on the rest being well formed.
  auto outcome = handle({{"type", "error"}, {"code", "auth"}, {"message", 5}, {"since", {1, 2}}});
  EXPECT_EQ(outcome.how, MessageOutcome::How::signed_out);
  EXPECT_EQ(outcome.message, "Sign in again.");

  // Each member of the wrong type gets its own empty form: fromName becomes an empty text and pack
  // becomes null, the same as if they had been left out. The invitation is still kept and shown.
  handle({{"type", "invite"}, {"inviteId", "i1"}, {"from", "u9"}, {"fromName", 4}, {"pack", 7}, {"sent", "now"}});
  ASSERT_EQ(payloads("friends:invite").size(), 1u);
  EXPECT_EQ(payloads("friends:invite").back(), json({{"inviteId", "i1"},
                                                     {"from", "u9"},
                                                     {"fromName", ""},
                                                     {"pack", nullptr},
                                                     {"packName", ""},
                                                     {"known", false},
                                                     {"inGame", false},
                                                     {"switchFrom", nullptr}}));
  EXPECT_EQ(env.friends().invites.get().at("i1").pack, std::nullopt);

  // The reason is handed on to the pages as it came, so an object stays an object here, unlike the
  // members read as texts.
  handle({{"type", "invite_cancelled"}, {"inviteId", "i1"}, {"reason", {{"why", "expired"}}}});
  EXPECT_EQ(payloads("friends:invite-cancelled"),
            (std::vector<json>{json({{"inviteId", "i1"}, {"fromName", ""}, {"reason", {{"why", "expired"}}}})}));
}

// Goes through three stages. With no game the state is "launcher" and nothing else is sent. A game
// without word from the mod gives "ingame", the pack's details and a null server. Once the mod has
// spoken, its state and server take the place of those two.
TEST_F(Handler, PresenceSaysWhatTheGameDoes) {
  EXPECT_EQ(presence_message(env.friends(), env.app), json({{"type", "presence"}, {"state", "launcher"}}));
  RunningGame game;
  game.profile.id = "aurora";
  game.profile.gameVersion = "1.20.1";
  game.profile.loader = "Fabric";
  game.packHash = "abc";
  env.friends().running_game.set(game);
  EXPECT_EQ(presence_message(env.friends(), env.app),
            json({{"type", "presence"}, {"state", "ingame"}, {"pack", "aurora"}, {"mc", "1.20.1"},
                  {"loader", "Fabric"}, {"packHash", "abc"}, {"server", nullptr}}));
  env.friends().mod_state.set(json{{"state", "server"}, {"server", "mc.example"}});
  auto message = presence_message(env.friends(), env.app);
  EXPECT_EQ(message["state"], "server");
  EXPECT_EQ(message["server"], "mc.example");
}

}  // namespace
}  // namespace launcher::friends
