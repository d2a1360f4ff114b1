#include "platform/temporary_name.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/open_folder.h"
#include "support/forked_jobs.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// A clean-up that looks for one file's leftovers must know every name
// temporary_name gives that file, long names cut to fit included, and no
// other file's.
TEST(TemporaryName, KnowsTheNamesItGaveForOneFile) {
  const std::string long_name(300, 'a');
  // 2-byte characters, so the cut falls inside one unless it steps back.
  std::string long_accented;
  for (int i = 0; i < 150; ++i) long_accented += "\xC3\xA9";
  struct Case {
    const char* shows;
    std::string name;
    std::string of;
    bool is_one;
  };
  const Case cases[] = {
      {"its own", temporary_name("hearthlode"), "hearthlode", true},
      {"a long name, cut", temporary_name(long_name), long_name, true},
      {"a long name cut at a character's start", temporary_name(long_accented), long_accented, true},
      {"a longer name's", temporary_name("hearthlode-beta"), "hearthlode", false},
      {"a shorter name's", temporary_name("hearth"), "hearthlode", false},
      {"a long name's, for a name it begins", temporary_name(long_name), std::string(200, 'a'), false},
      {"upper-case digits", ".hearthlode.tmp-0123456789AB", "hearthlode", false},
      {"the name itself", "hearthlode", "hearthlode", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    EXPECT_LE(c.name.size(), 255u);
    EXPECT_EQ(is_temporary_name_of(c.name, c.of), c.is_one) << c.name;
  }
}

TEST(TemporaryName, AFileIsMadeNewBesideItsTargetAndClosedOnExec) {
  test::TempDir dir;
  const auto target = dir / "hearthlode";
  auto folder = OpenFolder::open(dir.path(), false);
  ASSERT_TRUE(folder) << folder.error();
  auto made = create_temporary_file(*folder, "hearthlode", 0600);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::exists(fs::symlink_status(dir / made->name)));
  EXPECT_TRUE(is_temporary_name_of(made->name, "hearthlode")) << made->name;
  EXPECT_TRUE(::fcntl(made->fd.get(), F_GETFD) & FD_CLOEXEC);
  struct stat st {};
  ASSERT_EQ(::fstat(made->fd.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_FALSE(fs::exists(target)) << "only the temporary file is made";

  auto second = create_temporary_file(*folder, "hearthlode", 0600);
  ASSERT_TRUE(second);
  EXPECT_NE(second->name, made->name);

  fs::create_directory(dir / "gone");
  auto gone = OpenFolder::open(dir / "gone", false);
  ASSERT_TRUE(gone);
  fs::remove(dir / "gone");
  auto nowhere = create_temporary_file(*gone, "hearthlode", 0600);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().code(), std::errc::no_such_file_or_directory);
}

// A child forked from a launcher that already made names must not give its
// parent's names again. Each child here makes its files for one target
// after the last child ended, so one that gave its parent's names would
// find every name it tries taken already and give up.
TEST(TemporaryName, ProcessesForkedFromOneLauncherMakeFilesForOneTargetUnderNamesOfTheirOwn) {
  test::TempDir dir;
  auto folder = OpenFolder::open(dir.path(), false);
  ASSERT_TRUE(folder) << folder.error();
  constexpr int kFilesEach = 20, kChildren = 3;
  const auto make_files = [&] {
    for (int i = 0; i < kFilesEach; ++i)
      if (!create_temporary_file(*folder, "lib.jar", 0644)) return false;
    return true;
  };
  ASSERT_TRUE(make_files());
  for (int child = 0; child < kChildren; ++child)
    EXPECT_EQ(test::run_forked_at_once(1, [&](int) { return make_files(); }), 1) << "child " << child;
  const auto names = folder->names();
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), std::size_t{(kChildren + 1) * kFilesEach});
  for (const auto& name : *names) EXPECT_TRUE(is_temporary_name_of(name, "lib.jar")) << name;
}

