#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/ascii_text.h"
#include "platform/inherited_descriptors.h"
#include "platform/running_program.h"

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

Result<std::array<UniqueFd, 2>> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(system_text(errno));
  return std::array<UniqueFd, 2>{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// This process's environment with the given variables set over it, or
// those alone when clean.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& set, bool clean) {
  std::vector<std::string> out;
  for (char** entry = environ; !clean && *entry; ++entry) {
    std::string_view text(*entry);
    auto name = text.substr(0, text.find('='));
    if (std::ranges::none_of(set, [&](const auto& variable) { return variable.first == name; }))
      out.emplace_back(text);
  }
  for (const auto& [name, value] : set) out.push_back(name + "=" + value);
  return out;
}

// Where the child's standard streams come from: its own (inherit),
// /dev/null, or one end of a pipe.
struct StdioPlan {
  Stdio mode = Stdio::inherit;
  int fd = -1;  // the pipe's end, for Stdio::pipe
};

// The places to try for the program, in order: itself, or each folder of
// PATH (this process's) when it is a bare name to look up.
std::vector<std::string> program_candidates(const ProcessSpec& spec) {
  const std::string program = spec.program.string();
  if (!spec.search_path || program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  std::string_view folders = path && *path ? path : "/usr/local/bin:/bin:/usr/bin";
  std::vector<std::string> out;
  for (const std::string_view folder : split(folders, ':'))
    out.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + program);
  return out;
}

