// Two launchers on one game folder, each a process of its own, the second
// with a data profile of its own (as two profiles, or two desktop sessions
// of one player, share the folder): the game one of them runs from the
// folder keeps the other one from moving the folder away under it. So does a
// game whose launcher was killed, from the launcher started again.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "support/block_on.h"
#include "tools/headless_launch_fixture.h"

namespace launcher::test {
namespace {

TEST_F(HeadlessLaunch, AnotherLaunchersMoveWaitsUntilTheGameRunningFromTheFolderEnds) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  open();
  sign_in_offline();
  ASSERT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  const std::size_t done = wait_for("launch:done", 0);

  ::setenv("LAUNCHER_PROFILE", "second", 1);  // TempHome puts the old value back
  HeadlessSession second(HeadlessSession::Options{.loopback_base = services_.url(),
                                                  .endpoint_overrides = services_.endpoint_overrides()});
  const fs::path target = home_.home() / "games/mc";
  second.send(1, "move_game_folder", {{"to", target.string()}});
  const auto refused = second.answer(1);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->value("error", ""), "Close Minecraft first: it's using the game folder.") << refused->dump();
  EXPECT_TRUE(fs::is_directory(instance("survival"))) << "the folder moved away under the running game";
  EXPECT_FALSE(fs::exists(target));

  tell_game("survival", "quit");
  wait_for("game:exited", done);
  second.send(2, "move_game_folder", {{"to", target.string()}});
  const auto moved = second.answer(2);
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)["ok"], true) << moved->dump();
  EXPECT_TRUE(fs::is_directory(target / "instances/survival"));
  EXPECT_EQ(second.finish(), 0);
}

TEST_F(HeadlessLaunch, AGameWhoseLauncherWasKilledStillKeepsItsFolderAndFiles) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  open();
  sign_in_offline();
  ASSERT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  wait_for("launch:done", 0);
  const fs::path level = instance("survival") / "saves" / "World" / "level.dat";
  fs::create_directories(level.parent_path());
  std::ofstream(level) << "level";
  ::kill(session_->pid(), SIGKILL);
  session_.reset();
  ASSERT_FALSE(processes_working_in(instance("survival")).empty()) << "the game ended with its launcher";

  open();
  const fs::path target = home_.home() / "games/mc";
  EXPECT_EQ(call("move_game_folder", {{"to", target.string()}}).value("error", ""),
            "Close Minecraft first: it's using the game folder.");
  EXPECT_EQ(call("delete_profile_files", {{"profileId", "survival"}}).value("error", ""), "Close Minecraft first.");
  EXPECT_TRUE(fs::exists(level)) << "the running game's world went away under it";
  EXPECT_FALSE(fs::exists(target));

  // Once the game has ended, the folder moves.
  tell_game("survival", "quit");
  json moved;
  EXPECT_TRUE(eventually(
      [&] {
        moved = call("move_game_folder", {{"to", target.string()}});
        return moved["ok"] == true;
      },
      kLaunchWait))
      << moved.dump();
  EXPECT_TRUE(fs::exists(target / "instances/survival/saves/World/level.dat"));
}

}  // namespace
}  // namespace launcher::test
