#include "folders/game_folder_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "core/endpoints.h"
#include "folders/data_folder.h"
#include "folders/game_folder_record.h"
#include "folders/move_game_files.h"
#include "folder_use/game_folder_use.h"
#include "platform/file_lock.h"
#include "platform/open_folder.h"
#include "platform/temporary_name.h"
#include "platform/unique_fd.h"
#include "support/block_on.h"
#include "support/command_caller.h"
#include "support/fake_file_dialogs.h"
#include "support/file_tree.h"
#include "support/path_first.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"

namespace launcher::folders {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using test::tree_listing;
using test::write_file;

class GameFolderCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app.manage(use);
    write_file(game / "versions/1.20.1/1.20.1.json", "{\"id\":\"1.20.1\"}");
    write_file(game / "libraries/org/lib.jar", std::string(500, 'j'));
    write_file(game / "instances/survival/options.txt", "fov:90");
    fs::create_symlink("../../libraries", game / "instances/survival/libs");
    game_files = tree_listing(game);
  }

  // The answer of a page command as JSON, or the test fails.
  json answer(const std::string& name, json args = json::object()) {
    auto a = test::call_command(app, name, std::move(args));
    if (!a) ADD_FAILURE() << name << ": " << a.error();
    return a ? json::parse(*a) : json();
  }
  // The message of a page command that must fail.
  std::string message(const std::string& name, json args = json::object()) {
    auto a = test::call_command(app, name, std::move(args));
    if (a) ADD_FAILURE() << name << " answered " << *a;
    return a ? std::string() : a.error();
  }
  bool flags_clear() const { return !use->busy(); }
  fs::path record_file() const { return home.data_home() / "Hearthlode/.launcher/game-folder.json"; }

  test::TempHome home;
  fs::path game = home.data_home() / "Hearthlode/minecraft";
  std::map<std::string, std::string> game_files;
  runtime::Runtime runtime{2};
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  App app{runtime, events};
  std::shared_ptr<folder_use::GameFolderUse> use = std::make_shared<folder_use::GameFolderUse>();
};

TEST_F(GameFolderCommands, ReportsTheDefaultFolderWithItsSizeUnderTheHomeFolder) {
  EXPECT_EQ(answer("game_folder"), (json{{"path", game.string()},
                                         {"display", "~/.local/share/Hearthlode/minecraft"},
                                         {"isDefault", true},
                                         {"missing", false},
                                         {"size", 500 + 15 + 6}}));
}

TEST_F(GameFolderCommands, ReportsARecordedFolderThatIsGoneAsMissingInsteadOfFailing) {
  test::TempDir elsewhere;
  ASSERT_TRUE(write_game_folder(elsewhere / "unplugged"));
  EXPECT_EQ(answer("game_folder"), (json{{"path", (elsewhere / "unplugged").string()},
                                         {"display", (elsewhere / "unplugged").string()},
                                         {"isDefault", false},
                                         {"missing", true},
                                         {"size", nullptr}}));
}

TEST_F(GameFolderCommands, MoveOnOneFileSystemRenamesRecordsAndSendsNoEvents) {
  const fs::path target = home.home() / "games/mc";
  json info = answer("move_game_folder", {{"to", target.string()}});
  EXPECT_EQ(info, (json{{"path", target.string()},
                        {"display", "~/games/mc"},
                        {"isDefault", false},
                        {"missing", false},
                        {"size", nullptr}}));
  EXPECT_EQ(tree_listing(target), game_files);
  EXPECT_FALSE(fs::exists(game));
  EXPECT_EQ(read_game_folder(), target);
  EXPECT_TRUE(events->events().empty());
  EXPECT_TRUE(flags_clear());
}

TEST_F(GameFolderCommands, MovingToTheCurrentFolderChangesNothing) {
  for (const fs::path& same : {game, game / "../minecraft/", home.home() / "x/../.local/share/Hearthlode/minecraft"}) {
    json info = answer("move_game_folder", {{"to", same.string()}});
    EXPECT_EQ(info["path"], game.string()) << same;
    EXPECT_EQ(info["isDefault"], true) << same;
    EXPECT_EQ(tree_listing(game), game_files) << same;
    EXPECT_FALSE(fs::exists(record_file())) << same;
  }
  EXPECT_TRUE(flags_clear());
}

TEST_F(GameFolderCommands, MoveRefusalsLeaveFilesAndRecordAlone) {
  write_file(home.home() / "full/readme.txt", "taken");
  write_file(home.home() / "a-file", "taken");
  fs::create_directory_symlink(game, home.home() / "link-to-game");
  const struct {
    const char* name;
    std::string to;
    std::string message;
  } cases[] = {
      {"a subfolder", (game / "sub").string(), "Pick a folder outside the current game folder"},
      {"the parent", game.parent_path().string(), "Pick a folder outside the current game folder"},
      {"a subfolder through ..", (home.home() / "x/../.local/share/Hearthlode/minecraft/sub").string(),
       "Pick a folder outside the current game folder"},
      {"a subfolder through a link", (home.home() / "link-to-game/sub").string(),
       "Pick a folder outside the current game folder"},
      {"a relative path", "games/mc", "Pick a folder on one of your drives"},
      {"an empty path", "", "Pick a folder on one of your drives"},
      {"a folder with a file", (home.home() / "full").string(),
       (home.home() / "full").string() + " isn't empty. Pick an empty folder."},
      {"a file", (home.home() / "a-file").string(),
       (home.home() / "a-file").string() + " isn't empty. Pick an empty folder."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message("move_game_folder", {{"to", c.to}}), c.message) << c.name;
    EXPECT_TRUE(flags_clear()) << c.name;
  }
  EXPECT_EQ(tree_listing(game), game_files);
  EXPECT_FALSE(fs::exists(record_file()));
}

TEST_F(GameFolderCommands, MoveToASiblingWithTheSameNamePrefixOrAnEmptyFolderIsAllowed) {
  const fs::path sibling = game.string() + "2";
  EXPECT_EQ(answer("move_game_folder", {{"to", sibling.string()}})["path"], sibling.string());
  EXPECT_EQ(tree_listing(sibling), game_files);

  const fs::path empty = home.home() / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(answer("move_game_folder", {{"to", empty.string()}})["path"], empty.string());
  EXPECT_EQ(tree_listing(empty), game_files);
  EXPECT_EQ(read_game_folder(), empty);
}

