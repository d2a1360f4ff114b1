#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace launcher::platform
