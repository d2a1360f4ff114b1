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
#include <string_view>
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

// This process's environment with the given variables set over it.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    auto name = text.substr(0, text.find('='));
    if (std::ranges::none_of(set, [&](const auto& variable) { return variable.first == name; }))
      out.emplace_back(text);
  }
  for (const auto& [name, value] : set) out.push_back(name + "=" + value);
  return out;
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

  auto env_text = child_environment(spec.environment);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  pid_t pid = -1;
  int rc = spec.search_path
               ? posix_spawnp(&pid, argv_text[0].c_str(), &setup.actions, &setup.attr, argv.data(), env.data())
               : posix_spawn(&pid, argv_text[0].c_str(), &setup.actions, &setup.attr, argv.data(), env.data());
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
  for (;;) {
    if (waitpid(pid_, &raw, 0) == pid_) return status_from(raw);
    if (errno != EINTR) return ExitStatus{};  // not our child any more: no status to tell
  }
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

namespace {

// How often a run with a stop flag looks at it while the child is quiet.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

struct CaptureRules {
  std::optional<Clock::time_point> deadline;
  const std::atomic<bool>* stop = nullptr;
  std::size_t max_bytes = kMaxCapturedBytes;
  bool keep_tail = false;
};

void keep(std::string& sink, std::string_view piece, const CaptureRules& rules) {
  if (!rules.keep_tail) {
    sink.append(piece.substr(0, rules.max_bytes - std::min(rules.max_bytes, sink.size())));
    return;
  }
  sink.append(piece);
  // Trimmed in batches so that a chatty child does not cost a move per read.
  if (sink.size() > 2 * rules.max_bytes) sink.erase(0, sink.size() - rules.max_bytes);
}

bool must_stop(const CaptureRules& rules) { return rules.stop && rules.stop->load(); }

// The poll time-out: until the deadline, and never longer than the stop
// flag's poll when there is one.
int wait_millis(const CaptureRules& rules) {
  int millis = poll_timeout(rules.deadline);
  if (rules.stop && (millis < 0 || millis > kStopPoll.count())) millis = static_cast<int>(kStopPoll.count());
  return millis;
}

CapturedRun capture(ChildProcess& child, const CaptureRules& rules) {
  CapturedRun run;
  UniqueFd* pipes[2] = {&child.stdout_pipe(), &child.stderr_pipe()};
  std::string* sinks[2] = {&run.out, &run.err};
  const auto cut_short = [&] {
    run.timed_out = rules.deadline && Clock::now() >= *rules.deadline;
    run.stopped = !run.timed_out && must_stop(rules);
    return run.timed_out || run.stopped;
  };
  // Read both pipes until they close; a child that keeps them open past the
  // deadline, or after the stop flag was set, is killed.
  while ((*pipes[0] || *pipes[1]) && !cut_short()) {
    pollfd fds[2];
    int count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (*pipes[i]) {
        fds[count] = {pipes[i]->get(), POLLIN, 0};
        which[count++] = i;
      }
    int ready = poll(fds, count, wait_millis(rules));
    if (ready < 0 && errno == EINTR) continue;
    for (int k = 0; k < count; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        keep(*sinks[which[k]], {buffer, static_cast<std::size_t>(n)}, rules);
      } else if (n == 0 || errno != EINTR) {
        *pipes[which[k]] = UniqueFd();
      }
    }
  }
  if (rules.keep_tail)
    for (std::string* sink : sinks)
      if (sink->size() > rules.max_bytes) sink->erase(0, sink->size() - rules.max_bytes);
  // Both pipes closed: the child is ending, or has handed its outputs away
  // and runs on, which the deadline and the stop flag still bound.
  while (!run.timed_out && !run.stopped) {
    auto until = Clock::now() + (rules.stop ? Clock::duration(kStopPoll) : Clock::duration(std::chrono::hours(1)));
    if (rules.deadline) until = std::min(until, *rules.deadline);
    if (auto status = child.wait_until(until)) {
      run.status = *status;
      return run;
    }
    cut_short();
  }
  child.kill();
  run.status = child.wait();
  return run;
}

}  // namespace

Result<CapturedRun> run_captured(const ProcessSpec& spec, std::optional<Clock::duration> time_limit,
                                 std::size_t max_bytes) {
  auto child = TRY(ChildProcess::start(spec, Stdio::pipe, Stdio::pipe));
  CaptureRules rules{.max_bytes = max_bytes};
  if (time_limit) rules.deadline = Clock::now() + *time_limit;
  return capture(child, rules);
}

Result<CapturedRun> run_captured_tail(const ProcessSpec& spec, const std::atomic<bool>& stop, std::size_t max_bytes) {
  auto child = TRY(ChildProcess::start(spec, Stdio::pipe, Stdio::pipe));
  return capture(child, {.stop = &stop, .max_bytes = max_bytes, .keep_tail = true});
}

}  // namespace launcher::platform
