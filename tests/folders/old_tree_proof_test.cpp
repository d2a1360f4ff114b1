// What a move removes of the old game folder, and when: only the tree it
// copied, proven so, and only once the copy is on its drive. Each case is a
// way a player lost files to a removal that acted on trust: an old folder
// that could not be renamed away, a record the launcher never wrote, a
// folder another installation's game runs in, a power cut, a link, a drive
// that was away at the next start.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "folders/data_folder.h"
#include "folders/game_folder_commands.h"
#include "folders/game_folder_record.h"
#include "folders/move_game_files.h"
#include "folder_use/game_folder_use.h"
#include "platform/file_lock.h"
#include "platform/digest.h"
#include "platform/random.h"
#include "platform/temporary_name.h"
#include "platform/unique_fd.h"
#include "support/block_on.h"
#include "support/file_tree.h"
#include "support/forked_jobs.h"
#include "support/recording_event_sink.h"
#include "support/temp_home.h"

namespace launcher::folders {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::tree_listing;
using test::write_file;

Result<void> rename_refused(int e) { return fail(Error("refused", std::error_code(e, std::generic_category()))); }

// A copy, as across two drives, whatever the test's folders share.
MoveOps copying_ops() {
  MoveOps ops;
  ops.rename = [](const fs::path&, const fs::path&) { return rename_refused(EXDEV); };
  auto now = std::make_shared<Clock::time_point>();
  ops.clock = MoveClock{120ms, [now] { return *now += 10ms; }};
  return ops;
}

// The move command's steps after its checks, without the runtime (whose
// threads stay behind in a forked child): the answer it gives, "ok" when
// all went.
std::string move_steps(const fs::path& from, const fs::path& to, const MoveOps& ops) {
  RecordingEventSink sink;
  auto moved = move_game_files(from, to, sink, ops);
  if (!moved) return moved.error();
  if (auto recorded = record_new_place(*moved, [&] { return write_game_folder(to); }); !recorded)
    return recorded.error();
  auto finished = finish_move(std::move(*moved), from, ops);
  return finished ? "ok" : finished.error();
}

// What steps answer, run in a child process of their own; as a player whom
// file modes bind when as_player_of names the tree to give them.
std::string answered_in_child(const std::function<std::string()>& steps,
                              const std::optional<fs::path>& as_player_of = std::nullopt) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const auto job = [&] {
    // Nothing of the test may end the child but its own _exit: a throw
    // caught by the test framework there would tear down the parent's
    // runtime, whose threads the child does not have.
    std::string said;
    try {
      said = steps();
    } catch (const std::exception& e) {
      said = std::string("threw: ") + e.what();
    }
    return ::write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
  };
  const bool ran = as_player_of ? test::run_forked_as_player(*as_player_of, job)
                                : test::run_forked_at_once(1, [&](int) { return job(); }) == 1;
  ::close(out[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  return ran ? said : "the child failed: " + said;
}

// The child's own view of the mounts, so that what it mounts ends with it;
// false where this process may not have one.
bool private_mounts() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A move's steps in a child killed once the new place is recorded, before
// the old tree goes.
bool killed_once_recorded(const fs::path& from, const fs::path& to) {
  const pid_t child = ::fork();
  if (child == 0) {
    RecordingEventSink sink;
    auto moved = move_game_files(from, to, sink, copying_ops());
    if (moved && record_new_place(*moved, [&] { return write_game_folder(to); })) ::raise(SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

// A move's steps in a child killed midway through its copy.
bool killed_mid_copy(const fs::path& from, const fs::path& to) {
  const pid_t child = ::fork();
  if (child == 0) {
    RecordingEventSink sink;
    MoveOps ops = copying_ops();
    ops.copy = [](const fs::path& source, const fs::path& target, const platform::CopyProgress&) {
      int copied = 0;
      return platform::copy_tree(source, target, [&](std::uint64_t) {
        if (++copied == 3) ::raise(SIGKILL);
      });
    };
    (void)move_game_files(from, to, sink, ops);
    ::_exit(0);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

std::map<std::string, std::string> without_mark(std::map<std::string, std::string> listing) {
  listing.erase(".hearthlode-move");
  return listing;
}

class OldTreeProof : public ::testing::Test {
 protected:
  void SetUp() override {
    app.manage(use);
    write_file(game / "versions/1.20.1/1.20.1.json", "{\"id\":\"1.20.1\"}");
    write_file(game / "saves/World/level.dat", "the player's world");
    for (int i = 0; i < 8; ++i) write_file(game / fmt::format("saves/World/region/r.{}.mca", i), std::string(5000 + i, 'r'));
    fs::create_symlink("../versions", game / "saves/versions-link");
    game_files = tree_listing(game);
    ASSERT_TRUE(launcher_data_root());
  }
  std::vector<std::string> records() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(moves, ec)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempHome home;
  fs::path game = home.data_home() / "Hearthlode/minecraft";
  fs::path moves = home.data_home() / "Hearthlode/.launcher/moves";
  std::map<std::string, std::string> game_files;
  runtime::Runtime runtime{2};
  App app{runtime, std::make_shared<RecordingEventSink>()};
  std::shared_ptr<folder_use::GameFolderUse> use = std::make_shared<folder_use::GameFolderUse>();
};

// An old folder the move can't rename away (it is a drive's own mount
// point, or lies in a folder the player may not write) stays whole, as the
// player had it: nothing is removed where a record names it. The answer
// names it once, the move's record ends, and no later start touches it.
TEST_F(OldTreeProof, AnOldFolderThatCannotBeRenamedAwayStaysWholeAndIsNamedOnce) {
  const fs::path target = home.home() / "elsewhere/mc";
  const fs::path around = game.parent_path();
  struct Case {
    const char* what;
    bool as_player;
    std::function<bool()> fence;  // run in the child before the steps; false: can't here
  };
  const Case cases[] = {
      {"in a folder the player may not write", true, [] { return true; }},
      {"a drive's own mount point", false,
       [&] { return private_mounts() && ::mount(game.c_str(), game.c_str(), nullptr, MS_BIND, nullptr) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_player) fs::permissions(around, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string answer = answered_in_child(
        [&] { return c.fence() ? move_steps(game, target, copying_ops()) : std::string("skip"); },
        c.as_player ? std::optional<fs::path>(home.root()) : std::nullopt);
    fs::permissions(around, fs::perms::owner_all, fs::perm_options::add);
    if (answer == "skip") GTEST_SKIP() << "no mount point can be made here (needs root or a user namespace)";
    EXPECT_EQ(answer, fmt::format("The game files are in {} now, but Hearthlode couldn't remove all of the old "
                                  "folder: what is left of it is in {}. Delete it once you don't need it.",
                                  target.string(), game.string()));
    EXPECT_EQ(tree_listing(game), game_files) << "the old folder is whole, and carries no mark of the move";
    EXPECT_EQ(tree_listing(target), game_files);
    EXPECT_EQ(read_game_folder(), target);
    EXPECT_EQ(records(), std::vector<std::string>{}) << "the move's record ends with its answer";

    finish_left_moves(target);
    EXPECT_EQ(tree_listing(game), game_files) << "a later start leaves it";
    ASSERT_TRUE(write_game_folder(std::nullopt));
    fs::remove_all(target.parent_path());
  }
}

// Records the launcher never wrote (a data folder restored from a backup,
// copied from another account, planted) name folders of the player's, at
// every stage: no start and no move removes anything of them, since none
// of those folders carries the mark of the move on record, and no mark
// beside a target holds its id.
TEST_F(OldTreeProof, ARecordTheLauncherDidNotWriteMakesNothingGo) {
  const fs::path documents = home.home() / "Documents";
  write_file(documents / "thesis.odt", "chapter one");
  write_file(home.home() / "notes.txt", "the player's notes");
  const fs::path backup = home.home() / "backup";
  fs::copy(game, backup, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string documents_hidden = platform::temporary_name("Documents");
  write_file(home.home() / documents_hidden / "kept.txt", "the player's");
  // A folder holding the game's files as a copy leaves them: names, sizes, times.
  const fs::path copied = home.home() / "copied";
  fs::copy(game, copied, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  struct Case {
    const char* what;
    fs::path from, to;
    std::string hidden;
    const char* stage;
  };
  const Case cases[] = {
      {"Documents as an old tree", documents, copied, platform::temporary_name("Documents"), "recorded"},
      {"the home folder as an old tree", home.home(), copied, platform::temporary_name("home"), "recorded"},
      {"a backup of the game folder as an old tree", backup, copied, platform::temporary_name("backup"), "recorded"},
      {"a folder at the temporary name on record", documents, copied, documents_hidden, "recorded"},
      {"a half-written record naming Documents", documents, game, platform::temporary_name("Documents"), "recording"},
      {"a copy of the game files as a target", game, copied, platform::temporary_name("minecraft"), "copying"},
  };
  const auto everything = [&] {
    std::map<std::string, std::map<std::string, std::string>> all;
    for (const fs::path& folder : {documents, backup, copied, home.home() / documents_hidden})
      all[folder.string()] = tree_listing(folder);
    all["notes"] = {{"notes.txt", test::read_file(home.home() / "notes.txt")}};
    return all;
  };
  const auto before = everything();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(moves);
    const std::string id = platform::hex_lower(platform::random_bytes(16));
    write_file(moves / (id + ".json"), nlohmann::json{{"from", c.from.string()},
                                                      {"to", c.to.string()},
                                                      {"hidden", c.hidden},
                                                      {"stage", c.stage}}
                                           .dump());
    finish_left_moves(game);
    EXPECT_EQ(everything(), before);
    auto moved = test::block_on(runtime, [&] {
      return move_game_folder_with(app, (home.home() / "games/mc").string(), copying_ops());
    });
    EXPECT_TRUE(moved) << moved.error();
    EXPECT_EQ(tree_listing(home.home() / "games/mc"), game_files);
    auto back = test::block_on(runtime, [&] { return move_game_folder_with(app, game.string(), copying_ops()); });
    EXPECT_TRUE(back) << back.error();
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(tree_listing(game), game_files);
    fs::remove_all(moves);
  }
}

// Another installation (its own data folder, the same game folder) runs a
// game from the old folder of a move killed once its new place was
// recorded: the next start leaves the folder, and the record, while the
// game holds it, and takes the old tree once it ended.
TEST_F(OldTreeProof, AKilledMovesOldFolderStaysWhileAnotherInstallationsGameRunsInIt) {
  const fs::path target = home.home() / "elsewhere/mc";
  ASSERT_TRUE(killed_once_recorded(game, target));
  ASSERT_EQ(read_game_folder(), target);
  folder_use::GameFolderUse other_installation;
  ASSERT_TRUE(other_installation.claim_for_launch([&] { return std::optional<fs::path>(game); }));

  finish_left_moves(target);
  EXPECT_EQ(without_mark(tree_listing(game)), game_files) << "removed while another installation's game runs in it";
  EXPECT_EQ(records().size(), 2u) << "the record (and its lock) stay while the folder is held";

  other_installation.release_busy();
  finish_left_moves(target);
  EXPECT_FALSE(fs::exists(game));
  EXPECT_EQ(records(), std::vector<std::string>{});
  EXPECT_EQ(tree_listing(target), game_files);
}

// A game folder the player picked through a link moves as the folder the
// link names, on one drive and across drives: the files go, the old tree
// with them, and the record names the new place. The link is the
// player's, and stays.
TEST_F(OldTreeProof, AGameFolderPickedThroughALinkMovesTheFolderTheLinkNames) {
  const fs::path real = home.home() / "real-games";
  const fs::path link = home.home() / "linked";
  const fs::path target = home.home() / "elsewhere/mc";
  const struct {
    const char* what;
    MoveOps ops;
  } cases[] = {{"on one drive", MoveOps{}}, {"across drives", copying_ops()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::rename(game, real);
    fs::create_directory_symlink(real, link);
    ASSERT_TRUE(write_game_folder(link));

    auto moved = test::block_on(runtime, [&] { return move_game_folder_with(app, target.string(), c.ops); });
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(read_game_folder(), target);
    EXPECT_FALSE(fs::is_symlink(target)) << "the link moved, not the game files";
    EXPECT_EQ(tree_listing(target), game_files);
    EXPECT_FALSE(fs::exists(fs::symlink_status(real))) << "the old tree stays, unrecorded";
    EXPECT_TRUE(fs::is_symlink(link));

    fs::remove(link);
    fs::rename(target, game);
    ASSERT_TRUE(write_game_folder(std::nullopt));
  }
}

// A record whose folder's drive is away at a start (the target's, or the
// old folder's) is kept until the drive is back, and then finished: what
// the move left does not stay for good, nor block a later move there.
TEST_F(OldTreeProof, ARecordWhoseDriveIsAwayIsKeptUntilItIsBack) {
  const fs::path drive = home.home() / "drive";
  const fs::path away = home.home() / "drive-away";
  struct Case {
    const char* what;
    bool old_folder_on_drive;  // else the target is
    std::map<std::string, std::string> drive_at_last;
  };
  const Case cases[] = {{"a copy cut short on the target's drive", false, {{"games", "dir"}}},
                        {"the old folder on its drive, once the new place is recorded", true, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path from = game, to = drive / "games/mc", now = game;
    if (c.old_folder_on_drive) {
      from = drive / "minecraft";
      to = home.home() / "elsewhere/mc";
      fs::create_directories(drive);
      fs::rename(game, from);
      ASSERT_TRUE(write_game_folder(from));
      ASSERT_TRUE(killed_once_recorded(from, to));
      now = to;
    } else {
      ASSERT_TRUE(killed_mid_copy(from, to));
    }
    const auto left = tree_listing(drive);

    fs::rename(drive, away);
    finish_left_moves(now);
    EXPECT_EQ(records().size(), 2u) << "the record goes while its drive is away";
    fs::rename(away, drive);
    EXPECT_EQ(tree_listing(drive), left);

    finish_left_moves(now);
    EXPECT_EQ(records(), std::vector<std::string>{});
    EXPECT_EQ(tree_listing(drive), c.drive_at_last) << "what the move left stays for good";
    EXPECT_EQ(without_mark(tree_listing(now)), game_files);

    fs::remove_all(drive);
    fs::rename(now, game);
    ASSERT_TRUE(write_game_folder(std::nullopt));
  }
}

// A kill while a move's record is written leaves the writer's temporary
// file, or a lock file without its record: a start sweeps those, and
// nothing else beside the records, and nothing a running move holds.
TEST_F(OldTreeProof, WhatAKilledRecordWriteLeftIsSwept) {
  fs::create_directories(moves);
  const auto id = [] { return platform::hex_lower(platform::random_bytes(16)); };
  const std::string killed = id(), running = id();
  const std::string killed_temporary = platform::temporary_name(killed + ".json");
  const std::string running_temporary = platform::temporary_name(running + ".json");
  const std::string others[] = {platform::temporary_name("notes.json"), "readme.lock", "0123.lock",
                                platform::temporary_name(killed + ".json.bak")};
  for (const auto& name : {killed + ".lock", killed_temporary, running + ".lock", running_temporary})
    write_file(moves / name, "{");
  for (const auto& name : others) write_file(moves / name, "the player's");
  auto held = platform::FileLock::try_acquire(moves / (running + ".lock"));
  ASSERT_TRUE(held && *held);

  finish_left_moves(game);
  std::vector<std::string> stay = {running + ".lock", running_temporary};
  stay.insert(stay.end(), std::begin(others), std::end(others));
  std::sort(stay.begin(), stay.end());
  EXPECT_EQ(records(), stay);
}

// The copy is on its drive before the new place is recorded and before the
// old tree goes: a power cut right after the move answered leaves the
// world whole in the new place. The cut is an ext4 drive's shutdown without
// flushing its journal, the drive a file mounted in a child of its own.
TEST_F(OldTreeProof, APowerCutRightAfterTheMoveLeavesTheCopyWhole) {
  test::TempDir drive_folder;
  const fs::path image = drive_folder / "drive.img", mounted = drive_folder / "mnt";
  fs::create_directories(mounted);
  const std::string answer = answered_in_child([&]() -> std::string {
    const std::string mount = fmt::format("mount -o loop '{}' '{}' 2>/dev/null", image.string(), mounted.string());
    if (!private_mounts()) return "skip";
    std::ofstream(image).close();
    if (::truncate(image.c_str(), 64 << 20) != 0 ||
        std::system(fmt::format("mkfs.ext4 -q -F '{}' >/dev/null 2>&1", image.string()).c_str()) != 0 ||
        std::system(mount.c_str()) != 0)
      return "skip";
    const std::string moved = move_steps(game, mounted / "mc", MoveOps{});
    if (moved != "ok") return moved;
    // EXT4_IOC_SHUTDOWN with EXT4_GOING_FLAGS_NOLOGFLUSH: the drive stops
    // as a power cut stops it.
    constexpr unsigned long kShutdown = _IOR('X', 125, std::uint32_t);
    std::uint32_t no_log_flush = 2;
    platform::UniqueFd drive(::open(mounted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!drive || ::ioctl(drive.get(), kShutdown, &no_log_flush) != 0) return "no shutdown";
    drive = platform::UniqueFd();
    if (::umount(mounted.c_str()) != 0 || std::system(mount.c_str()) != 0) return "no remount";
    const auto listing = tree_listing(mounted / "mc");
    ::umount(mounted.c_str());
    return listing == game_files ? "whole" : fmt::format("{} of {} entries as they were", [&] {
      return std::count_if(listing.begin(), listing.end(), [&](const auto& entry) {
        return game_files.contains(entry.first) && game_files.at(entry.first) == entry.second;
      });
    }(), game_files.size());
  });
  if (answer == "skip") GTEST_SKIP() << "no ext4 drive can be mounted here (needs root, mkfs.ext4, a loop device)";
  EXPECT_EQ(answer, "whole");
  EXPECT_FALSE(fs::exists(game)) << "the old tree went";
}

// A drive that can't flush the copy fails the move before anything counts
// on the copy: the old folder and the record stay, and nothing copied is
// left.
TEST_F(OldTreeProof, ACopyItsDriveCannotFlushFailsTheMoveAndLeavesTheOldFolder) {
  const fs::path target = home.home() / "elsewhere/mc";
  MoveOps ops = copying_ops();
  ops.sync = [](const fs::path&) { return std::error_code(EIO, std::generic_category()); };
  auto moved = test::block_on(runtime, [&] { return move_game_folder_with(app, target.string(), ops); });
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "Couldn't move the game files to " + target.string() + ": Input/output error");
  EXPECT_EQ(tree_listing(game), game_files);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(read_game_folder());
  EXPECT_EQ(records(), std::vector<std::string>{});
}

}  // namespace
}  // namespace launcher::folders
