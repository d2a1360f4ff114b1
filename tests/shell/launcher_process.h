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
