// What the player changes while a launch is under way, end to end through
// the headless harness: a cancel, a sign-out or another sign-in before the
// game counts as running.
#include <stdlib.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "launch/launch_events.h"
#include "support/block_on.h"
#include "tools/headless_launch_fixture.h"

namespace launcher::test {
namespace {

const std::string kAccountChanged(launch::kAccountChanged);

// Whether the game was ever let run.
bool done_since(const std::vector<json>& events) {
  for (const auto& e : events)
    if (e["event"] == "launch:done") return true;
  return false;
}

// The game has been started and its start-up check runs: the launch has not
// told anyone yet that it runs, so what comes now still ends it, the game
// started for it included.
TEST_F(HeadlessLaunch, DuringTheStartUpCheckACancelOrAChangeOfAccountEndsTheGameJustStarted) {
  struct Case {
    const char* name;
    std::string cmd;
    json args;
    std::string ends_with;  // the event the launch ends with
    std::string error;      // its error, for launch:failed
  };
  const Case cases[] = {
      {"a cancel", "cancel_launch", json::object(), "launch:cancelled", ""},
      {"a sign-out", "logout", json::object(), "launch:failed", kAccountChanged},
      {"another player signing in", "login_offline", {{"username", "Alex"}, {"remember", false}}, "launch:failed",
       kAccountChanged},
      {"the same player signing in again", "login_offline", {{"username", "Steve"}, {"remember", false}},
       "launch:failed", kAccountChanged},
  };
  std::size_t from = play_vanilla_once("survival");
  // The quit that ended that game would end the next ones at once.
  fs::remove(instance("survival") / "quit");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(call("login_offline", {{"username", "Steve"}, {"remember", false}})["ok"], true);
    ASSERT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
    ASSERT_TRUE(eventually([&] { return !processes_working_in(instance("survival")).empty(); }))
        << "the game never started";
    EXPECT_TRUE(call(c.cmd, c.args)["ok"]);
    const auto end = session_->event_index(c.ends_with, from, std::chrono::seconds(20));
    if (!end) {
      ADD_FAILURE() << "the game was let run";
      EXPECT_EQ(call("stop_game")["value"], true);
      from = wait_for("game:exited", from);
      continue;
    }
    const std::size_t ended = *end + 1;
    EXPECT_FALSE(done_since(launch_events(from))) << "the game was let run";
    if (!c.error.empty()) EXPECT_EQ(session_->lines()[*end]["payload"]["error"], c.error);
    EXPECT_TRUE(eventually([&] { return processes_working_in(instance("survival")).empty(); }))
        << "the game started for the launch still runs";
    from = ended;
  }
  // The slot is free: the next Play runs the game.
  ASSERT_EQ(call("login_offline", {{"username", "Steve"}, {"remember", false}})["ok"], true);
  EXPECT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for("launch:done", from);
  EXPECT_EQ(call("stop_game")["value"], true);
  EXPECT_EQ(session_->finish(), 0);
}

// Signed out while the files download: the game never starts, with the
// credentials of nobody.
TEST_F(HeadlessLaunch, ASignOutDuringTheDownloadsKeepsTheGameFromStarting) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  services_.slow_down("/resources/", std::chrono::milliseconds(1500));
  open();
  sign_in_offline();
  call("launch_profile", {{"profileId", "survival"}});
  ASSERT_NO_FATAL_FAILURE(wait_for_progress([](const json& p) { return p["stage"] == "download"; }));
  EXPECT_TRUE(call("logout")["ok"]);
  services_.slow_down("/resources/", std::chrono::milliseconds(0));
  const std::size_t failed = wait_for("launch:failed", 0);
  EXPECT_FALSE(done_since(launch_events(0)));
  EXPECT_EQ(session_->lines()[failed - 1]["payload"]["error"], kAccountChanged);
  EXPECT_FALSE(fs::exists(instance("survival") / "logs" / "launcher-output.log")) << "the game was started";
  EXPECT_EQ(session_->finish(), 0);
}

// The same Microsoft player signs in again while the files download: the
// game token the launch read is no longer the current one, and no game gets
// it.
TEST_F(HeadlessLaunch, AMicrosoftSignInAgainDuringTheDownloadsKeepsTheOldTokenFromTheGame) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  auto& fake = services_.server();
  auto xbox = [](const std::string& token) {
    return Reply::json(200, {{"Token", token}, {"DisplayClaims", {{"xui", json::array({{{"uhs", "hash-1"}}})}}}});
  };
  fake.route("POST", "/consumers/oauth2/v2.0/devicecode",
             Reply::json(200, {{"device_code", "dev-1"}, {"user_code", "A"}, {"verification_uri", "https://v"},
                               {"expires_in", 900}, {"interval", 0}}));
  fake.route("POST", "/consumers/oauth2/v2.0/token",
             Reply::json(200, {{"access_token", "ms-access"}, {"refresh_token", "ms-refresh"}}));
  fake.route("POST", "/user/authenticate", xbox("user-token"));
  fake.route("POST", "/xsts/authorize", xbox("xsts-token"));
  fake.route_sequence("POST", "/authentication/login_with_xbox",
                      {Reply::json(200, {{"access_token", "game-token-1"}, {"expires_in", 86400}}),
                       Reply::json(200, {{"access_token", "game-token-2"}, {"expires_in", 86400}})});
  fake.route("GET", "/minecraft/profile",
             Reply::json(200, {{"id", "069a79f444e94726a5befca90e38aaf5"}, {"name", "Notch"}, {"skins", json::array()}}));
  struct ClientId {
    ClientId() { ::setenv("LAUNCHER_MS_CLIENT_ID", "client-1", 1); }
    ~ClientId() { ::unsetenv("LAUNCHER_MS_CLIENT_ID"); }
  } client_id;
  services_.slow_down("/resources/", std::chrono::milliseconds(1500));
  open();
  ASSERT_EQ(call("get_catalog")["value"]["name"], "Fake backend");
  const auto sign_in = [&] {
    ASSERT_TRUE(call("msa_begin").contains("value"));
    ASSERT_EQ(call("msa_finish", {{"remember", false}})["value"]["kind"], "microsoft");
  };
  ASSERT_NO_FATAL_FAILURE(sign_in());
  call("launch_profile", {{"profileId", "survival"}});
  ASSERT_NO_FATAL_FAILURE(wait_for_progress([](const json& p) { return p["stage"] == "download"; }));
  ASSERT_NO_FATAL_FAILURE(sign_in());
  services_.slow_down("/resources/", std::chrono::milliseconds(0));
  const std::size_t failed = wait_for("launch:failed", 0);
  EXPECT_FALSE(done_since(launch_events(0)));
  EXPECT_EQ(session_->lines()[failed - 1]["payload"]["error"], kAccountChanged);
  EXPECT_FALSE(fs::exists(instance("survival") / "logs" / "launcher-output.log")) << "a game got game-token-1";
  EXPECT_EQ(session_->finish(), 0);
}

}  // namespace
}  // namespace launcher::test
