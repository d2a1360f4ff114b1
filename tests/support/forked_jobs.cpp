#include "support/forked_jobs.h"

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
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++succeeded;
  }
  return succeeded;
}

}  // namespace launcher::test
