#include "platform/running_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "platform/descriptor_writes.h"
#include "platform/file_beneath.h"
#include "platform/inherited_descriptors.h"
#include "platform/open_folder.h"
#include "platform/temporary_name.h"
#include "platform/whole_file.h"
#include "platform/unique_fd.h"

namespace launcher::platform {
namespace {

std::string system_error_text(int error) { return std::strerror(error); }

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(fmt::format("can't find the running program: {}", ec.message()));
  // The kernel marks the link of a file that was renamed over; the path
  // itself is what the next start runs.
  auto text = path.string();
  constexpr std::string_view deleted = " (deleted)";
  if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
  return std::filesystem::path(text);
}

std::vector<std::string> current_arguments() {
  const auto text = read_file_bytes("/proc/self/cmdline");
  std::vector<std::string> args;
  if (!text) return args;
  // Each argument ends with a zero byte.
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return args;
}

Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes,
                                const WrittenCheck& starts) {
  const auto folder = OpenFolder::open(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path(),
                                       false);
  if (!folder)
    return fail(fmt::format("can't write into {}: {}", target.parent_path().string(), folder.error().code().message()));
  // A program that does not start is answered as starts says, not as a
  // write that failed.
  std::optional<Result<void>> refused;
  const WrittenCheck check = [&](const std::filesystem::path& written) {
    auto started = starts(written);
    if (!started) refused = started;
    return started;
  };
  // The temporary file is closed on exec: a game started while this is
  // written would otherwise hold the new program open for writing, and
  // starting it would then fail with "Text file busy". Its lock tells a
  // starting program that it is still being written, and so is no leftover
  // of a killed install.
  auto replaced = fill_file_in(
      *folder, target.filename().string(),
      [&](int fd) -> Result<void> {
        if (!write_all(fd, bytes) || ::fchmod(fd, 0755) != 0) return fail(system_error_text(errno));
        return {};
      },
      true, 0600, check);
  if (refused) return *refused;
  if (!replaced) return fail(fmt::format("can't replace {}: {}", target.string(), replaced.error()));
  return {};
}

void remove_stale_updates(const std::filesystem::path& target) {
  auto folder = OpenFolder::open(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path(), false);
  if (!folder) return;
  const std::string names[] = {target.filename().string()};
  remove_abandoned_temporaries(*folder, {.min_age = std::chrono::seconds(kFreshUpdateSeconds), .names = names});
}

Result<void> exec_program(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(nullptr);
  // Sockets and files of this process (listeners, pooled connections) must
  // not live on in the new program.
  close_descriptors_on_exec();
  // The new program starts from the limit this one started with, as the
  // next launcher must, to hand that on to its own children.
  rlimit raised{};
  const auto starting = open_file_limit_for_children();
  const bool restore = starting && ::getrlimit(RLIMIT_NOFILE, &raised) == 0;
  if (restore) {
    const rlimit limit{starting->soft, starting->hard};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ::execv(program.c_str(), argv.data());
  const int error = errno;
  if (restore) ::setrlimit(RLIMIT_NOFILE, &raised);
  return fail(fmt::format("can't start {}: {}", program.string(), system_error_text(error)));
}

namespace {

// Read before main, so before anything can have raised it.
const rlimit kStartingOpenFileLimit = [] {
  rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit;
}();

}  // namespace

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::optional<OpenFileLimit> open_file_limit_for_children() {
  rlimit now{};
  if (::getrlimit(RLIMIT_NOFILE, &now) != 0 || now.rlim_cur == kStartingOpenFileLimit.rlim_cur) return std::nullopt;
  return OpenFileLimit{std::min(kStartingOpenFileLimit.rlim_cur, now.rlim_max), now.rlim_max};
}

}  // namespace launcher::platform