TEST_F(GameFolderCommands, MovingBackToTheDefaultPlaceDeletesTheRecord) {
  const fs::path away = home.home() / "away";
  answer("move_game_folder", {{"to", away.string()}});
  ASSERT_TRUE(fs::exists(record_file()));
  for (json args : {json{{"to", nullptr}}, json::object()}) {
    json info = answer("move_game_folder", args);
    EXPECT_EQ(info["path"], game.string());
    EXPECT_EQ(info["isDefault"], true);
    EXPECT_FALSE(fs::exists(record_file()));
    EXPECT_EQ(tree_listing(game), game_files);
    answer("move_game_folder", {{"to", away.string()}});  // away again for the next form
  }
}

// A rename the system refuses with e.
Result<void> commands_rename_refused(int e) { return fail(Error("refused", std::error_code(e, std::generic_category()))); }

// Copies to a second file system where the machine has one, else through a
// rename that reports another device.
MoveOps cross_device_ops(const std::optional<fs::path>& other) {
  MoveOps ops;
  if (!other)
    ops.rename = [](const fs::path&, const fs::path&) { return commands_rename_refused(EXDEV); };
  auto now = std::make_shared<Clock::time_point>();
  ops.clock = MoveClock{120ms, [now] { return *now += 10ms; }};
  return ops;
}

TEST_F(GameFolderCommands, MoveAcrossDevicesCopiesWithPacedEventsAndRemovesTheOldTree) {
  // Enough files that the copy spans many throttle intervals.
  for (int i = 0; i < 200; ++i) write_file(game / fmt::format("assets/objects/{:03}", i), std::string(100, 'a'));
  game_files = tree_listing(game);
  auto other = test::other_file_system_folder();
  test::TempDir far(other.value_or(fs::temp_directory_path()));
  const fs::path target = far / "mc";

  auto info = test::block_on(runtime, [&] { return move_game_folder_with(app, target.string(), cross_device_ops(other)); });
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->path, target.string());
  EXPECT_EQ(tree_listing(target), game_files);
  EXPECT_FALSE(fs::exists(game));
  EXPECT_EQ(read_game_folder(), target);

  auto sent = events->named("folder:moving");
  // The old tree carries the move's mark (its 32-digit id) while it is copied.
  const std::uint64_t total = 500 + 15 + 6 + 200 * 100 + 32;
  ASSERT_GE(sent.size(), 2u);
  EXPECT_LE(sent.size(), 204 / 12 + 2);
  for (std::size_t i = 1; i < sent.size(); ++i)
    EXPECT_GT(sent[i].payload["done"], sent[i - 1].payload["done"]);
  EXPECT_EQ(sent.back().payload, (json{{"done", total}, {"total", total}}));
  EXPECT_TRUE(flags_clear());
}

TEST_F(GameFolderCommands, ADiskFullDuringTheCopyKeepsTheOldFolderAndRecord) {
  const fs::path before = home.home() / "before";
  answer("move_game_folder", {{"to", before.string()}});
  MoveOps ops = cross_device_ops(std::nullopt);
  ops.copy = [](const fs::path& from, const fs::path& to, const platform::CopyProgress& progress) {
    auto ec = platform::copy_tree(from, to, progress);  // the copy lands whole ...
    return ec ? ec : std::error_code(ENOSPC, std::generic_category());  // ... and then the disk is full
  };
  const fs::path target = home.home() / "full-disk/mc";

  auto info = test::block_on(runtime, [&] { return move_game_folder_with(app, target.string(), ops); });
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "There isn't enough space for the game files in " + target.string());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(tree_listing(before), game_files);
  EXPECT_EQ(read_game_folder(), before);
  EXPECT_TRUE(flags_clear());
}

// A game folder of fifty asset files, and the move's steps run in a child
// process that kills itself midway (its ops say where), as a crash would.
// Answers whether the child was killed.
bool killed_midway_with_assets(const fs::path& game, std::map<std::string, std::string>& game_files,
                               const std::function<void()>& steps) {
  for (int i = 0; i < 50; ++i) write_file(game / fmt::format("assets/objects/{:03}", i), std::string(100, 'a'));
  game_files = tree_listing(game);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Without the runtime, whose threads stay behind in the parent.
    steps();
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

// A process killed while it copies leaves part of a copy; trying the same
// move again clears that part instead of calling the folder taken. A folder
// of the player's own is still refused.
TEST_F(GameFolderCommands, AMoveRetriedAfterACrashMidCopyClearsThePartialCopy) {
  const fs::path target = home.home() / "elsewhere/mc";
  ASSERT_TRUE(killed_midway_with_assets(game, game_files, [&] {
    RecordingEventSink sink;
    MoveOps ops = cross_device_ops(std::nullopt);
    ops.copy = [](const fs::path& from, const fs::path& to, const platform::CopyProgress&) {
      int copied = 0;
      return platform::copy_tree(from, to, [&](std::uint64_t) {
        if (++copied == 20) ::raise(SIGKILL);
      });
    };
    (void)move_game_files(game, target, sink, ops);
  })) << "the copy ran to its end";
  ASSERT_FALSE(is_empty_dir(target));

  write_file(home.home() / "players/own.txt", "mine");
  EXPECT_EQ(message("move_game_folder", {{"to", (home.home() / "players").string()}}),
            (home.home() / "players").string() + " isn't empty. Pick an empty folder.");

  json info = answer("move_game_folder", {{"to", target.string()}});
  EXPECT_EQ(info["path"], target.string());
  EXPECT_EQ(tree_listing(target), game_files);
  EXPECT_EQ(read_game_folder(), target);
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(home.home() / "elsewhere")) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"mc"}) << "no mark is left beside it";
  EXPECT_TRUE(flags_clear());
}

