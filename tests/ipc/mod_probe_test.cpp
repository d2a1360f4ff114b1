// The channel against a real Java program started with the launch's JVM
// arguments, as the companion mod is.
#include <filesystem>

#include <gtest/gtest.h>

#include "friends/friends_env.h"
#include "friends/friends_events.h"
#include "ipc/ipc.h"
#include "main/room_hooks.h"
#include "support/golden.h"
#include "support/line_process.h"

namespace launcher::ipc {
namespace {

namespace fs = std::filesystem;
using launcher::test::eventually;
using nlohmann::json;
using namespace std::chrono_literals;

TEST(ModProbe, AJavaProgramStartedWithTheArgumentsAuthenticatesAndReportsItsWorld) {
  std::error_code ec;
  if (!fs::exists("/usr/bin/java", ec)) GTEST_SKIP() << "no Java";
  friends::test::FriendsEnv env(std::nullopt);
  ASSERT_TRUE(open_ipc(env.app, startup::ipc_hooks()));
  // The friend is in place before the program starts, so the answer to its hello can name him. He
  // is stored without a packName, which the answer carries as an empty string.
  env.friends().friends_state.with([](friends::FriendsState& state) {
    state.friends = {json{{"uuid", "u1"}, {"username", "Alex"}, {"presence", {{"state", "menus"}}}}};
  });

  auto args = ipc_jvm_args(env.app.state<Ipc>());
  args.push_back((test::tests_folder() / "ipc/fixtures/ModProbe.java").string());
  test::LineProcess java("/usr/bin/java", args);

  // This read waits up to 60 s because java is given a source file, which it must compile after
  // the JVM has started. The next read only waits for an answer.
  EXPECT_EQ(java.read_line(60s), R"({"launcher":"0.1.0","type":"welcome"})");
  EXPECT_EQ(java.read_line(10s),
            R"({"friends":[{"packName":"","state":"menus","username":"Alex","uuid":"u1"}],"type":"friends"})")
      << "the answer to its hello";
  // The state arrives in its own time, so the test polls for it. mod_state is read only once
  // inWorld holds, as it could still be unset before.
  ASSERT_TRUE(eventually([&] { return friends::friends_snapshot(env.friends()).inWorld; }));
  EXPECT_EQ(env.friends().mod_state.get(), json({{"type", "state"}, {"state", "singleplayer"}}));
  EXPECT_TRUE(ipc_connected(env.app));
}

}  // namespace
}  // namespace launcher::ipc
