// Child processes started from an argument list (never through a shell).
//
// A child runs in a process group of its own, so a time limit or a stop ends
// it together with whatever it started. Standard input reads from /dev/null.
// Nothing here reaps a child behind the caller's back: whoever starts one
// waits for it (wait, wait_until, or runtime/child_exit.h without a thread).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/unique_fd.h"

namespace launcher::platform {

struct ProcessSpec {
  std::filesystem::path program;   // run as given, unless search_path
  std::vector<std::string> args;   // the arguments after the program's name
  std::optional<std::filesystem::path> working_folder;
  bool search_path = false;        // look a bare program name up on PATH
  // A session of its own instead of only a process group: the child then
  // outlives this program and the terminal it may have been started from.
  bool own_session = false;
  // Set in the child's environment over what it inherits from this process.
  std::vector<std::pair<std::string, std::string>> environment;
  // Inherits nothing: the child's environment is `environment` alone, as a
  // fresh start from the desktop would not have this process's.
  bool clean_environment = false;
  // Descriptors of this process's that the child gets as its descriptors 3,
  // 4, ... in this order and keeps for as long as it runs (locks that must
  // hold until the child ends, even when this process ends first), at most
  // kMaxHandedDescriptors. Nothing else beyond the standard three is handed
  // over.
  std::vector<int> handed_descriptors;
};

inline constexpr std::size_t kMaxHandedDescriptors = 4;

enum class Stdio { null, pipe, inherit };

struct ExitStatus {
  std::optional<int> code;    // exit code when the child exited
  std::optional<int> signal;  // signal number when a signal ended it
};

class ChildProcess {
 public:
  // Starts the program. A program that cannot be run gives the system's
  // description of the error.
  static Result<ChildProcess> start(const ProcessSpec& spec, Stdio out, Stdio err);

  ChildProcess(ChildProcess&&) noexcept = default;
  ChildProcess& operator=(ChildProcess&&) noexcept = default;
  ~ChildProcess() = default;  // closes the pipes; never kills or reaps

  pid_t pid() const { return pid_; }
  // The process descriptor, readable once the child has exited; -1 on
  // kernels without one.
  int exit_fd() const { return pidfd_.get(); }
  UniqueFd& stdout_pipe() { return out_; }  // read end, when Stdio::pipe
  UniqueFd& stderr_pipe() { return err_; }

  // Sends SIGKILL to the child's process group.
  void kill();
  // Blocks until the child has exited and reaps it. A child that cannot be
  // waited for (reaped already) gives neither a code nor a signal.
  ExitStatus wait();
  // Waits until the deadline; none when the child still runs then.
  std::optional<ExitStatus> wait_until(std::chrono::steady_clock::time_point deadline);
  // Whether the child has exited by the deadline, leaving it unreaped: its
  // process group can still be signalled then without the number having
  // gone to another process. True as well for a child reaped already.
  bool exited_by(std::chrono::steady_clock::time_point deadline);

 private:
  ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd out, UniqueFd err)
      : pid_(pid), pidfd_(std::move(pidfd)), out_(std::move(out)), err_(std::move(err)) {}
  pid_t pid_ = -1;
  UniqueFd pidfd_;  // readable once the child has exited
  UniqueFd out_, err_;
};

struct CapturedRun {
  ExitStatus status;
  std::string out;         // standard output, as bytes, up to the cap
  std::string err;         // standard error, as bytes, up to the cap
  bool timed_out = false;  // the limit ran out and the child was killed
  bool stopped = false;    // the stop flag was set and the child was killed
};

// What run_captured keeps of each output unless told otherwise.
inline constexpr std::size_t kMaxCapturedBytes = std::size_t{16} << 20;

// The waits of a captured run; tests scale them down.
struct CaptureTimings {
  // How often a run with a stop flag looks at it while the child is quiet.
  std::chrono::steady_clock::duration stop_poll = std::chrono::milliseconds(50);
  // How long the outputs are still read once the child has exited: what it
  // wrote last is in the pipes already, but something it started may hold
  // them open for good.
  std::chrono::steady_clock::duration output_grace = std::chrono::milliseconds(500);
};

// Runs the program to its end with both outputs captured: the first
// max_bytes of each are kept, the rest is read and dropped so that the child
// never blocks on a full pipe. With a time limit, a child still running after
// it is killed (with its group) and reaped, however busily it prints, and
// the run answers what it had kept so far with timed_out set.
// The run ends when the child exits: its outputs are read for the grace at
// most after that, and whatever is left in its process group is killed.
Result<CapturedRun> run_captured(const ProcessSpec& spec,
                                 std::optional<std::chrono::steady_clock::duration> time_limit,
                                 std::size_t max_bytes = kMaxCapturedBytes, const CaptureTimings& timings = {});

// Runs the program to its end with both outputs captured, keeping only the
// last max_bytes of each (what a failing tool said last is what explains
// it). No time limit, but the stop flag is looked at several times a second:
// once it is set the child is killed with its group and reaped, and the run
// answers with stopped set.
Result<CapturedRun> run_captured_tail(const ProcessSpec& spec, const std::atomic<bool>& stop,
                                      std::size_t max_bytes, const CaptureTimings& timings = {});

}  // namespace launcher::platform