// The names in the folder, sorted.
std::vector<std::string> sorted_names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A process killed while it removes the old tree of a copy, once the new
// place is recorded: the old place is free at once, so the folder can move
// back there, and what is left of the tree under a temporary name beside it
// goes when the launcher starts again.
TEST_F(GameFolderCommands, AMoveKilledWhileTheOldTreeGoesFreesTheOldPlaceAndTheNextStartClearsTheRest) {
  const fs::path target = home.home() / "elsewhere/mc";
  ASSERT_TRUE(killed_midway_with_assets(game, game_files, [&] {
    // The command's steps, in its order.
    RecordingEventSink sink;
    MoveOps ops = cross_device_ops(std::nullopt);
    ops.remove = [](const fs::path& tree) {
      (void)platform::remove_tree(tree / "assets");
      ::raise(SIGKILL);
      return Result<void>{};
    };
    auto moved = move_game_files(game, target, sink, ops);
    if (moved && record_new_place(*moved, [&] { return write_game_folder(target); }))
      (void)finish_move(std::move(*moved), game, ops);
  })) << "the move ran to its end";
  ASSERT_EQ(read_game_folder(), target);
  EXPECT_EQ(tree_listing(target), game_files);
  EXPECT_FALSE(fs::exists(game)) << "part of the old tree is left at the old place";
  const auto left = sorted_names_in(game.parent_path());
  ASSERT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& name) {
              return platform::is_temporary_name_of(name, "minecraft");
            }), 1) << "the rest of the old tree lies beside it";

  finish_left_moves(target);
  EXPECT_EQ(sorted_names_in(game.parent_path()), std::vector<std::string>{".launcher"});
  EXPECT_EQ(sorted_names_in(target.parent_path()), std::vector<std::string>{"mc"}) << "the copy's mark stays";
  EXPECT_EQ(tree_listing(target), game_files);

  answer("move_game_folder");
  EXPECT_EQ(tree_listing(game), game_files);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(flags_clear());
}

