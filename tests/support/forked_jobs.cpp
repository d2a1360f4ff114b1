/*
 * Runs callables in forked children and gets back only an exit status or one number sent through a
 * pipe. The player run hands its tree over first and then uses run_forked_at_once with a count of
 * one, so both share the same start gate and the same way of counting success.
 */
#include "support/forked_jobs.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace launcher::test {

int run_forked_at_once(int count, const std::function<bool(int index)>& job) {
  int start[2];
  if (::pipe(start) != 0) return 0;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t child = ::fork();
    // A failed fork ends the loop early; the children already made are still released and counted,
    // so the answer stays below count.
    if (child < 0) break;
    if (child == 0) {
      ::close(start[1]);
      char byte;
      // Every child waits here until the parent closes its end.
      while (::read(start[0], &byte, 1) > 0) {
      }
      ::_exit(job(i) ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  int succeeded = 0;
  for (pid_t child : children) {
    int status = 0;
    // A child ended by a signal has no exit status and does not count.
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++succeeded;
  }
  return succeeded;
}

bool run_forked_as_player(const std::filesystem::path& tree, const std::function<bool()>& job) {
  constexpr uid_t kPlayerWhenRoot = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    if (::lchown(tree.c_str(), kPlayerWhenRoot, kPlayerWhenRoot) != 0) return false;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec))
      if (::lchown(it->path().c_str(), kPlayerWhenRoot, kPlayerWhenRoot) != 0) return false;
    if (ec) return false;
  }
  return run_forked_at_once(1, [&](int) {
    // Groups go first and the user last, since a process that has given up root may no longer
    // change its groups.
    if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(kPlayerWhenRoot, kPlayerWhenRoot, kPlayerWhenRoot) != 0 ||
                 ::setresuid(kPlayerWhenRoot, kPlayerWhenRoot, kPlayerWhenRoot) != 0))
      return false;
    return job();
  }) == 1;
}

long peak_memory_growth_kib(const std::function<void()>& job) {
  int report[2];
  if (::pipe(report) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    struct rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    job();
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is a high-water mark, so a job that stays below the earlier peak shows 0; from
    // 20000 to 26000 gives 6000.
    const long growth = after.ru_maxrss - before.ru_maxrss;
    const bool sent = ::write(report[1], &growth, sizeof growth) == sizeof growth;
    ::_exit(sent ? 0 : 1);
  }
  ::close(report[1]);
  long growth = -1;
  // The parent's write end is closed by now, so a child that dies without reporting gives end of
  // file here, not an endless wait.
  if (child < 0 || ::read(report[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(report[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return growth;
}

}  // namespace launcher::test
