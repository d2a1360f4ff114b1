// The launch tests' fixture ends the games its test started, whatever way
// the test ended: a game runs in a session of its own and would outlive the
// harness, waiting for a word that never comes.
#include <signal.h>

#include <gtest/gtest.h>

#include "tools/headless_launch_fixture.h"

namespace launcher::test {
namespace {

// The fixture of a test that stops after the game started, without telling
// it to quit (as a failed assertion would).
struct AbandonedLaunch : HeadlessLaunch {
  void TestBody() override {}
  using HeadlessLaunch::instance;

  std::vector<pid_t> start_game() {
    services_.set_profiles(json::array({profile("survival", "Vanilla")}));
    open();
    sign_in_offline();
    call("launch_profile", {{"profileId", "survival"}});
    wait_for("launch:done", 0);
    return processes_working_in(instance("survival"));
  }
};

TEST(HeadlessLaunchFixture, EndsTheGameItsTestLeftRunning) {
  if (!java_tools_available()) GTEST_SKIP() << "no JDK";
  std::vector<pid_t> games;
  fs::path instance;
  {
    AbandonedLaunch test;
    games = test.start_game();
    instance = test.instance("survival");
    ASSERT_EQ(games.size(), 1u) << "the game runs in its instance folder";
  }
  const auto left = processes_working_in(instance);
  EXPECT_TRUE(left.empty()) << "pid " << games[0] << " still runs";
  for (pid_t pid : left) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace launcher::test