// What a start takes beside the old place of a killed move: the old tree
// under the temporary name the move's record gives, while nobody holds it,
// and nothing else, whatever its name's shape. The record goes once that
// is gone, unless the move still runs.
TEST_F(GameFolderCommands, FinishingAKilledRemovalTakesOnlyTheTemporaryOnRecord) {
  const fs::path target = home.home() / "elsewhere/mc";
  const fs::path old_place = home.home() / "games/minecraft";
  const std::string look_alike = platform::temporary_name("minecraft");
  const std::string other_name = platform::temporary_name("mc");
  struct Case {
    const char* what;
    std::vector<std::string> beside;  // folders beside the old place, each holding a file; "*" is the one on record
    bool removal_runs = false;        // a removal still holds the temporary
    bool move_runs = false;           // the move still holds its record
    std::vector<std::string> stay;
  };
  const Case cases[] = {
      {"what a removal killed midway left", {"*"}, false, false, {}},
      {"the player's folders of like names", {"minecraft.old", ".minecraft.tmp-backup", other_name, look_alike},
       false, false, {".minecraft.tmp-backup", look_alike, other_name, "minecraft.old"}},
      {"a temporary a removal still holds", {"*"}, true, false, {"*"}},
      {"a temporary while the move runs", {"*"}, false, true, {"*"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(target / "versions/1.20.1/1.20.1.json", "{}");
    ASSERT_TRUE(write_game_folder(target));
    fs::create_directories(old_place.parent_path());
    auto begun = MoveInProgress::begin(old_place, target);
    ASSERT_TRUE(begun) << begun.error();
    ASSERT_TRUE(begun->set_stage(MoveStage::recorded));
    std::optional<MoveInProgress> move(std::move(*begun));
    const std::string hidden = move->hidden();
    const auto named = [&](std::string name) { return name == "*" ? hidden : name; };
    for (const auto& name : c.beside) write_file(old_place.parent_path() / named(name) / "saves/level.dat", "level");
    // The move marked its old tree before it went under the temporary name.
    if (std::count(c.beside.begin(), c.beside.end(), "*"))
      write_file(old_place.parent_path() / hidden / ".hearthlode-move", move->id());
    std::vector<platform::OpenFolder> held_folders;
    std::vector<platform::FileLock> locks;
    if (c.removal_runs) {
      held_folders.push_back(*platform::OpenFolder::open(old_place.parent_path() / hidden, false));
      locks.push_back(*held_folders.back().try_lock());
    }
    if (!c.move_runs) move.reset();  // lets go of the record's lock, as a kill would

    finish_left_moves(target);
    std::vector<std::string> stay;
    for (const auto& name : c.stay) stay.push_back(named(name));
    std::sort(stay.begin(), stay.end());
    EXPECT_EQ(sorted_names_in(old_place.parent_path()), stay);
    for (const auto& name : stay)
      EXPECT_EQ(test::read_file(old_place.parent_path() / name / "saves/level.dat"), "level") << name;
    EXPECT_EQ(sorted_names_in(home.data_home() / "Hearthlode/.launcher/moves").empty(),
              c.stay != std::vector<std::string>{"*"})
        << "the record stays while its leftover does";
    EXPECT_TRUE(fs::exists(target / "versions/1.20.1/1.20.1.json"));
    locks.clear();
    held_folders.clear();
    move.reset();
    fs::remove_all(old_place.parent_path());
    finish_left_moves(target);
    fs::remove_all(home.data_home() / "Hearthlode/.launcher/moves");
  }
}

// The steps of a move as the command takes them, in a child that kills
// itself where `kill` says.
enum class KillAt { mid_copy, copy_whole, once_recorded, old_tree_going };

void move_killed_at(KillAt kill, const fs::path& game, const fs::path& target) {
  RecordingEventSink sink;
  MoveOps ops = cross_device_ops(std::nullopt);
  if (kill == KillAt::mid_copy)
    ops.copy = [](const fs::path& from, const fs::path& to, const platform::CopyProgress&) {
      int copied = 0;
      return platform::copy_tree(from, to, [&](std::uint64_t) {
        if (++copied == 20) ::raise(SIGKILL);
      });
    };
  if (kill == KillAt::copy_whole)
    ops.copy = [](const fs::path& from, const fs::path& to, const platform::CopyProgress& progress) {
      (void)platform::copy_tree(from, to, progress);
      ::raise(SIGKILL);
      return platform::CopyError();
    };
  if (kill == KillAt::old_tree_going)
    ops.remove = [](const fs::path& tree) {
      (void)platform::remove_tree(tree / "assets");
      ::raise(SIGKILL);
      return Result<void>{};
    };
  auto moved = move_game_files(game, target, sink, ops);
  if (!moved || !record_new_place(*moved, [&] { return write_game_folder(target); })) return;
  if (kill == KillAt::once_recorded) ::raise(SIGKILL);
  (void)finish_move(std::move(*moved), game, ops);
}

// A move killed at any step leaves the game files whole at the place the
// record names, and whatever else of the move's it left is found and taken
// by the next start, even once the game folder has moved on since: nothing
// of it stays in the way of a later move there.
TEST_F(GameFolderCommands, WhatAKilledMoveLeftGoesAtTheNextStartWhereverTheFolderMovedSince) {
  const fs::path target = home.home() / "elsewhere/mc";
  const fs::path later = home.home() / "later/mc";
  struct Case {
    const char* what;
    KillAt kill;
    bool moved_on;  // the game folder moved on (renamed and recorded) before the start
  };
  const Case cases[] = {
      {"a partial copy", KillAt::mid_copy, false},
      {"a partial copy, the folder moved on", KillAt::mid_copy, true},
      {"a whole copy never recorded", KillAt::copy_whole, false},
      {"a whole copy never recorded, the folder moved on", KillAt::copy_whole, true},
      {"the whole old folder once the copy is recorded", KillAt::once_recorded, false},
      {"the whole old folder, the folder moved on", KillAt::once_recorded, true},
      {"the old tree half gone", KillAt::old_tree_going, false},
      {"the old tree half gone, the folder moved on", KillAt::old_tree_going, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(killed_midway_with_assets(game, game_files, [&] { move_killed_at(c.kill, game, target); }))
        << "the move ran to its end";
    fs::path now = c.kill == KillAt::once_recorded || c.kill == KillAt::old_tree_going ? target : game;
    ASSERT_EQ(read_game_folder().value_or(game), now);
    if (c.moved_on) {
      fs::create_directories(later.parent_path());
      fs::rename(now, later);
      ASSERT_TRUE(write_game_folder(later));
      now = later;
    }

    finish_left_moves(now);
    EXPECT_EQ(tree_listing(now), game_files);
    const std::vector<std::string> at_game =
        now == game ? std::vector<std::string>{".launcher", "minecraft"} : std::vector<std::string>{".launcher"};
    EXPECT_EQ(sorted_names_in(game.parent_path()), at_game);
    const std::vector<std::string> at_target = now == target ? std::vector<std::string>{"mc"} : std::vector<std::string>{};
    EXPECT_EQ(sorted_names_in(target.parent_path()), at_target) << "no copy nor mark left there";

    // Back to the start for the next case, by moves that must now go through.
    if (now != game) answer("move_game_folder");
    if (now == game) answer("move_game_folder", {{"to", target.string()}});
    EXPECT_EQ(tree_listing(now == game ? target : game), game_files);
    if (now == game) answer("move_game_folder");
    fs::remove_all(target.parent_path());
    fs::remove_all(later.parent_path());
    ASSERT_EQ(tree_listing(game), game_files);
  }
}

// Something the launcher can't prove it wrote is never acted on: a file at
// a copy mark's name, whoever left it and whatever it names, makes neither a
// start nor a move remove anything.
TEST_F(GameFolderCommands, AMarkTheLauncherDidNotWriteMakesNothingGo) {
  const fs::path backup = home.home() / "backups/minecraft";
  const std::string shaped = platform::temporary_name("minecraft");
  fs::create_directories(backup);
  fs::copy(game, backup, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  write_file(backup.parent_path() / shaped / "saves/level.dat", "the player's");
  write_file(game.parent_path() / ".minecraft.hearthlode-copy", backup.string());
  // A copy of the game files the player made, beside a mark naming the game folder.
  const fs::path copy = home.home() / "copy";
  fs::copy(game, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  write_file(home.home() / ".copy.hearthlode-copy", game.string());
  const auto backups = tree_listing(backup.parent_path());
  const auto copied = tree_listing(copy);

  finish_left_moves(game);
  EXPECT_EQ(tree_listing(backup.parent_path()), backups);
  EXPECT_EQ(test::read_file(game.parent_path() / ".minecraft.hearthlode-copy"), backup.string());
  EXPECT_EQ(message("move_game_folder", {{"to", copy.string()}}), copy.string() + " isn't empty. Pick an empty folder.");
  EXPECT_EQ(tree_listing(copy), copied);
  EXPECT_EQ(test::read_file(home.home() / ".copy.hearthlode-copy"), game.string());
  EXPECT_EQ(tree_listing(game), game_files);
}

// Makes a file one that not even its owner may remove (root included), or
// answers false where this system can't.
bool make_undeletable(const fs::path& file, bool undeletable) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  int flags = 0;
  if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags = undeletable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

// An old tree the move can't remove whole: the answer says what is left and
// where, once; it is the player's from then on, and no later start acts on
// it.
TEST_F(GameFolderCommands, AnOldTreeThatCannotGoWholeIsNamedOnceAndLeftToThePlayer) {
  const fs::path target = home.home() / "elsewhere/mc";
  const fs::path stuck = game / "saves/world/level.dat";
  write_file(stuck, "level");
  game_files = tree_listing(game);
  if (!make_undeletable(stuck, true)) GTEST_SKIP() << "no file here can be made undeletable";

  auto info = test::block_on(runtime, [&] { return move_game_folder_with(app, target.string(), cross_device_ops(std::nullopt)); });
  const auto beside = sorted_names_in(game.parent_path());
  const auto left = std::find_if(beside.begin(), beside.end(), [](const std::string& name) {
    return name == "minecraft" || platform::is_temporary_name_of(name, "minecraft");
  });
  if (left != beside.end()) make_undeletable(game.parent_path() / *left / "saves/world/level.dat", false);
  ASSERT_FALSE(info) << "answered as if all went";
  ASSERT_NE(left, beside.end());
  EXPECT_EQ(info.error(), fmt::format("The game files are in {} now, but Hearthlode couldn't remove all of the old "
                                      "folder: what is left of it is in {}. Delete it once you don't need it.",
                                      target.string(), (game.parent_path() / *left).string()));
  EXPECT_EQ(read_game_folder(), target);
  EXPECT_EQ(tree_listing(target), game_files);
  EXPECT_TRUE(flags_clear());

  EXPECT_TRUE(sorted_names_in(home.data_home() / "Hearthlode/.launcher/moves").empty()) << "the move's record ends";
  const auto left_over = tree_listing(game.parent_path() / *left);
  finish_left_moves(target);
  EXPECT_EQ(tree_listing(game.parent_path() / *left), left_over);
  EXPECT_EQ(sorted_names_in(target.parent_path()), std::vector<std::string>{"mc"});
}

// A game folder whose name holds a newline is a folder like any other: the
// move either takes its old tree or says what it left.
TEST_F(GameFolderCommands, AnOldFolderNamedWithANewlineIsNeverLeftWholeUnsaid) {
  const fs::path odd = home.home() / "mine\ncraft";
  fs::rename(game, odd);
  ASSERT_TRUE(write_game_folder(odd));
  const fs::path target = home.home() / "elsewhere/mc";

  auto info = test::block_on(runtime, [&] { return move_game_folder_with(app, target.string(), cross_device_ops(std::nullopt)); });
  EXPECT_EQ(read_game_folder(), target);
  EXPECT_EQ(tree_listing(target), game_files);
  if (info) {
    EXPECT_FALSE(fs::exists(odd)) << "answered ok, the old folder whole";
  } else {
    EXPECT_TRUE(info.error().starts_with("The game files are in " + target.string() + " now, but Hearthlode couldn't "
                                         "remove all of the old folder: what is left of it is in "))
        << info.error();
  }
}

constexpr const char* kChangedCopy =
    " holds an unfinished copy of the game files from an earlier move, and the game files have changed since. "
    "Delete that folder or pick another one, then move again.";

// A folder an earlier move on record copied into and a kill cut short: the
// next move there clears the copy's own work and nothing else, and a copy
// the launcher has no record of is the player's, whatever mark lies beside.
TEST_F(GameFolderCommands, AMoveClearsAFolderOnlyOfWhatACopyOnRecordLeft) {
  const fs::path target = home.home() / "MyStuff";
  const fs::path mark = home.home() / ".MyStuff.hearthlode-copy";
  const auto copy_of = [&](const std::string& relative) {
    fs::create_directories((target / relative).parent_path());
    fs::copy_file(game / relative, target / relative);
  };
  struct Case {
    const char* what;
    std::function<void()> leave;  // the folder's contents
    bool on_record;               // a move to it is on record, killed midway
    bool cleared;
    bool changed_copy = false;  // refused as the launcher's own copy, which changed since
  };
  const Case cases[] = {
      {"a copy cut short mid-file", [&] {
         copy_of("versions/1.20.1/1.20.1.json");
         write_file(target / "libraries/org/lib.jar", std::string(200, 'j'));
       }, true, true},
      {"the player's own files", [&] { write_file(target / "thesis.odt", "chapter one"); }, true, false, true},
      {"a file by a game file's name and size with other bytes", [&] {
         write_file(target / "instances/survival/options.txt", "fov:30");
         const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
         ::utimensat(AT_FDCWD, (target / "instances/survival/options.txt").c_str(), long_ago, 0);
       }, true, false, true},
      {"a copy with no move on record beside a mark naming the game folder", [&] {
         copy_of("versions/1.20.1/1.20.1.json");
         write_file(mark, game.string());
       }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.leave();
    if (c.on_record) {
      auto begun = MoveInProgress::begin(game, target);  // and let go at once, as a kill would
      ASSERT_TRUE(begun);
      write_file(mark, begun->id());  // the copy's mark beside it, which the kill left
    }
    const auto left = tree_listing(target);

    auto a = test::call_command(app, "move_game_folder", {{"to", target.string()}});
    if (c.cleared) {
      ASSERT_TRUE(a) << a.error();
      EXPECT_EQ(tree_listing(target), game_files);
      answer("move_game_folder", {{"to", game.string()}});  // back for the next case
    } else {
      ASSERT_FALSE(a) << *a;
      EXPECT_EQ(a.error(), c.changed_copy ? target.string() + kChangedCopy : target.string() + " isn't empty. Pick an empty folder.");
      if (!c.on_record) {
        EXPECT_EQ(tree_listing(target), left);
      }
      for (const auto& [name, kind] : tree_listing(target))
        if (!left.contains(name) || left.at(name) != kind) ADD_FAILURE() << name << " is not what the case left";
      EXPECT_EQ(tree_listing(game), game_files);
      EXPECT_FALSE(fs::exists(record_file()));
    }
    EXPECT_TRUE(flags_clear());
    fs::remove_all(target);
    fs::remove(mark);
    finish_left_moves(game);
  }
}

TEST_F(GameFolderCommands, WhenTheNewPlaceCannotBeRecordedTheFilesStayWhereTheRecordSays) {
  // A folder where the record file goes: it reads as no record and cannot be written.
  fs::create_directories(record_file() / "blocker");
  const fs::path target = home.home() / "unrecordable";

  EXPECT_FALSE(test::call_command(app, "move_game_folder", {{"to", target.string()}}));
  EXPECT_EQ(tree_listing(game), game_files) << "renamed back";
  EXPECT_FALSE(fs::exists(target));

  auto copied = test::block_on(runtime, [&] { return move_game_folder_with(app, target.string(), cross_device_ops(std::nullopt)); });
  EXPECT_FALSE(copied);
  EXPECT_EQ(tree_listing(game), game_files);
  EXPECT_FALSE(fs::exists(target)) << "the copy is removed";
  EXPECT_TRUE(flags_clear());
}

TEST_F(GameFolderCommands, WhileAGameRunsBothCommandsRefuseAndLeaveTheLaunchFlags) {
  ASSERT_TRUE(use->claim_for_launch(game_folder_to_claim));
  const fs::path elsewhere = home.home() / "elsewhere";
  fs::create_directories(elsewhere / "versions");
  EXPECT_EQ(message("move_game_folder", {{"to", elsewhere.string()}}), "Close Minecraft first: it's using the game folder.");
  EXPECT_EQ(message("use_game_folder", {{"path", elsewhere.string()}}), "Close Minecraft first: it's using the game folder.");
  EXPECT_EQ(use->activity(), folder_use::Activity::launch);
  EXPECT_EQ(tree_listing(game), game_files);
  EXPECT_FALSE(fs::exists(record_file()));
}

TEST_F(GameFolderCommands, UseRecordsAFolderWithoutMovingFiles) {
  const fs::path other = home.home() / "other-game";
  fs::create_directories(other / "versions");
  json info = answer("use_game_folder", {{"path", other.string()}});
  EXPECT_EQ(info["path"], other.string());
  EXPECT_EQ(info["isDefault"], false);
  EXPECT_EQ(read_game_folder(), other);
  EXPECT_EQ(tree_listing(game), game_files);

  // The default folder's path deletes the record.
  EXPECT_EQ(answer("use_game_folder", {{"path", game.string()}})["isDefault"], true);
  EXPECT_FALSE(fs::exists(record_file()));
  EXPECT_TRUE(flags_clear());
}

TEST_F(GameFolderCommands, UseRefusesARelativeOrVanishedFolder) {
  EXPECT_EQ(message("use_game_folder", {{"path", "other-game"}}), "Pick a folder on one of your drives");
  const std::string gone = (home.home() / "gone").string();
  EXPECT_EQ(message("use_game_folder", {{"path", gone}}), gone + " isn't there any more");
  EXPECT_FALSE(fs::exists(record_file()));
  EXPECT_TRUE(flags_clear());
}

// A game folder that holds the launcher's own files, or lies inside them,
// would take the settings and the session along on the next move.
TEST_F(GameFolderCommands, NeitherCommandTakesAFolderThatHoldsOrLiesInTheLaunchersFiles) {
  const fs::path app_data = home.data_home() / "Hearthlode";
  const fs::path root = app_data / ".launcher";
  fs::create_directories(root / "games");
  const std::string refused = "The launcher keeps its own files in " + root.string() + ". Pick a folder apart from it.";
  // The current (default) folder lies inside some of them, which a move
  // names first.
  const std::string around_current = "Pick a folder outside the current game folder";
  const struct {
    const char* name;
    fs::path folder;
    std::string message, move_message;
  } cases[] = {
      {"the launcher root", root, refused, refused},
      {"a folder inside it", root / "games", refused, refused},
      {"the application-data folder", app_data, refused, around_current},
      {"the home folder", home.home(), refused, around_current},
      {"the whole system", "/", refused, around_current},
      {"a path holding U+0000", std::string("/tmp\0/x", 7), "Pick a folder on one of your drives",
       "Pick a folder on one of your drives"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message("use_game_folder", {{"path", c.folder.string()}}), c.message);
    EXPECT_EQ(message("move_game_folder", {{"to", c.folder.string()}}), c.move_message);
    EXPECT_TRUE(flags_clear());
    EXPECT_FALSE(fs::exists(record_file()));
  }
  EXPECT_EQ(message("move_game_folder", {{"to", (root / "new-games").string()}}), refused);
  EXPECT_EQ(tree_listing(game), game_files);

  // With the data folder outside the home folder, the home folder is still no game folder.
  const fs::path elsewhere = home.root() / "data";
  setenv("XDG_DATA_HOME", elsewhere.c_str(), 1);
  EXPECT_EQ(message("use_game_folder", {{"path", home.home().string()}}),
            "Pick a folder of its own for the game files, not " + home.home().string());

  // A folder recorded before these checks would carry the launcher's files away.
  setenv("XDG_DATA_HOME", home.data_home().c_str(), 1);
  write_file(record_file(), json{{"path", app_data.string()}}.dump());
  EXPECT_EQ(message("move_game_folder", {{"to", (home.home() / "new-place").string()}}), refused);
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_FALSE(fs::exists(home.home() / "new-place"));
}

TEST_F(GameFolderCommands, PickProposesTheFolderOrAFolderOfItsOwnInside) {
  auto dialogs = std::make_shared<test::FakeFileDialogs>();
  app.manage<desktop::FileDialogs>(dialogs);
  const fs::path empty = home.home() / "empty", games = home.home() / "games", documents = home.home() / "documents",
                 reused = home.home() / "reused";
  fs::create_directories(empty);
  fs::create_directories(games / "libraries");
  write_file(documents / "letter.txt", "dear");
  write_file(reused / "notes.txt", "mine");
  fs::create_directories(reused / "Hearthlode/versions");
  auto picked_folders = [&] {
    std::map<std::string, std::map<std::string, std::string>> listings;
    for (const auto& folder : {empty, games, documents, reused}) listings[folder.string()] = tree_listing(folder);
    return listings;
  };
  const auto before = picked_folders();
  const struct {
    const char* name;
    std::optional<fs::path> picked;
    json answer;
  } cases[] = {
      {"cancelled", std::nullopt, nullptr},
      {"an empty folder", empty, {{"path", empty.string()}, {"hasGame", false}}},
      {"a game folder", games, {{"path", games.string()}, {"hasGame", true}}},
      {"a folder of other things", documents, {{"path", (documents / "Hearthlode").string()}, {"hasGame", false}}},
      {"a folder whose own game folder is there", reused, {{"path", (reused / "Hearthlode").string()}, {"hasGame", true}}},
  };
  for (const auto& c : cases) {
    dialogs->answer_folder(c.picked);
    auto a = test::call_command(app, "pick_game_folder", json::object());
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(json::parse(*a), c.answer) << c.name;
  }
  EXPECT_EQ(picked_folders(), before) << "picking creates nothing";
  EXPECT_FALSE(fs::exists(record_file()));
  ASSERT_EQ(dialogs->folder_dialogs().size(), std::size(cases));
  EXPECT_EQ(dialogs->folder_dialogs()[0].title, "Where should the game files go?");
  EXPECT_EQ(dialogs->folder_dialogs()[0].start, game.parent_path());

  // A picker that ends without answering fails the command.
  dialogs->close_without_answer();
  auto closed = test::call_command(app, "pick_game_folder", json::object());
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "channel closed");
}

TEST_F(GameFolderCommands, OpenHandsTheGameFolderToTheFileManager) {
  const fs::path seen = home.root() / "seen";
  const fs::path opener = home.root() / "opener";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << seen.string() << ".tmp'\nmv '" << seen.string()
                        << ".tmp' '" << seen.string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  auto addresses = std::make_shared<Endpoints>();
  addresses->desktopOpener = opener.string();
  app.manage(addresses);

  EXPECT_EQ(answer("open_game_folder"), nullptr);
  ASSERT_TRUE(test::eventually([&] { return fs::exists(seen); }));
  EXPECT_EQ(test::read_file(seen), game.string());
}

// The desktop's xdg-open (a fake one first on PATH) decides the answer with
// its exit status, so the page can say that the folder did not open.
TEST_F(GameFolderCommands, OpenFailsWhenTheDesktopOpenerFails) {
  test::TempDir bin;
  test::PathFirst path(bin.path());
  const struct {
    int exit_code;
    json answer;  // null, or the message
  } cases[] = {
      {0, nullptr},
      {4, "Couldn't open " + game.string() + ": xdg-open exited with code 4"},
      {3, "Couldn't open " + game.string() + ": xdg-open exited with code 3"},
  };
  for (const auto& c : cases) {
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                     << "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                                     << "exit " << c.exit_code << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    auto a = test::call_command(app, "open_game_folder", json::object());
    EXPECT_EQ(a ? json::parse(*a) : json(a.error()), c.answer) << "exit " << c.exit_code;
  }
}


// Another launcher on the same game folder: a claim of its own and an open
// of its own of the lock file, which the system treats as it treats another
// process's.
struct SecondLauncher {
  SecondLauncher() { app.manage(use); }
  runtime::Runtime runtime{1};
  App app{runtime, std::make_shared<RecordingEventSink>()};
  std::shared_ptr<folder_use::GameFolderUse> use = std::make_shared<folder_use::GameFolderUse>();
};

// Two launchers move the game folder to one place at once. While the first
// one copies, the second must neither take that copy for one a killed move
// left nor clear any of it; the first one's copy then lands whole.
TEST_F(GameFolderCommands, TwoLaunchersMovingToOnePlaceAtOnceLoseNoFile) {
  for (int i = 0; i < 200; ++i) write_file(game / fmt::format("assets/objects/{:03}", i), std::string(100, 'a'));
  game_files = tree_listing(game);
  const fs::path target = home.home() / "elsewhere/mc";
  std::promise<void> halfway, resume;
  std::shared_future<void> go_on = resume.get_future().share();
  // File by file, making folders as it goes, so a copy that lost its first
  // half meanwhile would still end as done.
  MoveOps first = cross_device_ops(std::nullopt);
  first.copy = [&halfway, go_on](const fs::path& from, const fs::path& to, const platform::CopyProgress& progress) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(from))
      if (entry.is_symlink() || !entry.is_directory()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    fs::create_directory(to);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i == files.size() / 2) {
        halfway.set_value();
        go_on.wait();
      }
      const fs::path copy = to / files[i].lexically_relative(from);
      std::error_code ec;
      fs::create_directories(copy.parent_path(), ec);
      fs::copy(files[i], copy, fs::copy_options::copy_symlinks, ec);
      if (ec) return platform::CopyError(ec);
      progress(1);
    }
    return platform::CopyError();
  };
  Result<GameFolderInfo> first_answer = fail("no answer");
  std::thread first_launcher(
      [&] { first_answer = test::block_on(runtime, [&] { return move_game_folder_with(app, target.string(), first); }); });
  halfway.get_future().wait();
  const auto half = tree_listing(target);

  // The second one's own copy fails at once (a full disk, say).
  SecondLauncher second;
  MoveOps full_disk = cross_device_ops(std::nullopt);
  full_disk.copy = [](const fs::path&, const fs::path&, const platform::CopyProgress&) {
    return platform::CopyError(std::error_code(ENOSPC, std::generic_category()));
  };
  auto second_answer =
      test::block_on(second.runtime, [&] { return move_game_folder_with(second.app, target.string(), full_disk); });
  // Listed only while there: the first one's copy must go on either way.
  const auto while_first_copied = fs::exists(target) ? tree_listing(target) : std::map<std::string, std::string>{};
  resume.set_value();
  first_launcher.join();

  ASSERT_FALSE(second_answer);
  EXPECT_EQ(second_answer.error(), "Another Hearthlode is moving the game folder. Try again once it's done.");
  EXPECT_EQ(while_first_copied, half) << "the second launcher took files of the first one's copy";
  ASSERT_TRUE(first_answer) << first_answer.error();
  EXPECT_EQ(tree_listing(target), game_files);
  EXPECT_EQ(read_game_folder(), target);
  EXPECT_TRUE(flags_clear());
  EXPECT_FALSE(second.use->busy());
}

// A game another launcher runs from the folder keeps the folder where it
// is (games of two launchers may run side by side); a change another
// launcher makes keeps games and other changes out until it ends.
TEST_F(GameFolderCommands, AnotherLaunchersGameOrMoveHoldsTheGameFolder) {
  const fs::path target = home.home() / "elsewhere/mc";
  const fs::path other = home.home() / "other-game";
  fs::create_directories(other / "versions");
  const std::string game_runs = "Close Minecraft first: it's using the game folder.";
  SecondLauncher second;

  ASSERT_TRUE(second.use->claim_for_launch(game_folder_to_claim));
  EXPECT_EQ(message("move_game_folder", {{"to", target.string()}}), game_runs);
  EXPECT_EQ(message("use_game_folder", {{"path", other.string()}}), game_runs);
  EXPECT_TRUE(flags_clear());
  ASSERT_TRUE(use->claim_for_launch(game_folder_to_claim)) << "a game of this launcher besides";
  use->release_busy();
  second.use->release_busy();  // its game ended

  {
    auto changing = folder_use::FolderChangeClaim::take(*second.use, game_folder_to_claim, folder_use::Activity::move);
    ASSERT_TRUE(changing) << changing.error();
    auto launch = use->claim_for_launch(game_folder_to_claim);
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error(), "The game folder is being moved. Play again once it's done.");
    EXPECT_EQ(message("move_game_folder", {{"to", target.string()}}),
              "Another Hearthlode is moving the game folder. Try again once it's done.");
    EXPECT_TRUE(flags_clear());
  }
  EXPECT_EQ(tree_listing(game), game_files);
  EXPECT_FALSE(fs::exists(record_file()));
  EXPECT_EQ(answer("move_game_folder", {{"to", target.string()}})["path"], target.string());
  EXPECT_EQ(tree_listing(target), game_files);
}

// Whatever stands at the name of a copy's mark is the player's: the move is
// refused with a sentence naming it, and it stays as it was.
TEST_F(GameFolderCommands, SomethingAtTheNameOfTheCopysMarkIsNamedAndKept) {
  const fs::path beside = home.home() / "games";
  const fs::path target = beside / "mc";
  const fs::path mark = beside / ".mc.hearthlode-copy";
  const fs::path note = home.home() / "note.txt";
  write_file(note, "the player's note");
  const std::string big(6'400'000, 'p');
  struct Case {
    const char* what;
    std::function<void()> put;
  };
  const Case cases[] = {
      {"a big file of the player's", [&] { write_file(mark, big); }},
      {"a second name of the player's note", [&] { fs::create_hard_link(note, mark); }},
      {"a link to the player's note", [&] { fs::create_symlink(note, mark); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0); }},
      {"a folder", [&] { write_file(mark / "inside.txt", "kept"); }},
  };
  // Read without opening a pipe, which would wait for a writer.
  const auto what_is_there = [&]() -> std::string {
    switch (fs::symlink_status(mark).type()) {
      case fs::file_type::regular: return "file:" + test::read_file(mark);
      case fs::file_type::symlink: return "link:" + fs::read_symlink(mark).string();
      case fs::file_type::fifo: return "pipe";
      case fs::file_type::directory: return "folder:" + test::read_file(mark / "inside.txt");
      default: return "something else";
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(target);  // the empty folder the player picked
    c.put();
    const std::string before = what_is_there();

    auto a = test::block_on(runtime, [&] { return move_game_folder_with(app, target.string(), cross_device_ops(std::nullopt)); });
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), mark.string() + " is in the way: Hearthlode marks a copy of the game files under that name "
                                         "while it runs. Move or rename that file, then try again.");
    EXPECT_EQ(what_is_there(), before);
    EXPECT_EQ(test::read_file(note), "the player's note");
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(tree_listing(game), game_files);
    EXPECT_FALSE(fs::exists(record_file()));
    EXPECT_TRUE(flags_clear());
    fs::remove_all(beside);
  }
}

