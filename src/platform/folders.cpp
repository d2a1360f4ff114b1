#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <optional>
#include <vector>

#include "platform/temporary_name.h"
#include "platform/unique_fd.h"

namespace launcher::platform {
namespace {

// A folder from the environment counts only when it is an absolute path:
// relative values are ignored, as the XDG base-directory rules ask.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> passwd_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return std::nullopt;
  std::filesystem::path path(found->pw_dir);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

Result<std::filesystem::path> home_folder() {
  if (auto home = absolute_env("HOME")) return *home;
  if (auto home = passwd_home()) return *home;
  return fail("unknown path");
}

Result<std::filesystem::path> app_data_folder() {
  if (auto data = absolute_env("XDG_DATA_HOME")) return *data / kProductName;
  auto home = TRY(home_folder());
  return home / ".local" / "share" / kProductName;
}

Result<std::filesystem::path> make_private_temp_folder(std::string_view name) {
  const std::filesystem::path base = absolute_env("TMPDIR").value_or("/tmp");
  auto made = create_temporary_folder(base, name, 0700);
  if (made.empty()) return fail(std::strerror(errno));
  return made;
}

std::size_t remove_stale_private_temp_folders(const std::filesystem::path& base, std::string_view name,
                                              std::string_view file, std::chrono::seconds min_age) {
  // Earlier versions named these folders NAME "-" and six random characters.
  const std::string earlier = std::string(name) + "-";
  UniqueFd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return 0;
  std::vector<std::string> found;
  {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      if (is_temporary_name_of(entry, name) || (entry.size() == earlier.size() + 6 && entry.starts_with(earlier)))
        found.push_back(std::move(entry));
    }
  }
  const std::string inside(file);
  const auto now = ::time(nullptr);
  std::size_t removed = 0;
  for (const auto& entry : found) {
    UniqueFd folder(::openat(dir.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!folder || ::fstat(folder.get(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 07777) != 0700 ||
        now - st.st_mtime < min_age.count())
      continue;
    ::unlinkat(folder.get(), inside.c_str(), 0);
    if (::unlinkat(dir.get(), entry.c_str(), AT_REMOVEDIR) == 0) ++removed;
  }
  return removed;
}

}  // namespace launcher::platform
