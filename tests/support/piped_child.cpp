/*
 * Starts a program with pipes on its stdin and stdout, and on stderr if asked, then lets the
 * caller kill it and collect its exit status. The child gets default signal handling, an empty
 * signal mask and a process group of its own, which killing relies on. The parent keeps one end of
 * each pipe; its copies of the child's ends close when the start returns, so that the output can
 * reach its end once the child is gone.
 */
#include "support/piped_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace launcher::test {
namespace {

Result<std::array<platform::UniqueFd, 2>> piped_child_pipe() {
  int fds[2];
  // Close-on-exec keeps these ends out of other programs the test starts; a stray copy of a write
  // end would hold back the end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  return std::array<platform::UniqueFd, 2>{platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
}

platform::ExitStatus piped_child_status(int raw) {
  platform::ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// The spawn's attributes and file actions, released however the start ends.
struct SpawnSetup {
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};

}  // namespace

Result<PipedChild> PipedChild::start(const platform::ProcessSpec& spec, Errors errors) {
  auto in = TRY(piped_child_pipe());
  auto out = TRY(piped_child_pipe());
  std::array<platform::UniqueFd, 2> err;
  if (errors == Errors::pipe) err = TRY(piped_child_pipe());

  SpawnSetup setup;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals stay ignored across exec, so without this a child would inherit a SIGPIPE
  // ignored by the test.
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.own_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Zero makes the child lead a new group numbered as its pid; a new session does the same.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
  }
  posix_spawnattr_setflags(&setup.attributes, flags);
  // The pipes' own ends are close-on-exec; the copies on 0, 1 and 2 are not.
  posix_spawn_file_actions_adddup2(&setup.actions, in[0].get(), 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out[1].get(), 1);
  if (err[1]) posix_spawn_file_actions_adddup2(&setup.actions, err[1].get(), 2);
  if (spec.working_folder) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_folder->c_str());

  std::vector<std::string> argv_text{spec.program.string()};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  // The pointers lead into argv_text, which must not change from here until the spawn.
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const auto name = text.substr(0, text.find('='));
    bool replaced = false;
    // A name set by the spec drops the inherited entry: with PATH=/bin inherited and PATH=/tmp
    // set, only PATH=/tmp is passed.
    for (const auto& set : spec.environment) replaced = replaced || set.first == name;
    if (!replaced) env_text.push_back(text);
  }
  for (const auto& [name, value] : spec.environment) env_text.push_back(name + "=" + value);
  std::vector<char*> env;
  for (auto& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);

  pid_t pid = -1;
  const auto spawn = spec.search_path ? ::posix_spawnp : ::posix_spawn;
  if (const int error = spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), env.data()); error != 0)
    return fail(std::strerror(error));
  PipedChild child;
  child.pid_ = pid;
  child.in_ = std::move(in[1]);
  child.out_ = std::move(out[0]);
  child.err_ = std::move(err[0]);
  return child;
}

void PipedChild::kill() {
  // The negative pid signals the whole group, so programs the child started go too unless they
  // left it.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

platform::ExitStatus PipedChild::wait() {
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0)
    if (errno != EINTR) return {};
  return piped_child_status(raw);
}

std::optional<platform::ExitStatus> PipedChild::wait_until(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int raw = 0;
    const pid_t reaped = ::waitpid(pid_, &raw, WNOHANG);
    if (reaped == pid_) return piped_child_status(raw);
    // An empty status says that waiting failed; nullopt is kept for a child still running at the
    // deadline.
    if (reaped < 0 && errno != EINTR) return platform::ExitStatus{};
    // Checked after waitpid, so a deadline already past still gets one look at the child.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace launcher::test