// Runs in the child, which shares this process's memory until it becomes
// the program (see start_child), so only system calls: no allocation, no
// locks, nothing written outside its own stack. Never returns: it becomes
// the program, or reports errno on the status pipe and exits.
[[noreturn]] void become_child(const ProcessSpec& spec, const std::array<StdioPlan, 3>& stdio,
                               const std::vector<char*>& programs, char* const* argv, char* const* env,
                               const std::optional<OpenFileLimit>& limit, int status) {
  const auto give_up = [&status](int error) {
    (void)!::write(status, &error, sizeof error);
    ::_exit(127);
  };
  // Default handling for every signal, the mask last: a handler of this
  // process must never run in the child, nor an ignored SIGPIPE carry over.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaults, nullptr);
  // A session leader leads its own group as well, so kill() reaches both kinds.
  if (spec.own_session ? ::setsid() < 0 : ::setpgid(0, 0) != 0) give_up(errno);
  for (int target = 0; target < 3; ++target) {
    const StdioPlan& plan = stdio[static_cast<std::size_t>(target)];
    int fd = plan.fd;
    if (plan.mode == Stdio::inherit) continue;
    if (plan.mode == Stdio::null) {
      fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
      if (fd < 0) give_up(errno);
    }
    if (fd == target) {
      // dup2 onto itself would leave close-on-exec set.
      if (::fcntl(fd, F_SETFD, 0) != 0) give_up(errno);
    } else if (::dup2(fd, target) < 0) {
      give_up(errno);
    }
    if (plan.mode == Stdio::null && fd != target) ::close(fd);
  }
  // The three above are all it is handed, and the caller's ones after them;
  // the status pipe goes at the exec.
  const auto& handed = spec.handed_descriptors;
  const int kept = 3 + static_cast<int>(handed.size());
  // The status pipe and every handed descriptor are first raised above the
  // numbers being handed out (close-on-exec still), so that placing one
  // never closes another not placed yet.
  if (status < kept && (status = ::fcntl(status, F_DUPFD_CLOEXEC, kept)) < 0) ::_exit(127);
  std::array<int, kMaxHandedDescriptors> raised{};
  for (std::size_t i = 0; i < handed.size(); ++i)
    if ((raised[i] = ::fcntl(handed[i], F_DUPFD_CLOEXEC, kept)) < 0) give_up(errno);
  // dup2 clears close-on-exec on the number it places.
  for (std::size_t i = 0; i < handed.size(); ++i)
    if (::dup2(raised[i], 3 + static_cast<int>(i)) < 0) give_up(errno);
  close_descriptors_on_exec(static_cast<unsigned>(kept));
  if (spec.working_folder && ::chdir(spec.working_folder->c_str()) != 0) give_up(errno);
  if (limit) {
    const rlimit starting{limit->soft, limit->hard};
    ::setrlimit(RLIMIT_NOFILE, &starting);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // As a PATH search does: places that hold nothing are passed over, one
  // that may not be run is the answer unless a later one runs, and any other
  // fault ends the search.
  int error = ENOENT;
  for (char* program : programs) {
    ::execve(program, argv, env);
    const int failed = errno;
    if (programs.size() == 1) give_up(failed);
    if (failed == EACCES)
      error = EACCES;
    else if (failed != ENOENT && failed != ENOTDIR)
      give_up(failed);
  }
  give_up(error);
  __builtin_unreachable();  // give_up ends the child
}

// Everything the child needs, handed over through clone's one argument.
struct ChildStart {
  const ProcessSpec& spec;
  const std::array<StdioPlan, 3>& stdio;
  const std::vector<char*>& programs;
  char* const* argv;
  char* const* env;
  const std::optional<OpenFileLimit>& limit;
  int status;
};

int child_main(void* argument) {
  const auto& start = *static_cast<const ChildStart*>(argument);
  become_child(start.spec, start.stdio, start.programs, start.argv, start.env, start.limit, start.status);
}

// The child shares this process's memory and the calling thread waits until
// it has become the program or given up, as posix_spawn does: copying the
// page tables of a process this size for a fork costs milliseconds, and the
// fork handlers libraries register (and the allocator's own) must not run
// for a child that only makes system calls before its exec. It runs on a
// stack of its own, with a guard page below it. Under a sanitizer the
// child's calls go through its interceptors, whose state only a real fork
// keeps sound.
pid_t start_child(const ChildStart& start) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  const pid_t pid = ::fork();
  if (pid == 0) child_main(const_cast<ChildStart*>(&start));
  return pid;
#else
  constexpr std::size_t kStackBytes = 256 * 1024;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* area = ::mmap(nullptr, kStackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                      -1, 0);
  if (area == MAP_FAILED) return -1;
  pid_t pid = -1;
  if (::mprotect(area, page, PROT_NONE) == 0)
    pid = ::clone(child_main, static_cast<char*>(area) + page + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD,
                  const_cast<ChildStart*>(&start));
  const int error = errno;
  ::munmap(area, kStackBytes + page);
  errno = error;
  return pid;
#endif
}

// Where one of the child's outputs goes; for a pipe, this side's end goes to
// `mine` and the child's to `childs`, which stays open here until the child
// has it.
Result<void> plan_output(Stdio mode, int target, std::array<StdioPlan, 3>& stdio, UniqueFd& mine, UniqueFd& childs) {
  stdio[static_cast<std::size_t>(target)].mode = mode;
  if (mode != Stdio::pipe) return {};
  auto ends = TRY(make_pipe());
  mine = std::move(ends[0]);
  childs = std::move(ends[1]);
  stdio[static_cast<std::size_t>(target)].fd = childs.get();
  return {};
}

// The program's arguments, its environment and the places to try for it,
// each as the list of pointers exec takes. Everything the child needs is
// made here, since the child may not allocate; the pointers lead into the
// texts, so the whole stays where it was made.
struct ExecLists {
  explicit ExecLists(const ProcessSpec& spec)
      : env_text(child_environment(spec.environment, spec.clean_environment)), program_text(program_candidates(spec)) {
    argv_text.push_back(spec.program.string());
    argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    for (auto& p : program_text) programs.push_back(p.data());
  }
  ExecLists(const ExecLists&) = delete;
  ExecLists& operator=(const ExecLists&) = delete;

