#include "launcher_process.h"

#include <fstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>

extern char** environ;

namespace launcher::test {

LauncherProcess::LauncherProcess(const std::string& program, const std::map<std::string, std::string>& env) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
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
      while ((end = pending.find('\n')) != std::string::npos) {
        std::lock_guard lock(mutex_);
        lines_.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
        changed_.notify_all();
      }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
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
  if (reader_.joinable()) reader_.join();
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

std::optional<std::string> LauncherProcess::wait_line(const std::string& text, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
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

void keep_backend_on_loopback(const std::filesystem::path& data_home) {
  const auto folder = data_home / "Hearthlode" / ".launcher";
  std::filesystem::create_directories(folder);
  // Port 9 (discard) has no listener here, so every backend call is refused at once.
  std::ofstream(folder / "settings.json") << R"({"serverUrl": "http://127.0.0.1:9"})";
}

}  // namespace launcher::test