// A copy a killed move left, whose game files changed since, is no longer
// provably the launcher's alone: the refusal says what it is and how to go
// on, and going on that way works.
TEST_F(GameFolderCommands, AnUnfinishedCopyThatNoLongerMatchesIsNamedForWhatItIs) {
  const fs::path target = home.home() / "elsewhere/mc";
  // A move killed once its copy is whole, before it recorded the new place.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RecordingEventSink sink;
    MoveOps ops = cross_device_ops(std::nullopt);
    ops.copy = [](const fs::path& from, const fs::path& to, const platform::CopyProgress& progress) {
      (void)platform::copy_tree(from, to, progress);
      ::raise(SIGKILL);
      return platform::CopyError();
    };
    (void)move_game_files(game, target, sink, ops);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  write_file(game / "instances/survival/options.txt", "fov:110");  // the player played meanwhile
  game_files = tree_listing(game);
  game_files.erase(".hearthlode-move");  // the killed move's mark, which is its own to take

  EXPECT_EQ(message("move_game_folder", {{"to", target.string()}}), target.string() + kChangedCopy);
  EXPECT_FALSE(tree_listing(target).empty());
  EXPECT_TRUE(flags_clear());

  fs::remove_all(target);  // as the sentence says; the mark beside it may stay
  EXPECT_EQ(answer("move_game_folder", {{"to", target.string()}})["path"], target.string());
  EXPECT_EQ(tree_listing(target), game_files);
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(home.home() / "elsewhere")) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"mc"}) << "the mark the killed move left is gone";
}

