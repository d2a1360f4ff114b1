#include "folders/move_game_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/utf8.h"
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

// The old tree's mark, copied with it: the move's id.
constexpr std::uint64_t kMoveMarkBytes = 32;

std::error_code errno_code(int e) { return {e, std::generic_category()}; }

// A rename the system refuses with e.
Result<void> rename_refused_with(int e) { return fail(Error("refused", errno_code(e))); }

// How a move went, or none when it failed (the test fails then too).
std::optional<MovedBy> moved_by(const Result<MovedFiles>& moved) {
  if (!moved) {
    ADD_FAILURE() << moved.error();
    return std::nullopt;
  }
  return moved->by;
}

// A clock that moves 10 ms on each reading, so a copy of many files spans
// many throttle intervals without taking any real time.
MoveClock stepping_clock() {
  auto now = std::make_shared<Clock::time_point>();
  return MoveClock{120ms, [now] { return *now += 10ms; }};
}

// The marks of copies beside the target, as they lie on disk: whoever made
// them, a file with the mark's ending is one.
std::vector<std::string> copy_marks_beside(const fs::path& target) {
  std::vector<std::string> marks;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec))
    if (entry.path().filename().string().ends_with(".hearthlode-copy")) marks.push_back(entry.path().filename().string());
  return marks;
}

MoveOps across_devices() {
  MoveOps ops;
  ops.rename = [](const fs::path&, const fs::path&) { return rename_refused_with(EXDEV); };
  ops.clock = stepping_clock();
  return ops;
}

class MoveGameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 100; ++i) write_file(old_folder / fmt::format("assets/{:02}/{}.bin", i % 7, i), std::string(i, 'a'));
    fs::create_symlink("assets", old_folder / "assets-link");
    before = tree_listing(old_folder);
  }
  std::vector<RecordingEventSink::Event> moving_events() const { return sink.named("folder:moving"); }

  test::TempHome home;  // the moves on record go to its launcher root
  test::TempDir dir;
  fs::path old_folder = dir / "minecraft";
  std::map<std::string, std::string> before;
  RecordingEventSink sink;
};

TEST_F(MoveGameFiles, OnOneFileSystemRenamesWithoutEvents) {
  fs::path target = dir / "new/place/mc";
  EXPECT_EQ(moved_by(move_game_files(old_folder, target, sink)), MovedBy::rename);
  EXPECT_EQ(tree_listing(target), before);
  EXPECT_FALSE(fs::exists(old_folder));
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(MoveGameFiles, ReplacesAnEmptyTargetFolder) {
  fs::create_directories(dir / "picked");
  EXPECT_EQ(moved_by(move_game_files(old_folder, dir / "picked", sink)), MovedBy::rename);
  EXPECT_EQ(tree_listing(dir / "picked"), before);
}

// Checks a copy's events: paced by the throttle, growing, ending complete.
void expect_paced_events(const std::vector<RecordingEventSink::Event>& events, std::uint64_t total) {
  ASSERT_GE(events.size(), 2u);
  EXPECT_LT(events.size(), 100u / 12 + 3) << "at most one event per 120 ms of a clock moving 10 ms per file";
  std::uint64_t last = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e.payload["total"], total);
    EXPECT_GE(e.payload["done"].get<std::uint64_t>(), last);
    last = e.payload["done"].get<std::uint64_t>();
  }
  EXPECT_EQ(events.back().payload["done"], total);
}

TEST_F(MoveGameFiles, ToAnotherFileSystemCopiesWithPacedProgress) {
  auto other = test::other_file_system_folder();
  if (!other) GTEST_SKIP() << "this machine has no second file system";
  test::TempDir far(*other);
  MoveOps ops;
  ops.clock = stepping_clock();
  fs::path target = far / "games/mc";

  EXPECT_EQ(moved_by(move_game_files(old_folder, target, sink, ops)), MovedBy::copy);
  EXPECT_EQ(tree_listing(target), before);
  auto old_tree = tree_listing(old_folder);
  EXPECT_EQ(old_tree.erase(".hearthlode-move"), 1u) << "the old tree carries the move's mark until it goes";
  EXPECT_EQ(old_tree, before) << "the old tree goes only once the new place is recorded";
  expect_paced_events(moving_events(), 99 * 100 / 2 + kMoveMarkBytes);
}

TEST_F(MoveGameFiles, WhenRenameCrossesDevicesCopiesWithPacedProgress) {
  fs::path target = dir / "mc-copy";
  EXPECT_EQ(moved_by(move_game_files(old_folder, target, sink, across_devices())), MovedBy::copy);
  EXPECT_EQ(tree_listing(target), before);
  expect_paced_events(moving_events(), 99 * 100 / 2 + kMoveMarkBytes);
}