  std::vector<std::string> argv_text, env_text, program_text;
  std::vector<char*> argv, env, programs;
};

// Starts the child with every signal blocked in this thread meanwhile: no
// signal is handled in the child before its handlers are reset. Answers
// the child's pid, or -1 with errno set.
pid_t start_child_masked(const ChildStart& start) {
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = start_child(start);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = fork_error;
  return pid;
}

// Whether the child became the program: its end of the status pipe closes
// unwritten at the exec. A child that gave up has written why; it is reaped
// here and its error is the answer.
Result<void> became_program(pid_t pid, UniqueFd status) {
  int child_error = 0;
  ssize_t n;
  do n = ::read(status.get(), &child_error, sizeof child_error);
  while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof child_error)) return {};
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return fail(system_text(child_error));
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const ProcessSpec& spec, Stdio out, Stdio err) {
  if (spec.handed_descriptors.size() > kMaxHandedDescriptors) return fail("Too many descriptors to hand a program");
  std::array<StdioPlan, 3> stdio;
  stdio[0].mode = Stdio::null;
  UniqueFd out_mine, out_child, err_mine, err_child;
  TRY(plan_output(out, 1, stdio, out_mine, out_child));
  TRY(plan_output(err, 2, stdio, err_mine, err_child));
  const ExecLists lists(spec);
  // The child's limit is not this process's: a raised one stays here.
  const auto limit = open_file_limit_for_children();
  // Tells the parent why the child could not become the program; closed
  // unwritten by a successful exec.
  auto status = TRY(make_pipe());

  const pid_t pid = start_child_masked({spec, stdio, lists.programs, lists.argv.data(), lists.env.data(), limit,
                                        status[1].get()});
  if (pid < 0) return fail(system_text(errno));
  status[1] = UniqueFd();
  TRY(became_program(pid, std::move(status[0])));
  // Called directly: glibc 2.36 declares pidfd_open without C linkage for C++.
  UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));  // old kernels: wait_until polls
  return ChildProcess(pid, std::move(pidfd), std::move(out_mine), std::move(err_mine));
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
  if (!exited_by(deadline)) return std::nullopt;
  return wait();
}

bool ChildProcess::exited_by(Clock::time_point deadline) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      if (info.si_pid == pid_) return true;
    } else if (errno != EINTR) {
      return true;  // not our child any more: nothing left to wait for
    }
    if (Clock::now() >= deadline) return false;
    if (pidfd_) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      poll(&p, 1, poll_timeout(deadline));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

