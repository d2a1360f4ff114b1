// A launcher process started by a window test, with its standard error read
// line by line as it arrives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace launcher::test {

// Writes settings.json under the given XDG data folder so that the launcher's
// backend is a closed loopback port: a window test never reaches outside.
void keep_backend_on_loopback(const std::filesystem::path& data_home);

// A live process under `root` (its child, or theirs through a sandbox), with
// its command name as the kernel keeps it (at most 15 characters) and the CPU
// time it has used so far.
struct ProcessEntry {
  pid_t pid;
  std::string comm;
  std::chrono::nanoseconds cpu;  // user and system
};
// `root` itself first, then every process below it.
std::vector<ProcessEntry> process_tree(pid_t root);

// The environment of a launcher started as a player starts it, from a clean
// desktop session, with its home and run folders under `dir` (made here) and
// its backend kept on loopback.
std::map<std::string, std::string> player_environment(const std::filesystem::path& dir, const std::string& display);

class LauncherProcess {
 public:
  LauncherProcess(const std::string& program, const std::map<std::string, std::string>& env);
  ~LauncherProcess();  // kills the process if it still runs

  // The first line containing `text`, waiting up to `wait` for it.
  std::optional<std::string> wait_line(const std::string& text, std::chrono::milliseconds wait);
  std::vector<std::string> lines() const;
  // The exit code, once the process has ended within `wait`.
  std::optional<int> wait_exit(std::chrono::milliseconds wait);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stderr_fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::optional<int> exit_code_;
};

}  // namespace launcher::test
