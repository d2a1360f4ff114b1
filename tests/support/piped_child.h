// A child process a test drives through its standard input: input and
// output are pipes of the test's, standard error is a pipe too or the
// test's own. The launcher's own children read nothing (see
// platform/child_process.h); only a test writes to one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

#include "core/result.h"
#include "platform/child_process.h"
#include "platform/unique_fd.h"

namespace launcher::test {

class PipedChild {
 public:
  enum class Errors { pipe, inherit };

  // Starts the program the ProcessSpec names (in a process group of its own, or a session
  // with own_session) with every signal at its default.
  static Result<PipedChild> start(const platform::ProcessSpec& spec, Errors errors);

  PipedChild(PipedChild&&) noexcept = default;
  PipedChild& operator=(PipedChild&&) noexcept = default;
  ~PipedChild() = default;  // closes the pipes; never kills or reaps

  pid_t pid() const { return pid_; }
  platform::UniqueFd& input() { return in_; }  // write end; reset it to end the child's input
  platform::UniqueFd& output() { return out_; }
  platform::UniqueFd& errors() { return err_; }  // none with Errors::inherit

  // SIGKILL to the child's process group.
  void kill();
  platform::ExitStatus wait();
  // None when the child still runs at the deadline.
  std::optional<platform::ExitStatus> wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  PipedChild() = default;
  pid_t pid_ = -1;
  platform::UniqueFd in_, out_, err_;
};

}  // namespace launcher::test