TEST_F(MoveGameFiles, AFullDiskLeavesNoPartialCopyAndTheOldTreeWhole) {
  MoveOps ops = across_devices();
  ops.copy = [](const fs::path& from, const fs::path& to, const platform::CopyProgress& progress) {
    // Half the files land before the disk fills up.
    int copied = 0;
    fs::create_directory(to);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
      if (!entry.is_regular_file()) continue;
      if (++copied > 50) return errno_code(ENOSPC);
      fs::path dest = to / entry.path().lexically_relative(from);
      fs::create_directories(dest.parent_path());
      fs::copy_file(entry.path(), dest);
      progress(entry.file_size());
    }
    return std::error_code{};
  };
  fs::path target = dir / "full/mc";

  auto moved = move_game_files(old_folder, target, sink, ops);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "There isn't enough space for the game files in " + target.string());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(tree_listing(old_folder), before);
}

TEST_F(MoveGameFiles, NamesTheFolderOfTheStepThatFailed) {
  write_file(dir / "blocker", "a file where a folder must go");
  auto parent_failed = move_game_files(old_folder, dir / "blocker/inner/mc", sink);
  EXPECT_EQ(parent_failed.error(),
            "Couldn't move the game files to " + (dir / "blocker/inner").string() + ": Not a directory");

  MoveOps denied;
  denied.rename = [](const fs::path&, const fs::path&) { return rename_refused_with(EACCES); };
  auto rename_failed = move_game_files(old_folder, dir / "mc2", sink, denied);
  EXPECT_EQ(rename_failed.error(), "Hearthlode isn't allowed to write to " + (dir / "mc2").string());
  EXPECT_EQ(tree_listing(old_folder), before);
  EXPECT_TRUE(sink.events().empty());
}

// A game file the player may not read stops the copy; the message names that
// file, since the place they picked is not at fault.
TEST_F(MoveGameFiles, AGameFileThatCannotBeReadIsNamed) {
  const fs::path unreadable = old_folder / "assets/03/10.bin";
  const fs::path target = dir / "mc-copy";
  const bool as_expected = test::run_forked_as_player(dir.path(), [&] {
    // The player's own launcher root, where the move is put on record.
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::chmod(unreadable.c_str(), 0);
    RecordingEventSink events;
    auto moved = move_game_files(old_folder, target, events, across_devices());
    const std::string expected = "Hearthlode isn't allowed to read " + unreadable.string();
    if (!moved && moved.error() == expected) return true;
    std::fprintf(stderr, "answered: %s\n", moved ? "moved" : moved.error().c_str());
    return false;
  });
  EXPECT_TRUE(as_expected);
  ::chmod(unreadable.c_str(), 0644);
  EXPECT_EQ(tree_listing(old_folder), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_EQ(copy_marks_beside(target), std::vector<std::string>{});
}

// A failed copy takes back what it wrote and nothing else: a file someone
// put into the new place meanwhile stays, and so does its folder.
TEST_F(MoveGameFiles, AFailedCopyRemovesOnlyWhatItCopied) {
  const fs::path target = dir / "shared/mc";
  MoveOps ops = across_devices();
  ops.copy = [&](const fs::path& from, const fs::path& to, const platform::CopyProgress& progress) {
    auto copied = platform::copy_tree(from, to, progress);
    write_file(to / "assets/thesis.odt", "someone else's");
    return copied ? copied : platform::CopyError(errno_code(ENOSPC));
  };
  EXPECT_FALSE(move_game_files(old_folder, target, sink, ops));
  EXPECT_EQ(tree_listing(target), (std::map<std::string, std::string>{{"assets", "dir"},
                                                                      {"assets/thesis.odt", "file:someone else's"}}));
  EXPECT_EQ(tree_listing(old_folder), before);
  EXPECT_EQ(copy_marks_beside(target), std::vector<std::string>{});
}

// Makes the system refuse every symbolic link this process makes, as a
// drive whose file system has none does; false where it can't.
bool refuse_links() {
  std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (const long call : {
#ifdef __NR_symlink
           static_cast<long>(__NR_symlink),
#endif
           static_cast<long>(__NR_symlinkat)}) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A drive that refuses the game files' links is named for that, with the
// link it refused, not as a folder Hearthlode may not write to.
TEST_F(MoveGameFiles, ALinkTheTargetDriveRefusesIsNamed) {
  const fs::path target = dir / "no-links/mc";
  fs::create_directories(target.parent_path());
  const std::string expected = "The drive of " + target.string() +
                               " doesn't take symbolic links, and the game files hold one: " +
                               (target / "assets-link").string();
  std::string answered;
  const auto pipe_text = [&](const std::function<std::string()>& job) {
    int ends[2];
    if (::pipe(ends) != 0) return std::string("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ends[0]);
      const std::string text = job();
      (void)!::write(ends[1], text.data(), text.size());
      _exit(0);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    return text;
  };
  answered = pipe_text([&]() -> std::string {
    if (!refuse_links()) return "skip";
    RecordingEventSink events;
    auto moved = move_game_files(old_folder, target, events, across_devices());
    return moved ? "moved" : moved.error();
  });
  if (answered == "skip") GTEST_SKIP() << "no way to refuse links here";
  EXPECT_EQ(answered, expected);
  EXPECT_EQ(tree_listing(old_folder), before);
  EXPECT_FALSE(fs::exists(target));
}

// The copy's mark adds its own bytes to the folder's name: every legal name
// must still leave room for it, and two long names must not share a mark.
TEST_F(MoveGameFiles, ACopyToAFolderOfAnyLegalNameLengthIsMarkedWhileItRuns) {
  struct Case {
    const char* what;
    std::string name;
  };
  const std::string long_prefix(230, 'g');
  const Case cases[] = {
      {"the longest name the plain mark fits", std::string(238, 'a')},
      {"one byte longer", std::string(239, 'b')},
      {"the longest legal name", std::string(255, 'c')},
      {"two-byte characters cut at a character", [] {
         std::string s;
         for (int i = 0; i < 127; ++i) s += "\u00e9";
         return s;
       }()},
      {"a long name sharing its start with another", long_prefix + std::string(25, 'd')},
  };
  const fs::path sibling = dir / (long_prefix + std::string(25, 'e'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / c.name;
    fs::create_directory(target);
    MoveOps ops = across_devices();
    bool marked = false, sibling_marked = true;
    std::vector<std::string> marks;
    ops.copy = [&](const fs::path& from, const fs::path& to, const platform::CopyProgress& progress) {
      // Held while the copy runs, and told apart from a long name's neighbour.
      marked = copy_running(to);
      sibling_marked = copy_running(sibling);
      for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with(".")) marks.push_back(entry.path().filename().string());
      return platform::copy_tree(from, to, progress);
    };
    auto moved = move_game_files(old_folder, target, sink, ops);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_TRUE(marked);
    EXPECT_FALSE(sibling_marked);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_TRUE(marks[0].ends_with(".hearthlode-copy")) << marks[0];
    EXPECT_EQ(utf8_lossy(marks[0]), marks[0]) << "no character cut in two";
    if (c.name.size() <= 238) {
      EXPECT_EQ(marks[0], "." + c.name + ".hearthlode-copy") << "as earlier versions named it";
    }
    EXPECT_EQ(tree_listing(target), before);
    moved->mark.reset();
    EXPECT_EQ(copy_marks_beside(target), std::vector<std::string>{});
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"minecraft", c.name})) << "the mark goes with the answer's";
    fs::remove_all(target);
  }
}

