#include "platform/folders.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "platform/open_folder.h"
#include "platform/random.h"
#include "platform/temporary_name.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

TEST(PlatformFolders, DataFolderFollowsXdgDataHome) {
  test::TempHome home;
  struct Row {
    const char* what;
    std::optional<std::string> xdg;
    std::filesystem::path expected;
  };
  const std::vector<Row> rows = {
      {"absolute XDG_DATA_HOME", "/srv/data", "/srv/data/Hearthlode"},
      {"unset", std::nullopt, home.home() / ".local/share/Hearthlode"},
      {"empty", "", home.home() / ".local/share/Hearthlode"},
      {"relative is ignored", "relative/data", home.home() / ".local/share/Hearthlode"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.xdg) setenv("XDG_DATA_HOME", row.xdg->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(app_data_folder().value(), row.expected);
  }
  EXPECT_EQ(home_folder().value(), home.home());
}

TEST(PlatformFolders, HomeFallsBackToTheUserDatabase) {
  test::TempHome home;
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  auto folder = home_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(app_data_folder().value(), *folder / ".local/share/Hearthlode");
}

TEST(PlatformRandom, GivesFreshBytesOfTheAskedLength) {
  EXPECT_TRUE(random_bytes(0).empty());
  auto a = random_bytes(32), b = random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

// What a killed launcher left in the temporary folder goes as the next
// folder of its name is made; what is in use, someone else's, or only looks
// like a leftover stays.
TEST(StalePrivateTempFolders, GoWhenTheNextOfTheirNameIsMadeUnlessHeldOrReachedThroughALink) {
  namespace fs = std::filesystem;
  test::TempTmpdir tmp;
  test::TempDir elsewhere;
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  const auto make = [&](const fs::path& folder, std::vector<std::string> files, bool aged) {
    fs::create_directories(folder);
    for (const auto& file : files) std::ofstream(folder / file) << "--accessToken\nsecret\n";
    fs::permissions(folder, fs::perms::owner_all);
    if (aged) fs::last_write_time(folder, old);
  };
  auto held = make_private_temp_folder("args");
  ASSERT_TRUE(held) << held.error();
  make(held->path(), {"args"}, true);
  make(tmp / ".args.tmp-0123456789ab", {"args", "notes"}, true);
  make(tmp / ".args.tmp-fedcba987654", {"args"}, false);
  make(tmp / "args-backup", {"args"}, true);
  std::ofstream(tmp / "args-2024q1") << "mine";
  fs::last_write_time(tmp / "args-2024q1", old);
  make(tmp / "args-name-too-long", {"args"}, true);
  make(elsewhere / "target", {"args"}, true);
  fs::create_directory_symlink(elsewhere / "target", tmp / ".args.tmp-aaaaaaaaaaaa");

  std::optional<TemporaryFolder> made;
  {
    auto making = make_private_temp_folder("args");
    ASSERT_TRUE(making) << making.error();
    made.emplace(std::move(*making));
  }
  EXPECT_EQ((fs::status(made->path()).permissions() & fs::perms::all), fs::perms::owner_all);
  struct Case {
    const char* name;
    fs::path path;
    bool kept;
  };
  const Case cases[] = {
      {"an old leftover, with all it holds", tmp / ".args.tmp-0123456789ab", false},
      {"an old folder another launcher holds", held->path() / "args", true},
      {"a folder made a moment ago, not locked yet", tmp / ".args.tmp-fedcba987654" / "args", true},
      {"an old folder of the name and six more characters: a player's, say", tmp / "args-backup" / "args", true},
      {"a file of the name and six more characters", tmp / "args-2024q1", true},
      {"another name", tmp / "args-name-too-long" / "args", true},
      {"a link of the name", tmp / ".args.tmp-aaaaaaaaaaaa", true},
      {"what the link leads to", elsewhere / "target" / "args", true},
      {"the folder just made", made->path(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), c.kept) << c.name;
  const fs::path made_path = made->path();
  made.reset();
  EXPECT_FALSE(fs::exists(made_path)) << "a folder goes with its holder";
}

// A folder given over to removal leaves its place at once, under a
// temporary name of its own that it holds until it goes; one that can't be
// taken so (a link, a folder someone holds) stays where it is.
TEST(TakenOverFolders, LeaveTheirPlaceAtOnceAndGoWithTheirHolder) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  fs::create_directories(dir / "old/saves");
  std::ofstream(dir / "old/saves/level.dat") << "level";
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
  fs::create_directory(dir / "held");
  auto held = OpenFolder::open(dir / "held", false);
  ASSERT_TRUE(held);
  const auto holding = held->try_lock();
  ASSERT_TRUE(holding);

  EXPECT_FALSE(TemporaryFolder::take_over(dir.path(), "linked")) << "a link is not a folder to take";
  EXPECT_FALSE(TemporaryFolder::take_over(dir.path(), "held")) << "another holder has it";
  EXPECT_FALSE(TemporaryFolder::take_over(dir.path(), "missing"));
  fs::path taken_path;
  {
    auto taken = TemporaryFolder::take_over(dir.path(), "old");
    ASSERT_TRUE(taken);
    taken_path = taken->path();
    EXPECT_FALSE(fs::exists(dir / "old")) << "the place is free at once";
    EXPECT_TRUE(is_temporary_name_of(taken_path.filename().string(), "old"));
    EXPECT_TRUE(taken->in_place());
    EXPECT_TRUE(fs::exists(taken_path / "saves/level.dat"));
    // Held meanwhile: a sweep of the name leaves it.
    auto folder = OpenFolder::open(dir.path(), false);
    ASSERT_TRUE(folder);
    EXPECT_EQ(remove_abandoned_temporaries(
                  *folder, {.min_age = std::chrono::seconds(0), .names = std::vector<std::string>{"old"}}),
              0u);
  }
  EXPECT_FALSE(fs::exists(taken_path));
  EXPECT_TRUE(fs::is_symlink(dir / "linked"));
  EXPECT_TRUE(fs::is_directory(dir / "held"));
  EXPECT_TRUE(fs::is_directory(dir / "elsewhere"));
}

// A folder is taken over and removed whatever bytes its name holds besides
// "/" and NUL: it is the player's to name.
TEST(TakenOverFolders, AnyNameTheFileSystemHoldsIsTaken) {
  namespace fs = std::filesystem;
  const std::pair<const char*, std::string> cases[] = {
      {"a line break", "old\nfolder"},
      {"a backslash", "old\\folder"},
      {"a byte that is not UTF-8", "Spiele-\xe4"},
  };
  for (const auto& [what, name] : cases) {
    SCOPED_TRACE(what);
    test::TempDir dir;
    fs::create_directories(dir / name / "saves");
    {
      auto taken = TemporaryFolder::take_over(dir.path(), name);
      ASSERT_TRUE(taken);
      EXPECT_TRUE(taken->in_place());
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// A folder taken over, moved out of its place and reached again through a
// link put there is not in place: its holder leaves the link and what it
// leads to.
TEST(TakenOverFolders, AFolderReachedThroughALinkIsNotInPlace) {
  namespace fs = std::filesystem;
  test::TempDir dir, outside;
  fs::create_directories(dir / "old/saves");
  {
    auto taken = TemporaryFolder::take_over(dir.path(), "old");
    ASSERT_TRUE(taken);
    fs::rename(taken->path(), outside / "old");
    fs::create_directory_symlink(outside / "old", taken->path());
    EXPECT_FALSE(taken->in_place());
  }
  EXPECT_TRUE(fs::is_directory(outside / "old/saves"));
}

}  // namespace
}  // namespace launcher::platform
