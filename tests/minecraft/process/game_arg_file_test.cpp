// What Java reads back from the argument file is exactly what was written,
// and the file is the player's alone and gone once it has been used.
#include "minecraft/process/game_arg_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "support/golden.h"
#include "support/java_tools.h"
#include "support/temp_home.h"

namespace launcher::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int arg_file_mode(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return static_cast<int>(st.st_mode & 07777);
}

TEST(GameArgFile, JavaReadsBackEveryArgumentAsWritten) {
  if (!test::java_tools_available()) GTEST_SKIP() << "no JDK";
  test::TempDir dir;
  const fs::path source = test::tests_folder() / "launch" / "fixtures" / "TinyGame.java";
  ASSERT_TRUE(test::run_java_tool("javac", {"-d", (dir / "classes").string(), source.string()}));
  // Each is a way a naive file would change an argument: split it, drop it,
  // end it early, take it for a comment or for another file.
  const std::vector<std::string> game_args = {
      "with space",     "",            "quote\"inside", "back\\slash",     "trailing\\",
      "line\nbreak",    "carriage\rreturn", "tab\there",  "#not a comment", "'single'",
      "@not-a-file",    "\u00fcn\u00efc\u00f6d\u00e9", "  padded  ", "\\n as written", "--accessToken",
  };
  std::vector<std::string> in_file = {"-Dhearthlode.test=one two", "TinyGame"};
  in_file.insert(in_file.end(), game_args.begin(), game_args.end());
  std::optional<fs::path> used;
  {
    auto file = GameArgFile::write(in_file);
    ASSERT_TRUE(file) << file.error();
    used = file->path();
    EXPECT_EQ(arg_file_mode(file->path()), 0600);
    EXPECT_EQ(arg_file_mode(file->path().parent_path()), 0700);
    // A UTF-8 locale, so that Java decodes its arguments' bytes as UTF-8
    // whichever way they come.
    auto run = platform::run_captured({.program = "/usr/bin/java",
                                       .args = {"-cp", (dir / "classes").string(), file->argument()},
                                       .environment = {{"LC_ALL", "C.UTF-8"}}},
                                      60s);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status.code, 0) << run->err;
    EXPECT_EQ(run->err, "argc=" + std::to_string(game_args.size()) + "\n");
    std::string expected;
    for (const auto& arg : game_args) expected += "arg=" + arg + "\n";
    ASSERT_GE(run->out.size(), expected.size());
    EXPECT_EQ(run->out.substr(run->out.size() - expected.size()), expected);
  }
  EXPECT_FALSE(fs::exists(*used));
  EXPECT_FALSE(fs::exists(used->parent_path()));
}

// The file's folder lies in a temporary folder others may write into
// (TMPDIR): a link found in its place when the game has read it leads
// nowhere, and the file of that name behind it stays.
TEST(GameArgFile, ALinkInPlaceOfItsFolderRemovesNothingBehindIt) {
  test::TempDir elsewhere;
  std::ofstream(elsewhere / "args") << "someone else's";
  std::optional<GameArgFile> file;
  {
    auto written = GameArgFile::write({"Main"});
    ASSERT_TRUE(written) << written.error();
    file.emplace(std::move(*written));
  }
  const fs::path folder = file->path().parent_path();
  fs::remove_all(folder);
  fs::create_directory_symlink(elsewhere.path(), folder);
  file.reset();
  EXPECT_TRUE(fs::exists(elsewhere / "args"));
  EXPECT_TRUE(fs::is_symlink(folder)) << "a link is not the folder it made";
  fs::remove(folder);
}

// A launcher killed during a start-up check never removed its file: the
// next launch's file takes it away, and leaves another launch's alone, and
// a player's folder whose name only begins like the launcher's.
TEST(GameArgFile, TheNextLaunchRemovesTheFileAKilledLauncherLeft) {
  test::TempDir tmp;
  const char* before = std::getenv("TMPDIR");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  const auto left = tmp / ".hearthlode-args.tmp-0123456789ab";
  const auto players = tmp / "hearthlode-args-backup";
  const auto running = tmp / ".hearthlode-args.tmp-ba9876543210";
  for (const auto& folder : {left, players, running}) {
    fs::create_directory(folder);
    std::ofstream(folder / "args") << "\"--accessToken\"\n\"secret\"\n";
    fs::permissions(folder, fs::perms::owner_all);
  }
  for (const auto& folder : {left, players})
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
  {
    auto file = GameArgFile::write({"Main"});
    EXPECT_TRUE(file) << file.error();
  }
  if (saved) ::setenv("TMPDIR", saved->c_str(), 1); else ::unsetenv("TMPDIR");
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(players / "args"));
  EXPECT_TRUE(fs::exists(running / "args"));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace launcher::process
