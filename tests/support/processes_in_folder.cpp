#include "support/processes_in_folder.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace launcher::test {

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& path, const fs::path& folder) {
  auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

// A zombie has ended; only its parent's reaping is left, which is not ours
// to do once the harness that started it is gone.
bool zombie(pid_t pid) {
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

}  // namespace

std::vector<pid_t> processes_working_in(const fs::path& folder) {
  std::error_code ec;
  const fs::path wanted = fs::weakly_canonical(folder, ec);
  std::vector<pid_t> found;
  // Never every process on the machine.
  if (!wanted.has_relative_path()) return found;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    auto [rest, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc{} || rest != name.data() + name.size() || pid == ::getpid()) continue;
    std::error_code unreadable;  // gone meanwhile, or another user's
    const fs::path cwd = fs::read_symlink(it->path() / "cwd", unreadable);
    if (unreadable) continue;
    // The kernel marks a working folder that was removed.
    std::string text = cwd.string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    if (inside(fs::path(text), wanted) && !zombie(pid)) found.push_back(pid);
  }
  return found;
}

void kill_processes_working_in(const fs::path& folder) {
  using namespace std::chrono_literals;
  auto left = processes_working_in(folder);
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::erase_if(left, [](pid_t pid) { return (::kill(pid, 0) != 0 && errno == ESRCH) || zombie(pid); });
    if (!left.empty()) std::this_thread::sleep_for(10ms);
  }
}

}  // namespace launcher::test