// A move that fails takes back the folders it made on the way to the
// target, and only those: the folder that was there before stays.
TEST_F(GameFolderCommands, AFailedMoveRemovesTheFoldersItMadeAndNoOther) {
  const fs::path drive = home.home() / "drive";
  fs::create_directories(drive);
  const fs::path target = drive / "new/deeper/mc";
  MoveOps denied;
  denied.rename = [](const fs::path&, const fs::path&) { return commands_rename_refused(EACCES); };
  MoveOps full_disk = cross_device_ops(std::nullopt);
  full_disk.copy = [](const fs::path& from, const fs::path& to, const platform::CopyProgress& progress) {
    auto copied = platform::copy_tree(from, to, progress);
    return copied ? copied : platform::CopyError(std::error_code(ENOSPC, std::generic_category()));
  };
  struct Case {
    const char* what;
    MoveOps ops;
    bool unrecordable;  // the new place can't be recorded once the files are there
  };
  const Case cases[] = {
      {"the rename is refused", denied, false},
      {"the copy runs out of space", full_disk, false},
      {"a renamed folder can't be recorded", MoveOps{}, true},
      {"a copy can't be recorded", cross_device_ops(std::nullopt), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.unrecordable) fs::create_directories(record_file() / "blocker");
    auto a = test::block_on(runtime, [&] { return move_game_folder_with(app, target.string(), c.ops); });
    EXPECT_FALSE(a);
    EXPECT_FALSE(fs::exists(drive / "new"));
    EXPECT_TRUE(fs::is_directory(drive));
    EXPECT_EQ(tree_listing(game), game_files);
    EXPECT_TRUE(flags_clear());
    fs::remove_all(record_file());
  }
}

}  // namespace
}  // namespace launcher::folders
