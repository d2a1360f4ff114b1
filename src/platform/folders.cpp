#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/open_folder.h"
#include "platform/temporary_name.h"

namespace launcher::platform {
namespace {

// A private temporary folder younger than this is left by the sweep even
// without its lock: the lock is taken a moment after the folder is made.
constexpr std::chrono::seconds kFreshPrivateTempFolder{60};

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

Result<TemporaryFolder> make_private_temp_folder(std::string_view name) {
  const std::filesystem::path base = absolute_env("TMPDIR").value_or("/tmp");
  auto made = TRY(TemporaryFolder::create(base, name, 0700));
  if (const auto folder = OpenFolder::open(base, false)) {
    const std::string names[] = {std::string(name)};
    remove_abandoned_temporaries(*folder, {.min_age = kFreshPrivateTempFolder, .names = names});
  }
  return made;
}

}  // namespace launcher::platform