// Another user who reads one temporary name (an argument file's folder is on
// the game's command line) and makes the names that would follow it, in a
// folder others may write (/tmp), must not make the next one fail: each
// name is drawn afresh, and again on every clash.
TEST(TemporaryName, NamesThatFollowASeenOneTakenByAnotherStopNothing) {
  test::TempTmpdir tmp;
  auto folder = OpenFolder::open(tmp.path(), false);
  ASSERT_TRUE(folder) << folder.error();
  struct Case {
    const char* made;
    std::function<Result<std::string>()> make;  // answers the name it was made under
  };
  std::vector<TemporaryFolder> kept;
  const Case cases[] = {
      {"a file",
       [&]() -> Result<std::string> {
         auto made = TRY(create_temporary_file(*folder, "args", 0600));
         return made.name;
       }},
      {"a folder",
       [&]() -> Result<std::string> {
         auto made = TRY(create_temporary_folder(tmp.path(), "scratch", 0700));
         return made.filename().string();
       }},
      {"a private temporary folder",
       [&]() -> Result<std::string> {
         auto made = TRY(make_private_temp_folder("hearthlode-args"));
         std::string name = made.path().filename();
         kept.push_back(std::move(made));
         return name;
       }},
  };
  constexpr std::uint64_t kTaken = 256;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.made);
    for (int launch = 0; launch < 3; ++launch) {
      auto seen = c.make();
      ASSERT_TRUE(seen) << "launch " << launch << ": " << seen.error();
      // The name without its twelve digits, and the number they write.
      const auto digits = seen->substr(seen->size() - 12);
      const auto stem = seen->substr(0, seen->size() - 12);
      const std::uint64_t number = std::stoull(digits, nullptr, 16);
      for (std::uint64_t next = 1; next <= kTaken; ++next)
        fs::create_directory(tmp / (stem + fmt::format("{:012x}", (number + next) & 0xffffffffffffu)));
    }
  }
}

// A sweep given many names takes the leftovers of each, a long one cut to
// fit included, and of no other name; given none, it takes nothing.
TEST(TemporaryName, ASweepTakesTheLeftoversOfTheNamesItIsGivenAlone) {
  test::TempDir dir;
  const std::string long_name(300, 'l');
  struct Case {
    const char* shows;
    std::string name;
    bool swept;
  };
  const Case cases[] = {
      {"a name given", temporary_name("a.jar"), true},
      {"another name given", temporary_name("b.jar"), true},
      {"a long name given, cut", temporary_name(long_name), true},
      {"a name not given", temporary_name("other-tool.jar"), false},
      {"a name given but for its end", temporary_name("a.ja"), false},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / c.name) << "left";
    fs::last_write_time(dir / c.name, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  const auto folder = OpenFolder::open(dir.path(), false);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(remove_abandoned_temporaries(*folder, {.min_age = std::chrono::seconds(60)}), 0u);
  EXPECT_EQ(
      remove_abandoned_temporaries(*folder, {.min_age = std::chrono::seconds(60),
                                             .names = std::vector<std::string>{"a.jar", "b.jar", long_name, "c.jar"}}),
      3u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.swept) << c.shows;
}

// A sweep goes by name and by lock alike for files and folders: what its
// caller writes, left by a writer that is gone, goes; what a writer still
// holds, or what another program named alike, stays.
TEST(TemporaryName, ASweepTakesUnheldTemporariesOfItsOwnNamesFilesAndFoldersAlike) {
  test::TempDir dir;
  const auto folder = OpenFolder::open(dir.path(), false);
  ASSERT_TRUE(folder) << folder.error();
  struct Case {
    const char* shows;
    const char* of;  // the name it is a temporary of
    bool is_folder;
    bool held;
    bool swept;
  };
  const Case cases[] = {
      {"an unheld file of its name", "mods.jar", false, false, true},
      {"an unheld folder of its name", "mods.jar", true, false, true},
      {"a held file of its name", "mods.jar", false, true, false},
      {"a held folder of its name", "mods.jar", true, true, false},
      {"an unheld file another program named alike", "other-tool.jar", false, false, false},
      {"an unheld folder another program named alike", "other-tool.jar", true, false, false},
  };
  std::vector<FileLock> held;
  std::vector<std::string> names;
  for (const auto& c : cases) {
    const std::string name = temporary_name(c.of);
    names.push_back(name);
    if (c.is_folder) {
      fs::create_directories(dir / name / "inside");
      std::ofstream(dir / name / "inside" / "file") << "left";
      if (c.held) held.push_back(*folder->child_folder(name, false)->try_lock());
    } else {
      std::ofstream(dir / name) << "left";
      if (c.held) held.push_back(*FileLock::try_lock_open(folder->open_file(name)->get()));
    }
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  EXPECT_EQ(remove_abandoned_temporaries(
                *folder, {.min_age = std::chrono::seconds(60), .names = std::vector<std::string>{"mods.jar"}}),
            2u);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(fs::exists(dir / names[i]), !cases[i].swept) << cases[i].shows;
}

}  // namespace
}  // namespace launcher::platform
