#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace launcher::platform {
namespace {

using Clock = std::chrono::steady_clock;

std::string system_text(int error) { return std::strerror(error); }

ExitStatus status_from(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// Milliseconds left until the deadline, rounded up, for poll(); -1 without one.
int poll_timeout(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// RAII for the spawn attribute objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

Result<std::array<UniqueFd, 2>> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(system_text(errno));
  return std::array<UniqueFd, 2>{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const ProcessSpec& spec, Stdio out, Stdio err, Stdio in) {
  SpawnSetup setup;
  // The child's ends of the pipes stay open here until the spawn is done.
  UniqueFd in_mine, in_child, out_mine, out_child, err_mine, err_child;
  auto wire = [&](Stdio mode, int target, UniqueFd& mine, UniqueFd& childs) -> Result<void> {
    const bool input = target == 0;
    switch (mode) {
      case Stdio::inherit: return {};
      case Stdio::null:
        posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", input ? O_RDONLY : O_WRONLY, 0);
        return {};
      case Stdio::pipe: {
        auto ends = TRY(make_pipe());
        mine = std::move(ends[input ? 1 : 0]);
        childs = std::move(ends[input ? 0 : 1]);
        posix_spawn_file_actions_adddup2(&setup.actions, childs.get(), target);
        return {};
      }
    }
    return {};
  };
  TRY(wire(in, 0, in_mine, in_child));
  TRY(wire(out, 1, out_mine, out_child));
  TRY(wire(err, 2, err_mine, err_child));
  if (spec.working_folder)
    posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_folder->c_str());

  // Own process group, default signal handling and an empty mask: the child
  // must not inherit an ignored SIGPIPE or blocked signals of this process.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  // A session leader leads its own group as well, so kill() reaches both kinds.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, (spec.own_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) |
                                            POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_text;
  argv_text.push_back(spec.program.string());
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = spec.search_path
               ? posix_spawnp(&pid, argv_text[0].c_str(), &setup.actions, &setup.attr, argv.data(), environ)
               : posix_spawn(&pid, argv_text[0].c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) return fail(system_text(rc));
  // Called directly: glibc 2.36 declares pidfd_open without C linkage for C++.
  UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));  // old kernels: wait_until polls
  return ChildProcess(pid, std::move(pidfd), std::move(in_mine), std::move(out_mine), std::move(err_mine));
}

void ChildProcess::kill() {
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

ExitStatus ChildProcess::wait() {
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  return status_from(raw);
}

std::optional<ExitStatus> ChildProcess::wait_until(Clock::time_point deadline) {
  for (;;) {
    int raw = 0;
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) return status_from(raw);
    if (r < 0 && errno != EINTR) return ExitStatus{};  // not our child any more
    if (Clock::now() >= deadline) return std::nullopt;
    if (pidfd_) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      poll(&p, 1, poll_timeout(deadline));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

Result<CapturedRun> run_captured(const ProcessSpec& spec, std::optional<Clock::duration> time_limit,
                                 std::size_t max_bytes) {
  auto child = TRY(ChildProcess::start(spec, Stdio::pipe, Stdio::pipe));
  std::optional<Clock::time_point> deadline;
  if (time_limit) deadline = Clock::now() + *time_limit;

  CapturedRun run;
  UniqueFd* pipes[2] = {&child.stdout_pipe(), &child.stderr_pipe()};
  std::string* sinks[2] = {&run.out, &run.err};
  // Read both pipes until they close; a child that keeps them open past the
  // deadline is killed.
  while (*pipes[0] || *pipes[1]) {
    pollfd fds[2];
    int count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (*pipes[i]) {
        fds[count] = {pipes[i]->get(), POLLIN, 0};
        which[count++] = i;
      }
    // Checked on every round: a child that never pauses its output must
    // not keep poll from ever running out.
    if (deadline && Clock::now() >= *deadline) {
      run.timed_out = true;
      break;
    }
    int ready = poll(fds, count, poll_timeout(deadline));
    if (ready < 0 && errno == EINTR) continue;
    for (int k = 0; k < count; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        std::string& sink = *sinks[which[k]];
        sink.append(buffer, std::min(static_cast<std::size_t>(n), max_bytes - std::min(max_bytes, sink.size())));
      } else if (n == 0 || errno != EINTR) {
        *pipes[which[k]] = UniqueFd();
      }
    }
  }
  if (!run.timed_out) {
    if (auto status = deadline ? child.wait_until(*deadline) : std::optional(child.wait())) {
      run.status = *status;
      return run;
    }
    run.timed_out = true;
  }
  child.kill();
  run.status = child.wait();
  return run;
}

}  // namespace launcher::platform
