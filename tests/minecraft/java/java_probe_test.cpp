/*
 * Checks the java probe against small shell scripts that play java programs, so that an answer, a
 * silence, a hang or a flood can be produced at will. The fixture writes a script into its own
 * folder under a temporary folder. The tests then name that folder through a configured path,
 * JAVA_HOME or PATH and look at which script wins. Parsing is tested on plain text without running
 * anything, and the candidate list is tested apart from the probing that runs it.
 */
#include "minecraft/java/java_probe.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace launcher::minecraft::java {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of fake java programs, each a shell script printing to stderr.
class FakeJavas : public ::testing::Test {
 protected:
  test::TempDir dir;

  // Writes dir/folder/java and returns its path; a second call for the same folder replaces the
  // script. The text goes between single quotes in the script, so it must hold none itself, and
  // printf '%s' prints it without reading percent signs or backslashes. What extra holds runs as
  // shell code after the text is printed. Called without -version as its first argument, the
  // script prints nothing and exits with 9.
  fs::path make(const std::string& folder, const std::string& stderr_text, const std::string& extra = "") {
    fs::create_directories(dir / folder);
    auto path = dir / folder / "java";
    std::ofstream out(path);
    out << "#!/bin/sh\n"
        << "[ \"$1\" = -version ] || exit 9\n"
        << "printf '%s' '" << stderr_text << "' >&2\n"
        << extra;
    // Closing flushes the script, and Linux refuses to execute a file that is still open for
    // writing.
    out.close();
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
};

TEST_F(FakeJavas, ReadsTheVersionLinesOfEachFormat) {
  struct Case {
    const char* shows;
    std::string stderr_text;
    // The version and the runtime name expected; nullopt means that no report may come back at
    // all.
    std::optional<std::pair<std::string, std::string>> version_runtime;
  };
  // The version is what stands between the first two quotes of the first line, or runs to the end
  // of that line when the second quote is missing. The runtime is the second line, trimmed and cut
  // before " (build": the Java 8 text gives "1.8.0_412" and "Java(TM) SE Runtime Environment". A
  // missing second line leaves the runtime empty, while a first line without a quote gives no
  // report even if a later line has one.
  const Case cases[] = {
      {"java 8", "java version \"1.8.0_412\"\nJava(TM) SE Runtime Environment (build 1.8.0_412-b08)\nJava HotSpot(TM)\n",
       std::pair{"1.8.0_412", "Java(TM) SE Runtime Environment"}},
      {"java 21 with a date after the quote",
       "openjdk version \"21.0.3\" 2024-04-16\nOpenJDK Runtime Environment Temurin-21.0.3+9 (build 21.0.3+9)\n",
       std::pair{"21.0.3", "OpenJDK Runtime Environment Temurin-21.0.3+9"}},
      {"carriage returns", "openjdk version \"17\"\r\n  OpenJDK RE  \r\n", std::pair{"17", "OpenJDK RE"}},
      {"one quote only", "java version \"9-ea\n", std::pair{"9-ea", ""}},
      {"one line, no second", "openjdk version \"11\"", std::pair{"11", ""}},
      {"empty quotes", "java version \"\"\nX\n", std::pair{"", "X"}},
      {"no quote on the first line", "Picked up JAVA_TOOL_OPTIONS: -Xmx1g\nopenjdk version \"21\"\n", std::nullopt},
      {"no output", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto report = read_java_version("/j", c.stderr_text);
    if (!c.version_runtime) {
      EXPECT_FALSE(report) << c.shows;
      continue;
    }
    ASSERT_TRUE(report) << c.shows;
    EXPECT_EQ(report->version, c.version_runtime->first) << c.shows;
    EXPECT_EQ(report->runtime, c.version_runtime->second) << c.shows;
  }
  // The byte 0xFF can't occur in UTF-8; the three bytes expected are U+FFFD, the replacement
  // character.
  EXPECT_EQ(read_java_version("/j", "v \"\xFF\"")->version, "\xEF\xBF\xBD") << "invalid UTF-8 is replaced";
}

TEST_F(FakeJavas, TriesCandidatesInOrderAndTakesTheFirstThatAnswers) {
  auto quiet = make("quiet", "Picked up _JAVA_OPTIONS\n");
  auto eight = make("eight", "java version \"1.8.0_412\"\nJava(TM) SE Runtime Environment (build 1.8.0_412-b08)\n");
  auto home21 = make("home/bin", "openjdk version \"21.0.3\" 2024-04-16\nOpenJDK Runtime Environment (build 21)\n");
  // JAVA_HOME names the folder above bin, PATH the folders that hold java directly. The quiet
  // folder stands before eight, so eight can be found through PATH only after quiet ran and was
  // turned down.
  ProbeEnvironment env{(dir / "home").string(), (dir / "quiet").string() + ":" + (dir / "eight").string()};

  struct Case {
    const char* shows;
    std::string java_path;
    ProbeEnvironment env;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"javaPath first", eight.string(), env, eight.string()},
      {"missing javaPath passed over", "/nonexistent/java", env, home21.string()},
      {"javaPath of spaces is tried and passed over", "   ", env, home21.string()},
      {"a PATH java that prints no quote is passed over", "", {std::nullopt, env.path}, eight.string()},
      {"JAVA_HOME without bin/java is tried and passed over", "",
       {(dir / "nowhere").string(), (dir / "eight").string()}, eight.string()},
      {"no java anywhere", "", {std::nullopt, (dir / "none").string()}, std::nullopt},
      {"nothing set", "", {std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto report = probe_java(c.java_path, c.env, 5s);
    // Comparing optionals covers both outcomes in one line: the winner's path, or nothing when no
    // candidate answered. The system fields below are expected in either case.
    EXPECT_EQ(report.java ? std::optional(report.java->path) : std::nullopt, c.found) << c.shows;
    EXPECT_EQ(report.os, "linux");
    EXPECT_EQ(report.arch, "x86_64");
    EXPECT_TRUE(report.totalMemoryMb && *report.totalMemoryMb > 0) << c.shows;
  }
}

TEST_F(FakeJavas, AHangingCandidateIsKilledAfterTheLimitAndTheNextIsTried) {
  // The shell writes its own process id and then becomes sleep through exec, which keeps the id.
  // Without exec the file would name the shell and not the sleeping program.
  auto pid_file = dir / "hanging.pid";
  auto hanging = make("hang", "", "echo $$ > '" + pid_file.string() + "'\nexec sleep 60\n");
  auto good = make("good", "openjdk version \"17.0.1\"\nOpenJDK RE (build 17)\n");
  auto begin = std::chrono::steady_clock::now();
  // The good script still gets to answer after the hanging one has used up 200 ms, so the limit
  // counts for each candidate and not for the whole probe.
  auto report = probe_java(hanging.string(), {std::nullopt, (dir / "good").string()}, 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  ASSERT_TRUE(report.java);
  EXPECT_EQ(report.java->path, good.string());
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  // The id stays 0 if the file could not be read, and kill with 0 would address the test's own
  // process group.
  ASSERT_GT(pid, 0);
  // Signal 0 is not delivered, it only asks whether the process exists. A killed child that nobody
  // waited for still exists as a zombie, so ESRCH shows that it was reaped too.
  EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the hanging candidate was killed and reaped";
}

// A candidate that floods its error output still reports from its first
// lines; one that keeps printing past the limit is given up on.
TEST_F(FakeJavas, ACandidateThatFloodsItsOutputIsReadOrGivenUpOn) {
  // Forty million bytes are far more than a pipe holds, so the script blocks unless its output
  // keeps being drained.
  auto flooding = make("flood", "java version \"1.8.0_412\"\nJava(TM) SE Runtime Environment (build 1.8.0)\n",
                       "head -c 40000000 /dev/zero | tr '\\0' x >&2\n");
  // 600 rounds of 10 ms last at least 6 seconds, past the 1500 ms limit and the 5 seconds the test
  // allows. Its first line is a valid version, yet it loses because it doesn't finish in time.
  auto endless = make("endless", "openjdk version \"21\"\n", "i=0; while [ $i -lt 600 ]; do echo more >&2; sleep 0.01; i=$((i+1)); done\n");
  auto good = make("good", "openjdk version \"17.0.1\"\nOpenJDK RE (build 17)\n");
  struct Case {
    const char* name;
    fs::path first;
    fs::path winner;
  };
  for (const Case& c : {Case{"flooding", flooding, flooding}, Case{"endless", endless, good}}) {
    SCOPED_TRACE(c.name);
    auto begin = std::chrono::steady_clock::now();
    auto report = probe_java(c.first.string(), {std::nullopt, (dir / "good").string()}, 1500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    ASSERT_TRUE(report.java);
    EXPECT_EQ(report.java->path, c.winner.string());
  }
}

TEST_F(FakeJavas, EmptyAndRelativePathFoldersAreSkipped) {
  make("rel", "java version \"6\"\n");
  auto absolute = make("abs", "java version \"8\"\n");
  // Relative folders would name "rel" and "." under the folder the launcher
  // runs in; run from the folder that holds them.
  auto old_cwd = fs::current_path();
  // The working folder belongs to the whole process, so it is put back before the checks, where a
  // failed ASSERT would leave the test early.
  fs::current_path(dir / "rel");
  // Splits into "", "", "rel", ".", the absolute folder and "", of which one survives.
  auto candidates = java_candidates("", {std::nullopt, "::rel:.:" + (dir / "abs").string() + ":"});
  auto report = probe_java("", {std::nullopt, ":.:" + (dir / "abs").string()}, 5s);
  // JAVA_HOME is held to the same rule: "." and "" would find ./bin/java.
  make("rel/bin", "java version \"7\"\n");
  auto home_dot = java_candidates("", {".", std::nullopt});
  auto home_empty = java_candidates("", {"", std::nullopt});
  // Dropping a relative JAVA_HOME doesn't end the search; the PATH folders still follow.
  auto home_relative = java_candidates("", {"rel", (dir / "abs").string()});
  fs::current_path(old_cwd);
  EXPECT_EQ(candidates, std::vector<fs::path>{absolute});
  EXPECT_TRUE(home_dot.empty());
  EXPECT_TRUE(home_empty.empty());
  EXPECT_EQ(home_relative, std::vector<fs::path>{absolute});
  ASSERT_TRUE(report.java);
  EXPECT_EQ(report.java->path, absolute.string());
}

TEST_F(FakeJavas, CandidatesKeepTheirOrderAndDuplicates) {
  auto a = make("a", "");
  auto candidates = java_candidates("my java", {"/jh", (dir / "a").string() + ":" + (dir / "b").string() + ":" +
                                                          (dir / "a").string()});
  // The configured path is kept as given, space included, and /jh/bin/java is listed though
  // nothing creates it. PATH folders are checked: b holds no java and drops out, while a is listed
  // twice because it was named twice.
  EXPECT_EQ(candidates, (std::vector<fs::path>{"my java", "/jh/bin/java", a, a}));
}

}  // namespace
}  // namespace launcher::minecraft::java