// The folder the player picked is theirs: a move that fails, whichever step
// failed, leaves it where and as it was.
TEST_F(MoveGameFiles, AFailedMoveLeavesThePickedFolderAsItWas) {
  struct Case {
    const char* what;
    MoveOps ops;
  };
  MoveOps denied;
  denied.rename = [](const fs::path&, const fs::path&) { return rename_refused_with(EACCES); };
  MoveOps disk_full = across_devices();
  disk_full.copy = [](const fs::path& from, const fs::path& to, const platform::CopyProgress& progress) {
    auto copied = platform::copy_tree(from, to, progress);
    return copied ? copied : errno_code(ENOSPC);
  };
  const Case cases[] = {{"the rename is refused", denied}, {"the copy runs out of space", disk_full}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path picked = dir / "picked";
    fs::create_directory(picked);
    fs::permissions(picked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(move_game_files(old_folder, picked, sink, c.ops));
    ASSERT_TRUE(fs::is_directory(picked));
    EXPECT_TRUE(fs::is_empty(picked));
    EXPECT_EQ(fs::status(picked).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(copy_marks_beside(picked), std::vector<std::string>{});
    EXPECT_EQ(tree_listing(old_folder), before);
    fs::remove(picked);
  }
}


// A second move of the game folder to the same place while the first one
// copies (one no claim keeps apart: a launcher keeping its files elsewhere):
// the running copy's mark is held, so the second takes none of it.
TEST_F(MoveGameFiles, ACopyStillRunningIsNeverTakenForOneCutShort) {
  const fs::path target = dir / "mc-copy";
  MoveOps ops = across_devices();
  std::optional<Result<MovedFiles>> second;
  std::map<std::string, std::string> half_before, half_after;
  ops.copy = [&](const fs::path& from, const fs::path& to, const platform::CopyProgress& progress) {
    int copied = 0;
    return platform::copy_tree(from, to, [&](std::uint64_t bytes) {
      progress(bytes);
      if (++copied != 50) return;
      half_before = tree_listing(to);
      RecordingEventSink other;
      second.emplace(move_game_files(old_folder, to, other, across_devices()));
      half_after = tree_listing(to);
    });
  };
  auto first = move_game_files(old_folder, target, sink, ops);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second);
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error(), "The game files are being copied to " + target.string() + " right now. Pick another folder.");
  EXPECT_EQ(half_after, half_before);
  EXPECT_EQ(tree_listing(target), before);
  EXPECT_TRUE(copy_running(target)) << "the mark stays until the first move is recorded";
}

}  // namespace
}  // namespace launcher::folders
