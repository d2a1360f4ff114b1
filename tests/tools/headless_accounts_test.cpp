// Signing in and out through the headless harness: the launcher's own
// start-up, command table and data folder, across two runs.
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "msa/msa_env.h"
#include "platform/whole_file.h"
#include "support/block_on.h"
#include "support/headless_session.h"
#include "support/temp_home.h"

namespace launcher {
namespace {

using nlohmann::json;

TEST(HeadlessAccounts, AnOfflineSignInIsRestoredByTheNextRunAndLogoutRemovesItsFiles) {
  test::TempHome home;
  const auto data = home.data_home() / "Hearthlode" / ".launcher";
  const json steve = {{"kind", "offline"}, {"username", "Steve"}, {"uuid", "5627dd98-e6be-3c21-b8a8-e92344183641"}};
  {
    test::HeadlessSession first({.loopback_base = "http://127.0.0.1:1"});
    // The restore reads the files off the window's thread, as a task: the
    // page waits for its answer before it offers a sign-in.
    first.send(1, "restore_session");
    auto none = first.answer(1);
    first.send(2, "login_offline", {{"username", "Steve"}, {"remember", true}});
    auto signed_in = first.answer(2);
    ASSERT_TRUE(none && signed_in);
    EXPECT_EQ((*none)["value"], nullptr) << *none;
    EXPECT_EQ((*signed_in)["value"], steve) << *signed_in;
    EXPECT_EQ(first.finish(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(data / "session.json"));
  EXPECT_FALSE(std::filesystem::exists(data / "account.json"));

  test::HeadlessSession second({.loopback_base = "http://127.0.0.1:1"});
  second.send(1, "restore_session");
  auto restored = second.answer(1);
  ASSERT_TRUE(restored);
  EXPECT_EQ((*restored)["value"], steve) << *restored;
  second.send(2, "logout");
  auto out = second.answer(2);
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)["value"], nullptr) << *out;
  EXPECT_EQ(second.finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(data / "session.json"));
  EXPECT_FALSE(std::filesystem::exists(data / "account.json"));
}

// One backend for two players, and the Microsoft services beside it: each
// player's friends and shared packs are told apart by the token that asks.
struct TwoPlayers {
  TwoPlayers() {
    auto& fake = services.fake;
    fake.route("GET", "/api/launcher",
               test::Reply::json(200, {{"name", "Fake backend"},
                                       {"auth", {{"password", true}, {"offline", true}, {"microsoft", true}}}}));
    fake.route("POST", "/api/auth/login", [](const test::RecordedRequest& request) {
      const std::string name = json::parse(request.body).value("username", "");
      return test::Reply::json(200, {{"username", name}, {"uuid", "u-" + name}, {"token", "tok-" + name}});
    });
    fake.route("GET", "/api/packs", [](const test::RecordedRequest& request) {
      json shared = json::array();
      if (request.header("Authorization") == "Bearer tok-Alice")
        shared.push_back({{"id", "p-00000000a11c"}, {"name", "Shared with Alice"}, {"owner", "u-Carol"}});
      return test::Reply::json(200, {{"shared", shared}});
    });
    fake.websocket("/api/ws", {.on_message = [](const std::string& text) {
                                 auto message = json::parse(text, nullptr, false);
                                 if (!message.is_object() || message.value("type", "") != "hello") return std::vector<std::string>{};
                                 const std::string token = message.value("token", "");
                                 const std::string friend_uuid = token == "tok-Alice" ? "u-alices-friend" : "u-" + token + "-friend";
                                 return std::vector<std::string>{
                                     json({{"type", "welcome"}, {"friends", {{{"uuid", friend_uuid}, {"name", friend_uuid}}}},
                                           {"incoming", json::array()}})
                                         .dump()};
                               }});
  }

  // The tokens that said hello on the friends socket, in order.
  std::vector<std::string> hellos() const {
    std::vector<std::string> tokens;
    for (const auto& text : services.fake.websocket_received()) {
      auto message = json::parse(text, nullptr, false);
      if (message.is_object() && message.value("type", "") == "hello") tokens.push_back(message.value("token", ""));
    }
    return tokens;
  }

