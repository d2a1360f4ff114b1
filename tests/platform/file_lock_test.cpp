#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "support/forked_jobs.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

// Root writes any file whatever its mode, so the player is another user
// when the tests run as root.
constexpr uid_t kPlayerWhenRoot = 65534;

// A lock file the player may not write: left behind by one run under sudo,
// or made read-only by hand. flock needs no write access, so it still
// locks; one the player may not even open fails with its path, which the
// player can then mend.
TEST(FileLock, ALockFileThePlayerMayNotWriteStillLocksOrIsNamed) {
  const bool root = ::geteuid() == 0;
  const uid_t player = root ? kPlayerWhenRoot : ::geteuid();
  struct Case {
    const char* shows;
    bool players_own;
    mode_t mode;
    bool locks;
  };
  const Case cases[] = {
      {"the player's own, read-only", true, 0400, true},
      {"another user's, readable by all", false, 0644, true},
      {"another user's, private to them", false, 0600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    if (!c.players_own && !root) continue;  // only root can give a file to another user
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const auto lock = dir / "packs.json.lock";
    std::ofstream(lock).put('\n');
    ASSERT_EQ(::chown(lock.c_str(), c.players_own ? player : 0, ::getegid()), 0);
    ASSERT_EQ(::chmod(lock.c_str(), c.mode), 0);

    const int as_expected = test::run_forked_at_once(1, [&](int) {
      if (root && ::setresuid(player, player, player) != 0) return false;
      auto held = FileLock::acquire(lock);
      if (!c.locks) {
        const std::string expected = "Couldn't lock " + lock.string() + ": Permission denied";
        if (!held && held.error() == expected) return true;
        std::fprintf(stderr, "answered: %s\n", held ? "locked" : held.error().c_str());
        return false;
      }
      if (!held) {
        std::fprintf(stderr, "answered: %s\n", held.error().c_str());
        return false;
      }
      // Held for real: another open of the file can't take it meanwhile.
      const int other = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      const bool excluded = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      if (!excluded) std::fprintf(stderr, "another holder took the lock\n");
      return excluded;
    });
    EXPECT_EQ(as_expected, 1);
  }
}

// A file the caller opened itself: the lock stays while the caller's
// descriptor is closed, and goes with the lock alone; one another open
// holds can't be taken, without waiting.
TEST(FileLock, AnOpenFilesLockOutlivesTheCallersDescriptor) {
  test::TempDir dir;
  const auto path = dir / "program.tmp";
  std::ofstream(path).put('\n');
  const auto taken_elsewhere = [&] {
    UniqueFd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return !other || ::flock(other.get(), LOCK_EX | LOCK_NB) != 0;
  };

  UniqueFd mine(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(mine);
  auto lock = FileLock::try_lock_open(mine.get());
  ASSERT_TRUE(lock);
  EXPECT_TRUE(taken_elsewhere());
  mine.close();
  EXPECT_TRUE(taken_elsewhere()) << "closing the writer's descriptor kept the lock";
  lock.reset();
  EXPECT_FALSE(taken_elsewhere());

  UniqueFd holder(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  UniqueFd looking(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(FileLock::try_lock_open(looking.get()));
  EXPECT_FALSE(FileLock::try_lock_open(-1)) << "no descriptor, no lock";
}

// The copy of the descriptor the lock keeps is closed on exec: a game
// started while an update is written holds neither the lock nor the file.
TEST(FileLock, AnOpenFilesLockIsNotHandedToAChild) {
  test::TempDir dir;
  const auto path = dir / "program.tmp";
  std::ofstream(path).put('\n');
  UniqueFd mine(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  auto lock = FileLock::try_lock_open(mine.get());
  ASSERT_TRUE(lock);
  int on_the_file = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) != path) continue;
    ++on_the_file;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_EQ(on_the_file, 2) << "the caller's and the lock's";
}


// Shared holders run side by side; an exclusive one runs alone. Each taker
// opens the file itself, as another process would.
TEST(FileLock, SharedHoldersExcludeOnlyAnExclusiveOne) {
  test::TempDir dir;
  const auto path = dir / "game-folder.lock";
  using S = FileLock::Sharing;
  struct Case {
    const char* shows;
    S held, asked;
    bool taken;
  };
  const Case cases[] = {
      {"shared beside shared", S::shared, S::shared, true},
      {"exclusive beside shared", S::shared, S::exclusive, false},
      {"shared beside exclusive", S::exclusive, S::shared, false},
      {"exclusive beside exclusive", S::exclusive, S::exclusive, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    auto held = FileLock::try_acquire(path, FileLock::WithoutLocks::fail, c.held);
    ASSERT_TRUE(held && *held);
    auto asked = FileLock::try_acquire(path, FileLock::WithoutLocks::fail, c.asked);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(asked->has_value(), c.taken);
    asked->reset();
    held->reset();
    auto alone = FileLock::try_acquire(path, FileLock::WithoutLocks::fail, S::exclusive);
    EXPECT_TRUE(alone && *alone) << "let go with the object";
  }
}

}  // namespace
}  // namespace launcher::platform
