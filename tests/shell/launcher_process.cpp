/*
 * Runs a launcher as a child process and lets a test wait on what it prints and how it ends. The
 * constructor forks and starts a reader thread, which splits the child's standard error into lines
 * and, at end of file, reaps it and records the exit code. The waiting methods sleep on one
 * condition variable and share the lines and exit code with that thread under one mutex. Apart
 * from this, a walk of /proc measures a process tree, and two helpers prepare a player's home.
 */
#include "launcher_process.h"

#include <fstream>
#include <iterator>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include <gtest/gtest.h>

extern char** environ;

namespace launcher::test {

LauncherProcess::LauncherProcess(const std::string& program, const std::map<std::string, std::string>& env) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  // Built before the fork, because a child forked from a threaded process should not allocate
  // before exec. The pointers need their own loop: a growing vector moves its strings.
  std::vector<std::string> entries;
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipe_fds[1], 2);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execve(program.c_str(), argv, envp.data());
    // Standard error is already the pipe, so a failed exec reaches the test as a line, with exit
    // code 127.
    std::fprintf(stderr, "exec failed: %s\n", std::strerror(errno));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  stderr_fd_ = pipe_fds[0];
  reader_ = std::thread([this] {
    std::string pending;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(stderr_fd_, buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      // A read can end mid-line: "ab\ncd" yields "ab" and keeps "cd" for the next read.
      while ((end = pending.find('\n')) != std::string::npos) {
        std::lock_guard lock(mutex_);
        lines_.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
        changed_.notify_all();
      }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Set after the last line is stored, so whoever sees an exit code also sees the complete
    // output. Death by SIGKILL (9) gives 137.
    std::lock_guard lock(mutex_);
    if (!pending.empty()) lines_.push_back(pending);
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    changed_.notify_all();
  });
}

LauncherProcess::~LauncherProcess() {
  if (pid_ > 0) {
    bool running;
    {
      std::lock_guard lock(mutex_);
      running = !exit_code_;
    }
    if (running) ::kill(pid_, SIGKILL);
  }
  // The join comes after the kill, or it would wait for a launcher still running, and before
  // lines_ is read without the lock.
  if (reader_.joinable()) reader_.join();
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
  // A launcher built with AddressSanitizer tells of what it found on its
  // error output; the test that ran it fails with the report. (The thread
  // checker is left out: the libraries of the window, built without it,
  // hand memory between their threads in ways it cannot see, and it reports
  // those.)
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string& line = lines_[i];
    if (!line.starts_with("ERROR: AddressSanitizer") && line.find(": runtime error: ") == std::string::npos)
      continue;
    std::string report;
    for (size_t j = i; j < lines_.size() && j < i + 40; ++j) report += lines_[j] + "\n";
    ADD_FAILURE() << "the launcher's sanitizer reported:\n" << report;
    break;
  }
}

std::optional<std::string> LauncherProcess::wait_line(const std::string& text, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  // Lines that came before the call count too. They are searched before the exit code is checked,
  // so a dead launcher's last words are found and a missing text ends the wait early.
  changed_.wait_for(lock, wait, [&] {
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos) {
        found = line;
        return true;
      }
    return exit_code_.has_value();
  });
  return found;
}

std::vector<std::string> LauncherProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::optional<int> LauncherProcess::wait_exit(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return exit_code_.has_value(); });
  return exit_code_;
}

std::vector<ProcessEntry> process_tree(pid_t root) {
  struct Process {
    ProcessEntry entry;
    pid_t parent;
  };
  std::vector<Process> all;
  const double tick_ns = 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
    const std::string name = dir.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(dir.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The name may itself hold spaces and parentheses, hence the last ')'. A process gone
    // meanwhile leaves no text and is skipped.
    const auto open = text.find('('), close = text.rfind(')');
    char state = 0;
    int parent = 0;
    unsigned long long user = 0, system = 0;
    // After the name: state, parent, nine fields, then user and system time.
    if (open == std::string::npos || close == std::string::npos ||
        std::sscanf(text.c_str() + close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &parent,
                    &user, &system) != 4 ||
        state == 'Z')
      continue;
    const auto cpu = std::chrono::nanoseconds(static_cast<long long>(static_cast<double>(user + system) * tick_ns));
    all.push_back({{static_cast<pid_t>(std::stoi(name)), text.substr(open + 1, close - open - 1), cpu}, parent});
  }
  std::vector<ProcessEntry> tree;
  for (const auto& p : all)
    if (p.entry.pid == root) tree.push_back(p.entry);
  if (tree.empty()) return tree;
  // The tree grows while it is walked, so grandchildren are reached through their parents; an
  // index survives the reallocation.
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& p : all)
      if (p.parent == tree[i].pid) tree.push_back(p.entry);
  return tree;
}

void keep_backend_on_loopback(const std::filesystem::path& data_home) {
  const auto folder = data_home / "Hearthlode" / ".launcher";
  // The stream creates no folders itself. It replaces existing settings, so a test with its own
  // backend writes them after player_environment.
  std::filesystem::create_directories(folder);
  // Port 9 (discard) has no listener here, so every backend call is refused at once.
  std::ofstream(folder / "settings.json") << R"({"serverUrl": "http://127.0.0.1:9"})";
}

std::map<std::string, std::string> player_environment(const std::filesystem::path& dir, const std::string& display) {
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  keep_backend_on_loopback(dir / "home/.local/share");
  return {
      {"DISPLAY", display},
      {"HOME", (dir / "home").string()},
      {"XDG_RUNTIME_DIR", (dir / "run").string()},
      {"PATH", "/usr/bin:/bin"},
  };
}

}  // namespace launcher::test