  msa::test::MicrosoftServices services;
};

// The friends state as the pages would ask for it, once it satisfies done.
std::optional<json> friends_state_when(test::HeadlessSession& session, int& id, const std::function<bool(const json&)>& done) {
  std::optional<json> last;
  test::eventually([&] {
    session.send(++id, "friends_state");
    auto answer = session.answer(id);
    if (answer) last = (*answer)["value"];
    return last && done(*last);
  }, std::chrono::seconds(10));
  return last;
}

std::set<std::string> uuids_of(const json& list) {
  std::set<std::string> uuids;
  for (const auto& entry : list) uuids.insert(entry.value("uuid", ""));
  return uuids;
}

std::set<std::string> pack_names(test::HeadlessSession& session, int& id) {
  session.send(++id, "packs_list");
  auto listed = session.answer(id);
  std::set<std::string> names;
  if (listed)
    for (const auto& card : (*listed)["value"]) names.insert(card.value("name", ""));
  return names;
}

// Alice signs in with her password; then Bob signs in over her, of each kind.
// Her friends connection, her friends and the packs shared with her are hers
// alone: her socket closes at the service, Bob never sees her lists, and a
// password Bob gets a connection of his own.
TEST(HeadlessAccounts, SigningInOverAPasswordAccountEndsItsFriendsSide) {
  enum class Kind { password, offline, microsoft };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {{"password", Kind::password}, {"offline", Kind::offline}, {"microsoft", Kind::microsoft}};
  ::setenv("LAUNCHER_MS_CLIENT_ID", "client-1", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    TwoPlayers backend;
    test::HeadlessSession session({.loopback_base = backend.services.fake.url()});
    int id = 0;
    session.send(++id, "login_password", {{"username", "Alice"}, {"password", "pw"}, {"remember", false}});
    auto alice = session.answer(id);
    ASSERT_TRUE(alice && (*alice)["ok"] == true) << (alice ? alice->dump() : "no answer");
    auto hers = friends_state_when(session, id, [](const json& state) { return state.value("connected", false); });
    ASSERT_TRUE(hers && uuids_of((*hers)["friends"]) == std::set<std::string>{"u-alices-friend"})
        << (hers ? hers->dump() : "no state");
    ASSERT_TRUE(test::eventually([&] { return pack_names(session, id).contains("Shared with Alice"); }));

    switch (c.kind) {
      case Kind::password:
        session.send(++id, "login_password", {{"username", "Bob"}, {"password", "pw"}, {"remember", false}});
        break;
      case Kind::offline:
        session.send(++id, "login_offline", {{"username", "Bob_Offline"}, {"remember", false}});
        break;
      case Kind::microsoft: {
        session.send(++id, "msa_begin");
        auto prompt = session.answer(id);
        ASSERT_TRUE(prompt && (*prompt)["ok"] == true) << (prompt ? prompt->dump() : "no answer");
        session.send(++id, "msa_finish", {{"remember", false}});
        break;
      }
    }
    auto bob = session.answer(id);
    ASSERT_TRUE(bob && (*bob)["ok"] == true) << (bob ? bob->dump() : "no answer");

    const std::size_t open_for_bob = c.kind == Kind::password ? 1 : 0;
    EXPECT_TRUE(test::eventually([&] { return backend.services.fake.websocket_connections() == open_for_bob; }))
        << "sockets still open: " << backend.services.fake.websocket_connections();
    if (c.kind == Kind::password) {
      auto his = friends_state_when(session, id, [](const json& state) {
        return state.value("connected", false) && uuids_of(state["friends"]).contains("u-tok-Bob-friend");
      });
      ASSERT_TRUE(his);
      EXPECT_EQ(uuids_of((*his)["friends"]), std::set<std::string>{"u-tok-Bob-friend"}) << his->dump();
      EXPECT_EQ(backend.hellos(), (std::vector<std::string>{"tok-Alice", "tok-Bob"}));
    } else {
      auto none = friends_state_when(session, id, [](const json&) { return true; });
      ASSERT_TRUE(none);
      EXPECT_EQ((*none)["connected"], false) << none->dump();
      EXPECT_TRUE((*none)["friends"].empty()) << none->dump();
      EXPECT_EQ(backend.hellos(), std::vector<std::string>{"tok-Alice"});
    }
    EXPECT_FALSE(pack_names(session, id).contains("Shared with Alice"));
    EXPECT_EQ(session.finish(), 0);
  }
  ::unsetenv("LAUNCHER_MS_CLIENT_ID");
}

// Sign-ins that overlap: ten password sign-ins sent at once, alternating
// between two players. Whoever ends up signed in has one friends socket, his
// own, and sees his own friends only.
TEST(HeadlessAccounts, OverlappingSignInsLeaveOneSocketForTheAccountThatStands) {
  test::TempHome home;
  TwoPlayers backend;
  test::HeadlessSession session({.loopback_base = backend.services.fake.url()});
  int id = 0;
  constexpr int kSignIns = 10;
  for (int i = 0; i < kSignIns; ++i)
    session.send(++id, "login_password", {{"username", i % 2 ? "Bob" : "Alice"}, {"password", "pw"}, {"remember", true}});
  for (int i = 1; i <= kSignIns; ++i) {
    auto answer = session.answer(i);
    ASSERT_TRUE(answer && (*answer)["ok"] == true) << (answer ? answer->dump() : "no answer");
  }
  session.send(++id, "restore_session");
  auto held = session.answer(id);
  ASSERT_TRUE(held);
  const std::string name = (*held)["value"].value("username", "");
  ASSERT_TRUE(name == "Alice" || name == "Bob") << *held;
  const std::string friend_uuid = name == "Alice" ? "u-alices-friend" : "u-tok-Bob-friend";

  auto state = friends_state_when(session, id, [&](const json& state) {
    return state.value("connected", false) && uuids_of(state["friends"]).contains(friend_uuid);
  });
  ASSERT_TRUE(state);
  EXPECT_EQ(uuids_of((*state)["friends"]), std::set<std::string>{friend_uuid}) << state->dump();
  EXPECT_TRUE(test::eventually([&] { return backend.services.fake.websocket_connections() == 1; }))
      << "sockets open: " << backend.services.fake.websocket_connections();
  EXPECT_EQ(session.finish(), 0);
  // The files hold the account that stands.
  auto session_file = platform::read_file_bytes(home.data_home() / "Hearthlode" / ".launcher" / "session.json");
  ASSERT_TRUE(session_file);
  EXPECT_EQ(json::parse(*session_file).value("username", ""), name);
}

}  // namespace
}  // namespace launcher
