#include "minecraft/process/game_process.h"

#include <stdlib.h>

#include <future>

#include <gtest/gtest.h>

#include "support/block_on.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Game : ::testing::Test {
  runtime::Runtime rt{2};
  test::TempDir dir;
  fs::path instance = dir / "instances" / "p";

  // Runs a shell script as the "game".
  Result<GameProcess> start(const std::string& script) {
    return test::block_on(rt, start_game("/bin/sh", {"-c", script}, instance));
  }
  GameExit wait(GameProcess game, StopReceiver stop) {
    // Generous, so that a busy machine does not cut the readers short.
    return test::block_on(rt, wait_for_game_exit(std::move(game), std::move(stop), 1s));
  }
  GameExit run(const std::string& script) {
    auto game = start(script);
    EXPECT_TRUE(game.has_value()) << (game ? "" : game.error());
    auto [handle, stop] = make_stop_signal();
    auto exit = wait(std::move(*game), stop);
    return exit;
  }
  std::string log() { return test::read_file(instance / "logs" / "launcher-output.log"); }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    const std::string text = log();
    for (std::size_t at = 0, lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1)
      lines.push_back(text.substr(at, lf - at));
    return lines;
  }
};

TEST_F(Game, KeepsTheLastSixtyLinesAndLogsThemAll) {
  auto exit = run("i=1; while [ $i -le 100 ]; do echo line $i; i=$((i+1)); done");
  ASSERT_EQ(exit.tail.size(), 60u);
  EXPECT_EQ(exit.tail.front(), "line 41");
  EXPECT_EQ(exit.tail.back(), "line 100");
  EXPECT_EQ(exit.exit_code, 0);
  std::string expected;
  for (int i = 1; i <= 100; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(log(), expected);
}

// The companion mod's token must not be readable by other users: it goes
// through the environment, not the command line, and the line in which the
// JVM echoes its environment's options stays out of the log. The player's
// own JAVA_TOOL_OPTIONS stay, before ours.
TEST_F(Game, PrivateOptionsGoThroughTheEnvironmentAndStayOutOfTheLog) {
  ::setenv("JAVA_TOOL_OPTIONS", "-Dplayer.own=1", 1);
  const std::string script =
      "echo \"Picked up JAVA_TOOL_OPTIONS: $JAVA_TOOL_OPTIONS\" >&2; "
      "echo \"without the token: ${JAVA_TOOL_OPTIONS%-Dmod.token=*}end\"; echo the end";
  auto game = test::block_on(
      rt, start_game("/bin/sh", {"-c", script}, instance, {{"-Dmod.port=7", "-Dmod.token=s3cr3t"}, {"s3cr3t"}}));
  ::unsetenv("JAVA_TOOL_OPTIONS");
  ASSERT_TRUE(game) << game.error();
  auto [handle, stop] = make_stop_signal();
  auto exit = wait(std::move(*game), stop);
  EXPECT_EQ(log(), "without the token: -Dplayer.own=1 -Dmod.port=7 end\nthe end\n");
  for (const auto& line : exit.tail) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

// A line longer than the limit is cut, but the token in it is caught over
// the whole line: neither its head nor its tail reaches the log, wherever
// the cut falls.
TEST_F(Game, ASecretInALongLineStaysOutOfTheLogWhereverTheLineIsCut) {
  const std::string token = "TOKEN-abcdef-123456";
  struct Case {
    const char* shows;
    std::size_t before;  // bytes of the line before the token
  } cases[] = {
      {"the first cut inside the token", kLineLimit - 8},
      {"the token just past the first cut", kLineLimit},
      {"the second cut inside the token", 2 * kLineLimit - 3},
      {"the token in the short rest after two cuts", 2 * kLineLimit + 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    const std::string script = "echo before; head -c " + std::to_string(c.before) +
                               " /dev/zero | tr '\\0' 'x'; echo '" + token + " and more'; echo after";
    auto game = test::block_on(rt, start_game("/bin/sh", {"-c", script}, instance, {{}, {token}}));
    ASSERT_TRUE(game) << game.error();
    auto [handle, stop] = make_stop_signal();
    auto exit = wait(std::move(*game), stop);
    const std::string text = log();
    for (std::size_t n = 4; n <= token.size(); ++n) {
      EXPECT_EQ(text.find(token.substr(0, n)), std::string::npos) << "head of " << n;
      EXPECT_EQ(text.find(token.substr(token.size() - n)), std::string::npos) << "tail of " << n;
    }
    EXPECT_TRUE(text.starts_with("before\n")) << text.substr(0, 20);
    EXPECT_TRUE(text.ends_with("\nafter\n"));
    for (const auto& line : exit.tail) EXPECT_EQ(line.find("more"), std::string::npos);
  }
}

// What sits at the log's name is replaced, not written through: a link to
// a file of the player's, or a second name of one, leaves that file as it was.
TEST_F(Game, TheLogIsMadeAfreshWhateverWasAtItsName) {
  struct Case {
    const char* shows;
    void (*plant)(const fs::path& log, const fs::path& victim);
  } cases[] = {
      {"a link", [](const fs::path& log, const fs::path& victim) { fs::create_symlink(victim, log); }},
      {"a second name", [](const fs::path& log, const fs::path& victim) { fs::create_hard_link(victim, log); }},
      {"a dangling link", [](const fs::path& log, const fs::path& victim) {
         fs::remove(victim);
         fs::create_symlink(victim, log);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    const auto log_path = instance / "logs" / "launcher-output.log";
    const auto victim = dir / "bashrc";
    fs::remove(log_path);
    fs::create_directories(log_path.parent_path());
    test::write_file(victim, "the player's own\n");
    c.plant(log_path, victim);
    run("echo game output");
    EXPECT_EQ(log(), "game output\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log_path)));
    if (fs::exists(victim)) EXPECT_EQ(test::read_file(victim), "the player's own\n");
    else EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "nothing made at the link's target";
  }
}

// A link planted at the profile's folder, or at its logs folder, after the
// launch made them: the game does not start and nothing is written where
// the link leads.
TEST_F(Game, ALinkInPlaceOfItsFoldersIsNotWrittenThrough) {
  struct Case {
    const char* shows;
    fs::path link;
  } cases[] = {
      {"a link at logs", instance / "logs"},
      {"a link at the profile's folder", instance},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    const auto elsewhere = dir / "elsewhere";
    fs::remove_all(instance);
    fs::remove_all(elsewhere);
    fs::create_directories(c.link.parent_path());
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, c.link);
    auto game = start("echo game output");
    EXPECT_FALSE(game.has_value());
    if (game) wait(std::move(*game), make_stop_signal().second);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the link";
    EXPECT_TRUE(fs::is_symlink(c.link));
  }
}

TEST_F(Game, CleansLinesAndGoesOnPastBadBytes) {
  auto exit = run(
      "printf 'crlf line\\r\\n'; printf 'bad \\377\\376 bytes\\n'; printf 'after\\n' >&2; "
      "printf '<log4j:Event level=\"WARN\" thread=\"Render thread\">\\n<log4j:Message><![CDATA[xml]]></log4j:Message>\\n"
      "</log4j:Event>\\n'; printf 'no final break'");
  EXPECT_EQ(exit.tail.size(), 5u);
  const std::string log_text = log();
  EXPECT_NE(log_text.find("crlf line\n"), std::string::npos);
  EXPECT_EQ(log_text.find('\r'), std::string::npos);
  EXPECT_NE(log_text.find("bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n"), std::string::npos);
  EXPECT_NE(log_text.find("after\n"), std::string::npos);
  EXPECT_NE(log_text.find("[Render thread/WARN]: xml\n"), std::string::npos);
  EXPECT_NE(log_text.find("no final break\n"), std::string::npos);
}

// The log holds a long line in pieces; the crash dialog's queue holds it as
// one line, its start kept and the rest counted.
TEST_F(Game, CutsEndlessLines) {
  auto exit = run("head -c 200000 /dev/zero | tr '\\0' 'x'; echo; echo end");
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].size(), kLineLimit);
  EXPECT_EQ(lines[3].size(), 200000 - 3 * kLineLimit);
  EXPECT_EQ(lines[4], "end");
  EXPECT_EQ(exit.tail, (std::vector<std::string>{
                           std::string(kRecentLineLimit, 'x') + " [... " +
                               std::to_string(200000 - kRecentLineLimit) + " bytes left out]",
                           "end"}));

  // A character that would straddle a cut goes whole into the next piece.
  auto euro = run("head -c 65535 /dev/zero | tr '\\0' 'x'; printf '\\342\\202\\254'; "
                  "head -c 70000 /dev/zero | tr '\\0' 'y'; echo");
  lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(65535, 'x'));
  EXPECT_EQ(lines[1], "\xE2\x82\xAC" + std::string(kLineLimit - 3, 'y'));
  EXPECT_EQ(lines[2], std::string(70000 - (kLineLimit - 3), 'y'));
  ASSERT_EQ(euro.tail.size(), 1u);
  EXPECT_TRUE(euro.tail[0].starts_with(std::string(kRecentLineLimit, 'x') + " [... ")) << euro.tail[0].substr(4090);
}

// The game's writes arrive in pieces of any size: a pause at the limit, in
// the middle of a character or just before a line's break, changes nothing.
TEST_F(Game, ALinesCutDoesNotDependOnHowItsBytesArrive) {
  struct Case {
    const char* shows;
    std::string script;
    std::vector<std::string> logged;
  };
  const std::string pause = "; sleep 0.3; ";
  const Case cases[] = {
      {"a three-byte character whose first byte is the limit's",
       "head -c 65535 /dev/zero | tr '\\0' 'x'; printf '\\342'" + pause + "printf '\\202\\254z\\n'",
       {std::string(65535, 'x'), "\xE2\x82\xACz"}},
      {"a four-byte character arriving across the limit",
       "head -c 65534 /dev/zero | tr '\\0' 'x'; printf '\\360\\237\\230'" + pause + "printf '\\200\\n'",
       {std::string(65534, 'x'), "\xF0\x9F\x98\x80"}},
      {"a line of exactly the limit before its break",
       "head -c 65536 /dev/zero | tr '\\0' 'x'" + pause + "echo; echo end",
       {std::string(65536, 'x'), "end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    run(c.script);
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), c.logged.size());
    for (std::size_t i = 0; i < c.logged.size(); ++i) EXPECT_TRUE(lines[i] == c.logged[i]) << "line " << i;
  }
}

// A game that prints without end leaves a log of bounded size: its first
// part, one line saying how much was left out, and its last part. The crash
// dialog still gets the game's last lines, a long one cut short.
TEST_F(Game, TheLogKeepsTheHeadAndTheTailOfEndlessOutput) {
  struct Case {
    const char* shows;
    std::string script;
    std::string log_start;
    std::string log_end;
    std::vector<std::string> tail_end;
    std::uint64_t whole;  // the bytes a log without bounds would hold
  };
  const std::string crash = "; echo 'Exception in thread \"main\"'; echo '  at Game.run'; exit 1";
  const Case cases[] = {
      {"one line of 40 MB",
       "echo starting; head -c 40000000 /dev/zero | tr '\\0' 'x'; echo" + crash,
       "starting\n" + std::string(kLineLimit, 'x') + "\n",
       std::string(64, 'x') + "\nException in thread \"main\"\n  at Game.run\n",
       {"starting", std::string(kRecentLineLimit, 'x') + " [... " + std::to_string(40000000 - kRecentLineLimit) +
                        " bytes left out]",
        "Exception in thread \"main\"", "  at Game.run"},
       9 + 40000000 + 611 + 41},
      {"three million short lines", "seq 1 3000000" + crash, "1\n2\n3\n",
       "\n2999999\n3000000\nException in thread \"main\"\n  at Game.run\n",
       {"2999999", "3000000", "Exception in thread \"main\"", "  at Game.run"},
       22888896 + 41},
  };
  const LogBounds bounds{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    auto exit = run(c.script);
    EXPECT_EQ(exit.exit_code, 1);
    const std::string text = log();
    EXPECT_LE(text.size(), bounds.head + bounds.tail + 100);
    EXPECT_GE(text.size(), bounds.head + bounds.tail - 2 * kLineLimit) << "the bounds are used";
    EXPECT_TRUE(text.starts_with(c.log_start));
    EXPECT_TRUE(text.ends_with(c.log_end)) << text.substr(text.size() - 200);
    const auto marker = text.find(" bytes of the game's output left out here -----\n");
    ASSERT_NE(marker, std::string::npos);
    const auto marker_start = text.rfind('\n', marker) + 1;
    EXPECT_LE(marker_start, bounds.head);
    EXPECT_EQ(text.find("left out here", text.find('\n', marker)), std::string::npos) << "one marker";
    const std::string marker_line = text.substr(marker_start, text.find('\n', marker) + 1 - marker_start);
    EXPECT_EQ(marker_line, "----- " + std::to_string(c.whole - (text.size() - marker_line.size())) +
                               " bytes of the game's output left out here -----\n");
    ASSERT_GE(exit.tail.size(), c.tail_end.size());
    EXPECT_EQ(std::vector(exit.tail.end() - c.tail_end.size(), exit.tail.end()), c.tail_end);
  }
}

TEST_F(Game, TheReadersWaitForTheOutputsToEndButNoLongerThanTheGrace) {
  struct Case {
    const char* name;
    const char* script;
    runtime::Duration grace;
    runtime::Duration at_least;
    runtime::Duration under;
  };
  const Case cases[] = {
      // Both outputs end with the game: no waiting out a long grace.
      {"ended outputs", "echo done", 20s, 0s, 10s},
      // A child left behind keeps the outputs open: the grace ends the wait.
      {"held outputs", "sleep 3 & echo done", 500ms, 500ms, 10s},
  };
  for (const auto& c : cases) {
    auto game = start(c.script);
    ASSERT_TRUE(game.has_value()) << c.name;
    auto [handle, stop] = make_stop_signal();
    auto begin = std::chrono::steady_clock::now();
    auto exit = test::block_on(rt, wait_for_game_exit(std::move(*game), stop, c.grace));
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, c.at_least) << c.name;
    EXPECT_LT(took, c.under) << c.name;
    EXPECT_EQ(exit.tail, std::vector<std::string>{"done"}) << c.name;
  }
}

// The game opened a link, and the browser it started keeps the game's
// outputs: once the exit's grace is over the launcher lets go of them, so
// what the browser writes later reaches no reader and no log.
TEST_F(Game, ReleasesTheOutputsAChildKeepsOnceTheGraceEnds) {
  const auto status = dir / "write-status";
  auto game = start("(trap '' PIPE; sleep 0.6; echo late; echo $? > '" + status.string() + "') & echo done");
  ASSERT_TRUE(game.has_value());
  auto [handle, stop] = make_stop_signal();
  auto exit = test::block_on(rt, wait_for_game_exit(std::move(*game), stop, 100ms));
  EXPECT_EQ(exit.tail, std::vector<std::string>{"done"});
  ASSERT_TRUE(test::eventually([&] { return fs::exists(status) && test::read_file(status).ends_with("\n"); }, 5s));
  EXPECT_NE(test::read_file(status), "0\n") << "the child could still write into the pipe";
  EXPECT_EQ(log(), "done\n");
}

TEST_F(Game, MapsExitCodesAndSignals) {
  const std::pair<const char*, int> cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", 137}, {"kill -15 $$", 143},
  };
  for (const auto& [script, code] : cases) EXPECT_EQ(run(script).exit_code, code) << script;
}

