// A child process for tests that drive a program line by line: its stdin
// and stdout are pipes, stderr is the test's own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::test {

class ChildProcess {
 public:
  // Starts argv[0] (a path) with the test's environment plus extra_env
  // entries ("NAME=value"). Fails the test when it cannot start.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
  ~ChildProcess();  // kills the child when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool write_line(std::string_view line);
  // The next line without its line break; none at the end of the output or
  // when nothing whole arrives within the limit.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(10));
  void close_stdin();
  // The exit code; -1 when the child did not exit normally.
  int wait();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffered_;
};

}  // namespace launcher::test
