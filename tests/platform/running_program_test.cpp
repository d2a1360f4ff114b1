#include "platform/running_program.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/child_process.h"
#include "platform/file_lock.h"
#include "support/file_tree.h"
#include "platform/unique_fd.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

using test::read_file;

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

const WrittenCheck starts = [](const std::filesystem::path&) -> Result<void> { return {}; };

TEST(RunningProgram, ReplacesTheExecutableWithAnExecutableFileAndLeavesNothingBehind) {
  test::TempDir dir;
  auto program = dir / "hearthlode";
  test::write_file(program, "old program");
  std::filesystem::permissions(program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  std::string bundle(100000, '\0');
  for (std::size_t i = 0; i < bundle.size(); ++i) bundle[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(replace_executable(program, bundle, starts));

  EXPECT_EQ(read_file(program), bundle);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"hearthlode"});
}

TEST(RunningProgram, AFailedReplaceKeepsTheOldFileAndRemovesTheNewOne) {
  test::TempDir dir;
  // A folder in the program's place cannot be renamed over.
  auto program = dir / "hearthlode";
  std::filesystem::create_directories(program / "inside");
  auto replaced = replace_executable(program, "new program", starts);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), "can't replace " + program.string() + ": Couldn't rename the new file onto " +
                                 program.string() + ": Is a directory");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"hearthlode"});

  auto missing = replace_executable(dir / "no-such-folder" / "hearthlode", "new program", starts);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "can't write into " + (dir / "no-such-folder").string() + ": No such file or directory");
}

// The new program is started where it was written before it takes the
// old one's name: nothing may hold it open for writing then ("Text file
// busy"), and it stays locked against another launcher's sweep meanwhile.
TEST(RunningProgram, TheNewProgramMustStartFromItsTemporaryNameBeforeItReplacesTheOld) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "it answers" : "it does not");
    test::TempDir dir;
    const auto program = dir / "hearthlode";
    test::write_file(program, "old program");
    const std::string bundle = answers ? "#!/bin/sh\necho started\n" : "#!/bin/sh\nexit 3\n";
    std::vector<std::string> seen;
    const WrittenCheck started = [&](const std::filesystem::path& written) -> Result<void> {
      UniqueFd reading(::open(written.c_str(), O_RDONLY | O_CLOEXEC));
      seen.push_back(fmt::format("{} {} locked={}", written.parent_path() == dir.path(), read_file(program),
                                 reading && !FileLock::try_lock_open(reading.get())));
      auto ran = run_captured({.program = written}, std::chrono::seconds(10));
      if (!ran) return fail(ran.error());
      if (ran->status.code != 0) return fail(fmt::format("it ended with code {}", ran->status.code.value_or(-1)));
      return {};
    };
    auto replaced = replace_executable(program, bundle, started);
    EXPECT_EQ(seen, std::vector<std::string>{"true old program locked=true"});
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"hearthlode"});
    if (answers) {
      ASSERT_TRUE(replaced) << replaced.error();
      EXPECT_EQ(read_file(program), bundle);
    } else {
      ASSERT_FALSE(replaced);
      // The check's own sentence: this is no failed write.
      EXPECT_EQ(replaced.error(), "it ended with code 3");
      EXPECT_EQ(read_file(program), "old program");
    }
  }
}

// What a killed install leaves beside the program goes at the next start,
// named as every temporary file is; what an install still writes, what was
// made a moment ago and anything else in the folder stays, a name that only
// begins like the program's among them.
TEST(RunningProgram, RemovesOnlyTheNewProgramFilesNoInstallStillWrites) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const auto program = dir / "hearthlode";
  test::write_file(program, "program");
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  auto plant = [&](const std::string& name, bool aged) {
    test::write_file(dir / name, "half a program");
    if (aged) fs::last_write_time(dir / name, old);
  };
  plant(".hearthlode.tmp-0123456789ab", true);   // killed midway
  plant(".hearthlode.tmp-aaaaaaaaaaaa", true);   // another install, still writing
  plant(".hearthlode.tmp-bbbbbbbbbbbb", false);  // made a moment ago
  plant(".hearthlode.update-a1B2c3", true);
  plant(".hearthlode.update-toolong1", true);
  plant(".hearthlode.tmp-0123456789AB", true);   // no name temporary_name gives
  plant(".hearthlode-beta.tmp-0123456789ab", true);
  plant(".other.update-j1K2l3", true);
  plant("notes.txt", true);
  test::write_file(dir / "elsewhere", "kept");
  fs::create_symlink(dir / "elsewhere", dir / ".hearthlode.tmp-cccccccccccc");

  std::vector<UniqueFd> writing;
  for (const char* name : {".hearthlode.tmp-aaaaaaaaaaaa"}) {
    writing.emplace_back(::open((dir / name).c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(writing.back());
    ASSERT_EQ(::flock(writing.back().get(), LOCK_EX), 0);
  }

  remove_stale_updates(program);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".hearthlode-beta.tmp-0123456789ab", ".hearthlode.tmp-0123456789AB",
                                      ".hearthlode.tmp-aaaaaaaaaaaa", ".hearthlode.tmp-bbbbbbbbbbbb",
                                      ".hearthlode.tmp-cccccccccccc", ".hearthlode.update-a1B2c3",
                                      ".hearthlode.update-toolong1", ".other.update-j1K2l3", "elsewhere",
                                      "hearthlode", "notes.txt"}));
  EXPECT_EQ(read_file(dir / "elsewhere"), "kept");
}

TEST(RunningProgram, KnowsItsOwnArguments) {
  auto args = current_arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("hearthlode_tests"), std::string::npos);
}

TEST(RunningProgram, RaisesItsOpenFileLimitToTheHardLimit) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  if (old.rlim_max <= 256) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  rlimit low = old;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  raise_open_file_limit();
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(now.rlim_cur, old.rlim_max);
  EXPECT_EQ(now.rlim_max, old.rlim_max);
}

// The raised limit is the launcher's own: the game and the programs that
// open folders and pages start with the limit the launcher started with.
// Run in a fresh process that starts with a low limit.
TEST(RunningProgramDeathTest, ChildrenGetTheOpenFileLimitTheLauncherStartedWith) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  if (old.rlim_max <= 512) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  rlimit low = old;
  low.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  struct PutBack {
    rlimit limit;
    ~PutBack() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } put_back{old};
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        raise_open_file_limit();
        rlimit own{};
        ::getrlimit(RLIMIT_NOFILE, &own);
        auto run = run_captured({.program = "/bin/sh", .args = {"-c", "ulimit -Sn; ulimit -Hn"}},
                                std::chrono::seconds(10));
        const std::string seen = run ? run->out : run.error();
        std::fprintf(stderr, "own %llu, child %s", static_cast<unsigned long long>(own.rlim_cur), seen.c_str());
        std::_Exit(own.rlim_cur == old.rlim_max && seen == "512\n" + std::to_string(old.rlim_max) + "\n" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace launcher::platform
