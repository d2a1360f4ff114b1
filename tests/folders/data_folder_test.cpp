/*
 * Checks where the launcher keeps its data, its instances and its game-folder record, and what
 * comes back when those places are taken, missing or hold unusable text. Each test gets a fixture
 * with a temporary home of its own and works on real files under it. The functions that answer a
 * folder are not told where to look: they go by the environment and the record on disk. Tests
 * therefore steer them by setting LAUNCHER_PROFILE or writing the record, and that state carries
 * over from call to call within a test.
 */
#include "folders/data_folder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "folders/data_profile.h"
#include "folders/game_folder_record.h"
#include "support/temp_home.h"

namespace launcher::folders {
namespace {

// A file that can't be opened reads as an empty string, so a missing record shows up as a failed
// comparison.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DataFolders : public ::testing::Test {
 protected:
  test::TempHome home;
  fs::path app_data() const { return home.data_home() / "Hearthlode"; }
  fs::path root() const { return app_data() / ".launcher"; }
  fs::path record() const { return root() / "game-folder.json"; }
  // Stores the text as it is, past write_game_folder, so a test can plant records that function
  // would not produce. Opening the stream truncates the file, so a second call replaces the first
  // text whole.
  void write_record(std::string_view text) {
    fs::create_directories(root());
    std::ofstream(record(), std::ios::binary) << text;
  }
};

TEST_F(DataFolders, TheProfileVariableDecidesWhereDataAndInstancesLive) {
  struct Case {
    const char* value;
    std::optional<std::string> profile;
  };
  // Blanks around the name are trimmed, so " dev-1 " gives dev-1. An inner space, a byte outside
  // ASCII, a dot or a slash makes the whole value count as no profile, so "../x" can't lead out of
  // the profiles folder.
  const Case cases[] = {
      {" dev-1 ", "dev-1"}, {"A_b-9", "A_b-9"}, {"\tqa\n", "qa"},
      {"a b", std::nullopt}, {"\xC3\xA9", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt},
      {"../x", std::nullopt}, {"a/b", std::nullopt},
  };
  for (const auto& c : cases) {
    setenv("LAUNCHER_PROFILE", c.value, 1);
    EXPECT_EQ(profile_env_name(), c.profile) << c.value;
    auto data = data_folder();
    ASSERT_TRUE(data) << data.error();
    auto instances = instances_root();
    ASSERT_TRUE(instances) << instances.error();
    auto game = app_data() / "minecraft";
    if (c.profile) {
      EXPECT_EQ(*data, root() / "profiles" / *c.profile) << c.value;
      EXPECT_EQ(instances->root, game / "profiles" / *c.profile) << c.value;
    } else {
      EXPECT_EQ(*data, root()) << c.value;
      EXPECT_EQ(instances->root, game / "instances") << c.value;
    }
    EXPECT_TRUE(fs::is_directory(*data)) << c.value;
    EXPECT_EQ(instances->game_folder, game);
    EXPECT_FALSE(fs::exists(instances->root)) << "the instances root is not made";
    EXPECT_EQ(*data_file_path("settings.json"), *data / "settings.json");
    // The game-folder choice stays in the launcher root for every profile.
    ASSERT_TRUE(write_game_folder(home.root()));
    EXPECT_TRUE(fs::exists(record())) << c.value;
    EXPECT_EQ(read_game_folder(), home.root()) << c.value;
    // Deletes the record before the next case. Left in place, it would make home.root() the game
    // folder, and the next instances root would no longer lie under the default minecraft folder.
    ASSERT_TRUE(write_game_folder(std::nullopt));
  }
}

TEST_F(DataFolders, AFirstStartMakesTheFoldersOnUse) {
  EXPECT_FALSE(fs::exists(app_data()));
  // Asking for the root makes .launcher alone; the default game folder appears only once
  // current_game_folder is asked for it.
  ASSERT_TRUE(launcher_data_root());
  EXPECT_TRUE(fs::is_directory(root()));
  EXPECT_FALSE(fs::exists(app_data() / "minecraft"));
  auto game = current_game_folder();
  ASSERT_TRUE(game) << game.error();
  EXPECT_EQ(*game, app_data() / "minecraft");
  EXPECT_TRUE(fs::is_directory(*game));
}

// The records (a session among them) are nobody else's business.
TEST_F(DataFolders, TheLauncherRootAndTheDataFolderArePrivate) {
  auto owner_only = [](const fs::path& p) {
    // The mask leaves the nine permission bits, which must be exactly 0700: a bit missing for the
    // owner fails as much as one granted to others.
    return (fs::status(p).permissions() & fs::perms::all) == fs::perms::owner_all;
  };
  // Without a profile the data folder is the root itself; with dev1 it is profiles/dev1 below it,
  // a second folder whose permissions need their own check.
  for (const char* profile : {"", "dev1"}) {
    SCOPED_TRACE(profile);
    setenv("LAUNCHER_PROFILE", profile, 1);
    auto data = data_folder();
    ASSERT_TRUE(data) << data.error();
    EXPECT_TRUE(owner_only(root()));
    EXPECT_TRUE(owner_only(*data));
  }
  // Folders that older versions made open are closed at start-up.
  fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  // LAUNCHER_PROFILE is still dev1 here, so the root, just opened to 0755, is not the data folder
  // and must be closed all the same.
  tidy_data_folder();
  EXPECT_TRUE(owner_only(root()));
}

TEST_F(DataFolders, ALauncherRootTakenByAFileFailsEveryDataOperation) {
  fs::create_directories(app_data());
  std::ofstream(root()) << "x";
  // All three answers need the root first, so each error names the root, even where the path asked
  // for lies below it.
  for (auto result : {launcher_data_root(), data_folder(), data_file_path("settings.json")}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Couldn't create " + root().string() + ": Not a directory");
  }
  // Writing reports the failure, but reading answers nullopt, just as it does when there is no
  // record.
  EXPECT_FALSE(write_game_folder(home.root()));
  EXPECT_EQ(read_game_folder(), std::nullopt);
}

// Text that doesn't give exactly one path string reads as no record, never as an error. An array
// is read by position, and a path key given twice is refused, not settled in favour of the first
// or the last.
TEST_F(DataFolders, TheRecordIsReadLeniently) {
  struct Case {
    const char* shows;
    std::string_view text;
    std::optional<fs::path> path;
  };
  const Case cases[] = {
      {"object", R"({"path": "/games/mc"})", "/games/mc"},
      {"further keys ignored", R"({"other": 1, "path": "/games/mc", "x": null})", "/games/mc"},
      {"array of the path", R"(["/games/mc"])", "/games/mc"},
      {"empty array", "[]", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"number as path", R"({"path": 5})", std::nullopt},
      {"path twice", R"({"path": "/a", "path": "/b"})", std::nullopt},
      {"not json", "/games/mc", std::nullopt},
      {"text after the value", R"({"path": "/a"} x)", std::nullopt},
  };
  for (const auto& c : cases) {
    write_record(c.text);
    EXPECT_EQ(read_game_folder(), c.path) << c.shows;
  }
}

TEST_F(DataFolders, TheRecordIsWrittenAsThreeLinesAndDeletedForTheDefault) {
  ASSERT_TRUE(write_game_folder(std::nullopt)) << "deleting a record that is not there succeeds";
  // The letter beyond ASCII is stored as its own two UTF-8 bytes, while each quote and backslash
  // gains a backslash before it. The folder is never made: recording doesn't need it to exist.
  auto folder = home.root() / "g\xC3\xA9 \"q\" \\x";
  ASSERT_TRUE(write_game_folder(folder));
  EXPECT_EQ(read_text(record()), "{\n  \"path\": \"" + home.root().string() + "/g\xC3\xA9 \\\"q\\\" \\\\x\"\n}");
  EXPECT_EQ(read_game_folder(), folder);
  ASSERT_TRUE(write_game_folder(std::nullopt));
  EXPECT_FALSE(fs::exists(record()));

  // The byte 0xFF can't occur in UTF-8, so this path has no JSON text; the write fails instead of
  // storing a changed name.
  auto bad = write_game_folder(home.root() / "\xFF");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

TEST_F(DataFolders, ARecordedFolderThatIsGoneIsReportedAndNotMade) {
  auto gone = home.root() / "unplugged" / "mc";
  ASSERT_TRUE(write_game_folder(gone));
  auto message = "The game folder " + gone.string() +
                 " isn't there. Is its drive connected? You can pick another one in Settings.";
  auto game = current_game_folder();
  ASSERT_FALSE(game);
  EXPECT_EQ(game.error(), message);
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_EQ(instances_root().error(), message);
  EXPECT_EQ(read_game_folder(), gone) << "the record stays";

  // Something standing at the recorded path is not enough: it has to be a folder.
  auto file = home.root() / "a-file";
  std::ofstream(file) << "x";
  ASSERT_TRUE(write_game_folder(file));
  EXPECT_FALSE(current_game_folder());

  auto there = home.root() / "there";
  fs::create_directories(there);
  ASSERT_TRUE(write_game_folder(there));
  EXPECT_EQ(current_game_folder(), there);
  EXPECT_EQ(instances_root()->root, there / "instances");
}

TEST_F(DataFolders, IsEmptyDirOnlyForAListableFolderWithoutEntries) {
  test::TempDir dir;
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "holds-empty" / "sub");
  std::ofstream(dir / "file") << "x";
  fs::create_directories(dir / "holds-dotfile");
  // Writing nothing still creates the file, and an entry counts whatever its size.
  std::ofstream(dir / "holds-dotfile" / ".hidden") << "";
  EXPECT_TRUE(is_empty_dir(dir / "empty"));
  EXPECT_FALSE(is_empty_dir(dir / "holds-empty"));
  EXPECT_FALSE(is_empty_dir(dir / "holds-dotfile"));
  EXPECT_FALSE(is_empty_dir(dir / "file"));
  EXPECT_FALSE(is_empty_dir(dir / "missing"));
}

}  // namespace
}  // namespace launcher::folders
