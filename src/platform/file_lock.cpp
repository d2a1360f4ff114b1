#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/log_line.h"

namespace launcher::platform {
namespace {

std::string system_error_text(int error) { return std::generic_category().message(error); }

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  auto taken = TRY(take(path, true));
  return std::move(*taken);
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) { return take(path, false); }

Result<std::optional<FileLock>> FileLock::take(const std::filesystem::path& path, bool wait) {
  // O_NONBLOCK: a pipe put there must not hold the open up.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd) return fail(system_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(system_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(system_error_text(EINVAL));
  // flock locks belong to the open file, so two threads of one process
  // exclude each other here as two processes do.
  while (::flock(fd.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (!wait && errno == EWOULDBLOCK) return std::nullopt;
    // A file system without locks (some network and FUSE mounts) must not
    // cost the player every save: one instance alone there never needed it.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
      log_line("files", fmt::format("couldn't lock {}: {}; going on without", path.string(), system_error_text(errno)));
      break;
    }
    return fail(system_error_text(errno));
  }
  return FileLock(std::move(fd));
}

}  // namespace launcher::platform
