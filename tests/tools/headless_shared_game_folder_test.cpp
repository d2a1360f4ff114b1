// Two launchers on one game folder, each a process of its own, the second
// with a data profile of its own (as two profiles, or two desktop sessions
// of one player, share the folder): the game one of them runs from the
// folder keeps the other one from moving the folder away under it, whatever
// data folder the other one keeps. So does a game whose launcher was killed,
// from the launcher started again; and a process a game left behind is
// named, not taken for a game.
#include <signal.h>
#include <stdlib.h>

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/block_on.h"
#include "tools/headless_launch_fixture.h"

namespace launcher::test {
namespace {

// The second launcher's move is refused while the first one's game runs
// from the folder, and goes once `end_game` has ended that game.
void expect_move_waits_for_the_game(HeadlessSession& second, int first_id, const fs::path& target,
                                    const fs::path& instance, const std::function<void()>& end_game) {
  second.send(first_id, "move_game_folder", {{"to", target.string()}});
  const auto refused = second.answer(first_id);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->value("error", ""), "Close Minecraft first: it's using the game folder.") << refused->dump();
  EXPECT_TRUE(fs::is_directory(instance)) << "the folder moved away under the running game";
  EXPECT_FALSE(fs::exists(target));

  end_game();
  second.send(first_id + 1, "move_game_folder", {{"to", target.string()}});
  const auto moved = second.answer(first_id + 1);
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)["ok"], true) << moved->dump();
  EXPECT_TRUE(fs::is_directory(target / "instances/survival"));
  EXPECT_EQ(second.finish(), 0);
}

TEST_F(HeadlessLaunch, AnotherLaunchersMoveWaitsUntilTheGameRunningFromTheFolderEnds) {
  const std::size_t done = start_vanilla("survival");

  ::setenv("LAUNCHER_PROFILE", "second", 1);  // TempHome puts the old value back
  HeadlessSession second(HeadlessSession::Options{.loopback_base = services_.url(),
                                                  .endpoint_overrides = services_.endpoint_overrides()});
  expect_move_waits_for_the_game(second, 1, home_.home() / "games/mc", instance("survival"), [&] {
    tell_game("survival", "quit");
    wait_for("game:exited", done);
  });
}

TEST_F(HeadlessLaunch, AGameWhoseLauncherWasKilledStillKeepsItsFolderAndFiles) {
  start_vanilla("survival");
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

// A launcher of another data folder (another XDG_DATA_HOME, a second
// installation) that plays from the same game folder.
TEST_F(HeadlessLaunch, ALauncherOfAnotherDataFolderCantMoveTheFolderAGameRunsFrom) {
  const std::size_t done = start_vanilla("survival");

  ::setenv("XDG_DATA_HOME", (home_.root() / "second-data").c_str(), 1);  // TempHome puts the old value back
  HeadlessSession second(HeadlessSession::Options{.loopback_base = services_.url(),
                                                  .endpoint_overrides = services_.endpoint_overrides()});
  second.send(1, "use_game_folder", {{"path", game_folder().string()}});
  const auto used = second.answer(1);
  ASSERT_TRUE(used);
  ASSERT_EQ((*used)["ok"], true) << used->dump();
  expect_move_waits_for_the_game(second, 2, home_.home() / "games/mc", instance("survival"), [&] {
    tell_game("survival", "quit");
    wait_for("game:exited", done);
  });
}

// The player's Java is a wrapper that starts a process in the background
// before the game: once the game has ended, that process still has the
// folder, and a move or a delete says which process it is.
TEST_F(HeadlessLaunch, AProcessTheGameLeftBehindIsNamedWhileItHoldsTheFolder) {
  services_.set_profiles(json::array({profile("survival", "Vanilla")}));
  open();
  sign_in_offline();
  const fs::path wrapper = home_.root() / "wrapper" / "java";
  fs::create_directories(wrapper.parent_path());
  std::ofstream(wrapper) << "#!/bin/sh\nsleep 600 </dev/null >/dev/null 2>&1 &\nexec /usr/bin/java \"$@\"\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  auto settings = call("get_settings")["value"];
  settings["javaPath"] = wrapper.string();
  ASSERT_EQ(call("save_settings", {{"settings", settings}})["ok"], true);
  ASSERT_EQ(call("launch_profile", {{"profileId", "survival"}})["value"], nullptr);
  const std::size_t done = wait_for("launch:done", 0);
  tell_game("survival", "quit");
  wait_for("game:exited", done);
  std::vector<pid_t> left;
  ASSERT_TRUE(eventually(
      [&] {
        left = processes_working_in(instance("survival"));
        return left.size() == 1;
      },
      kLaunchWait))
      << left.size() << " processes left";

  const std::string named =
      fmt::format("The game folder is still in use by sleep (process {}). Close it first.", left.front());
  const fs::path target = home_.home() / "games/mc";
  EXPECT_EQ(call("move_game_folder", {{"to", target.string()}}).value("error", ""), named);
  EXPECT_EQ(call("delete_profile_files", {{"profileId", "survival"}}).value("error", ""), named);
  EXPECT_FALSE(fs::exists(target));

  ::kill(left.front(), SIGKILL);
  json moved;
  EXPECT_TRUE(eventually(
      [&] {
        moved = call("move_game_folder", {{"to", target.string()}});
        return moved["ok"] == true;
      },
      kLaunchWait))
      << moved.dump();
}

}  // namespace
}  // namespace launcher::test
