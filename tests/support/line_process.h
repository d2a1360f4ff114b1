// A child process driven line by line: its stdin and stdout are pipes,
// stderr is the test's own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/piped_child.h"

namespace launcher::test {

class LineProcess {
 public:
  // Starts program with args; fails the test when it cannot start.
  LineProcess(const std::filesystem::path& program, std::vector<std::string> args);
  ~LineProcess();  // kills the child when it still runs
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  pid_t pid() const { return child_ ? child_->pid() : -1; }
  bool write_line(std::string_view line);
  // The next line without its line break; none at the end of the output or
  // when nothing whole arrives within the limit.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Ends the input and answers the exit code; -1 when the child did not exit
  // normally.
  int wait();

 private:
  std::optional<PipedChild> child_;
  bool reaped_ = false;
  std::string buffered_;
};

}  // namespace launcher::test