TEST_F(Game, AStopEndsTheGameWithCodeOneAndKeepsItsLastLines) {
  auto game = start("echo started; exec sleep 60");
  ASSERT_TRUE(game.has_value());
  auto [handle, stop] = make_stop_signal();
  ASSERT_TRUE(test::eventually([&] { return !game->recent->snapshot().empty(); }));
  auto begin = std::chrono::steady_clock::now();
  std::thread stopper([&handle] {
    std::this_thread::sleep_for(50ms);
    handle.stop();
  });
  auto exit = wait(std::move(*game), stop);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  EXPECT_EQ(exit.exit_code, 1);
  EXPECT_TRUE(exit.stopped);
  EXPECT_EQ(exit.tail, std::vector<std::string>{"started"});
}

TEST_F(Game, DroppingTheStopHandleStopsTheGame) {
  auto game = start("exec sleep 60");
  ASSERT_TRUE(game.has_value());
  auto stop = [] {
    auto [handle, receiver] = make_stop_signal();
    return receiver;  // the handle goes here
  }();
  EXPECT_EQ(wait(std::move(*game), stop).exit_code, 1);
}

TEST_F(Game, StartsInItsOwnSessionWithNothingOnItsInput) {
  auto exit = run("cut -d' ' -f6 /proc/$$/stat; cut -d' ' -f6 /proc/$PPID/stat; cat; echo read-done");
  ASSERT_EQ(exit.tail.size(), 3u);
  EXPECT_NE(exit.tail[0], exit.tail[1]) << "the game has a session apart from the launcher's";
  EXPECT_EQ(exit.tail[2], "read-done");
}

