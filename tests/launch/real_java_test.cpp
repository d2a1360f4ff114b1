// Starts a real Java with a command line built for a tiny game compiled at
// test time, and reads back what the game saw.
#include <set>

#include <gtest/gtest.h>

#include "launch/game_args.h"
#include "minecraft/meta/java_path_list.h"
#include "minecraft/process/game_process.h"
#include "platform/child_process.h"
#include "support/block_on.h"
#include "support/golden.h"
#include "support/java_tools.h"
#include "support/temp_home.h"

namespace launcher::launch {
namespace {

namespace fs = std::filesystem;

TEST(RealJava, TheGameSeesTheBuiltArgumentsAndClassPath) {
  std::error_code ec;
  // javac and jar come only with a JDK, so a machine with just a Java runtime skips the test; with
  // ec passed in, a failed lookup counts as absent instead of throwing.
  if (!fs::exists("/usr/bin/javac", ec) || !fs::exists("/usr/bin/jar", ec)) GTEST_SKIP() << "no JDK";
  test::TempDir dir;
  const fs::path source = test::tests_folder() / "launch" / "fixtures" / "TinyGame.java";
  const fs::path classes = dir / "classes";
  // The spaces in this folder, in "missing lib.jar" and in "my pack" show that a path reaches the
  // game whole, never split into several arguments.
  const fs::path game_folder = dir / "game folder";
  const fs::path jar = game_folder / "versions" / "tiny" / "tiny.jar";
  fs::create_directories(classes);
  fs::create_directories(jar.parent_path());
  ASSERT_TRUE(test::run_java_tool("javac", {"-d", classes.string(), source.string()}));
  // -C makes jar store TinyGame.class at the root of the archive, where Java looks for a main
  // class without a package.
  ASSERT_TRUE(test::run_java_tool("jar", {"cf", jar.string(), "-C", classes.string(), "TinyGame.class"}));

  auto version = minecraft::meta::version_json_from_text(R"({"id":"tiny","mainClass":"TinyGame",
    "arguments":{"jvm":["-Djava.library.path=${natives_directory}","-cp","${classpath}"],
                 "game":["--username","${auth_player_name}","--gameDir","${game_directory}","--empty","${nothing}",
                         {"rules":[{"action":"allow","os":{"name":"windows"}}],"value":"--windows-only"}]}})");
  ASSERT_TRUE(version.has_value()) << version.error();
  settings::Settings settings;
  settings.ramMb = 512;
  GameCredentials credentials{"Alex", "0000", "secret-token", "legacy"};
  LaunchPlan plan;
  // The first jar is never created: Java skips a class path entry that doesn't exist, so the game
  // still starts from the second one and can report both.
  plan.classpath = {game_folder / "libraries" / "missing lib.jar", jar};
  const fs::path instance = game_folder / "instances" / "my pack";
  const fs::path natives = game_folder / "natives" / "tiny";
  // The game is started in this folder, so it must exist first; the natives folder is only passed
  // on as text.
  fs::create_directories(instance);
  const std::optional<std::string> server;
  const std::vector<std::string> extra = {"-Dhearthlode.test=1"};
  auto rules = rule_context_for({});
  auto class_path = minecraft::meta::java_path_list(plan.classpath, "class path");
  ASSERT_TRUE(class_path) << class_path.error();
  auto args = build_game_command(
                  {settings, credentials, *version, plan, *class_path, game_folder, rules, instance, natives, server, extra})
                  .args;

  runtime::Runtime rt{2};
  auto started = test::block_on(rt, process::start_game("/usr/bin/java", args, instance));
  ASSERT_TRUE(started.has_value()) << started.error();
  auto [handle, stop] = process::make_stop_signal();
  auto exit = test::block_on(rt, process::wait_for_game_exit(std::move(*started), stop, std::chrono::seconds(1)));
  ASSERT_EQ(exit.exit_code, 0) << testing::PrintToString(exit.tail);

  // The set drops order and repeats, so the loop below proves only that each line was printed; the
  // size check at the end rules out further lines.
  std::set<std::string> seen(exit.tail.begin(), exit.tail.end());
  // Six arguments remain: the Windows rule drops --windows-only, and ${nothing} becomes an empty
  // argument of its own, so --empty keeps a value. The extra -D option has to land before the main
  // class; among the game's arguments it would make argc 7.
  const std::vector<std::string> expected = {
      "classpath=" + (game_folder / "libraries" / "missing lib.jar").string() + ":" + jar.string(),
      "natives=" + natives.string(),
      "cwd=" + instance.string(),
      "argc=6",
      "arg=--username",
      "arg=Alex",
      "arg=--gameDir",
      "arg=" + instance.string(),
      "arg=--empty",
      "arg=",
  };
  for (const auto& line : expected) EXPECT_TRUE(seen.contains(line)) << line << " in " << testing::PrintToString(exit.tail);
  EXPECT_EQ(exit.tail.size(), expected.size());
}

}  // namespace
}  // namespace launcher::launch