namespace {

struct CaptureRules {
  std::optional<Clock::time_point> deadline;
  const std::atomic<bool>* stop = nullptr;
  std::size_t max_bytes = kMaxCapturedBytes;
  bool keep_tail = false;
  CaptureTimings timings;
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

// The time to wait for: the earliest of the deadline, the end of the grace
// and the next look at the stop flag.
Clock::time_point wake_at(const CaptureRules& rules, std::optional<Clock::time_point> grace_end) {
  auto until = Clock::time_point::max();
  if (rules.deadline) until = *rules.deadline;
  if (grace_end) until = std::min(until, *grace_end);
  if (rules.stop) until = std::min(until, Clock::now() + rules.timings.stop_poll);
  return until;
}

int millis_until(Clock::time_point until) {
  if (until == Clock::time_point::max()) return -1;
  return poll_timeout(until);
}

// Whether the run ends here, for the deadline or the stop flag; notes which.
bool cut_short(CapturedRun& run, const CaptureRules& rules) {
  run.timed_out = rules.deadline && Clock::now() >= *rules.deadline;
  run.stopped = !run.timed_out && must_stop(rules);
  return run.timed_out || run.stopped;
}

// The child's outputs that are still open, and where what each gives goes.
struct OutputSinks {
  UniqueFd* pipes[2];
  std::string* sinks[2];
};

// Waits for what comes first of: an output has something (or ends), the
// child exits (while its exit is still to be seen), or `until`; then keeps
// what the outputs gave and closes an output that ended.
void read_ready_outputs(OutputSinks& outputs, const ChildProcess& child, bool watch_exit, Clock::time_point until,
                        const CaptureRules& rules) {
  pollfd fds[3];
  int count = 0;
  int which[2];
  for (int i = 0; i < 2; ++i)
    if (*outputs.pipes[i]) {
      fds[count] = {outputs.pipes[i]->get(), POLLIN, 0};
      which[count++] = i;
    }
  int watched = count;
  if (watch_exit) {
    if (child.exit_fd() >= 0) fds[watched++] = {child.exit_fd(), POLLIN, 0};
    // Without a process descriptor the exit is looked for now and then.
    else until = std::min(until, Clock::now() + rules.timings.stop_poll);
  }
  int ready = poll(fds, static_cast<nfds_t>(watched), millis_until(until));
  if (ready < 0 && errno == EINTR) return;
  for (int k = 0; k < count; ++k) {
    if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[65536];
    ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
    if (n > 0) {
      keep(*outputs.sinks[which[k]], {buffer, static_cast<std::size_t>(n)}, rules);
    } else if (n == 0 || errno != EINTR) {
      *outputs.pipes[which[k]] = UniqueFd();
    }
  }
}

// Once the outputs are done with: the child is ending, or has handed them
// away and runs on, which the deadline and the stop flag still bound. Its
// group goes with it, before the child is reaped: until then the group's
// number cannot have been handed to anyone else.
void end_captured_child(ChildProcess& child, CapturedRun& run, const CaptureRules& rules) {
  while (!run.timed_out && !run.stopped && !child.exited_by(wake_at(rules, std::nullopt))) cut_short(run, rules);
  child.kill();
  run.status = child.wait();
}

CapturedRun capture(ChildProcess& child, const CaptureRules& rules) {
  CapturedRun run;
  OutputSinks outputs{{&child.stdout_pipe(), &child.stderr_pipe()}, {&run.out, &run.err}};
  // Set once the child has exited. Its exit ends the run, not the end of its
  // outputs: something it started may hold them open long after.
  std::optional<Clock::time_point> grace_end;
  while ((*outputs.pipes[0] || *outputs.pipes[1]) && !cut_short(run, rules)) {
    if (!grace_end && child.exited_by(Clock::now())) grace_end = Clock::now() + rules.timings.output_grace;
    if (grace_end && Clock::now() >= *grace_end) break;
    read_ready_outputs(outputs, child, !grace_end, wake_at(rules, grace_end), rules);
  }
  for (UniqueFd* pipe : outputs.pipes) *pipe = UniqueFd();
  if (rules.keep_tail)
    for (std::string* sink : outputs.sinks)
      if (sink->size() > rules.max_bytes) sink->erase(0, sink->size() - rules.max_bytes);
  end_captured_child(child, run, rules);
  return run;
}

}  // namespace

Result<CapturedRun> run_captured(const ProcessSpec& spec, std::optional<Clock::duration> time_limit,
                                 std::size_t max_bytes, const CaptureTimings& timings) {
  auto child = TRY(ChildProcess::start(spec, Stdio::pipe, Stdio::pipe));
  CaptureRules rules{.max_bytes = max_bytes, .timings = timings};
  if (time_limit) rules.deadline = Clock::now() + *time_limit;
  return capture(child, rules);
}

Result<CapturedRun> run_captured_tail(const ProcessSpec& spec, const std::atomic<bool>& stop, std::size_t max_bytes,
                                      const CaptureTimings& timings) {
  auto child = TRY(ChildProcess::start(spec, Stdio::pipe, Stdio::pipe));
  return capture(child, {.stop = &stop, .max_bytes = max_bytes, .keep_tail = true, .timings = timings});
}

}  // namespace launcher::platform