TEST_F(Game, RecreatesTheLogAndReportsAJavaThatCannotStart) {
  test::write_file(instance / "logs" / "launcher-output.log", "old run\n");
  run("echo new run");
  EXPECT_EQ(log(), "new run\n");

  auto missing = test::block_on(rt, start_game(dir / "no-java", {}, instance));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Couldn't start Java: No such file or directory");
  EXPECT_EQ(log(), "");
}

// A game that crashes while a child of it still holds its output: a stop
// that comes while the readers wait for the output to end must neither be
// delivered nor turn the crash into a stop.
TEST_F(Game, AStopAfterTheGameEndedByItselfIsNoStop) {
  auto game = start("sleep 5 & echo crashing; exit 3");
  ASSERT_TRUE(game.has_value());
  auto ended = game->ended;
  auto [handle, stop] = make_stop_signal();
  auto waiting = std::async(std::launch::async, [&, game = std::move(*game)]() mutable {
    return test::block_on(rt, wait_for_game_exit(std::move(game), stop, 3s));
  });
  ASSERT_TRUE(test::eventually([&] { return ended->load(); }));
  // Once the waiter has seen the exit, the stop can no longer reach it.
  ASSERT_TRUE(test::eventually([&] { return stop->is_closed(); }));
  EXPECT_FALSE(handle.stop());
  auto exit = waiting.get();
  EXPECT_EQ(exit.exit_code, 3);
  EXPECT_FALSE(exit.stopped);
  EXPECT_EQ(exit.tail, std::vector<std::string>{"crashing"});
}

}  // namespace
}  // namespace launcher::process
