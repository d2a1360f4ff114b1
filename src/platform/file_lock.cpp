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

// The player must be able to find the file a save is waiting on or failing
// over, so every failure names it.
Failure lock_failure(const std::filesystem::path& path, std::string_view why) {
  return fail(fmt::format("Couldn't lock {}: {}", path.string(), why));
}

Failure lock_failure(const std::filesystem::path& path, int error) {
  return lock_failure(path, std::generic_category().message(error));
}

constexpr std::string_view kNotAFile = "something other than a plain file is in its place";

// O_NOFOLLOW: a link planted there is refused rather than followed.
// O_NONBLOCK: a pipe planted there must not hold the open up.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  auto taken = TRY(take(path, true, WithoutLocks::go_on, Sharing::exclusive));
  return std::move(*taken);
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path, WithoutLocks without,
                                                      Sharing sharing) {
  return take(path, false, without, sharing);
}

std::optional<FileLock> FileLock::try_lock_open(int fd) {
  // A descriptor of its own on the same open file: the caller may close
  // theirs (checking the close, as a writer must) and the lock stays.
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own) return std::nullopt;
  while (::flock(own.get(), LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return std::nullopt;
  return FileLock(std::move(own));
}

Result<std::optional<FileLock>> FileLock::take(const std::filesystem::path& path, bool wait, WithoutLocks without,
                                               Sharing sharing) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0600));
  // A lock file left read-only (by a run under sudo, or by hand) still
  // locks: flock needs no write access, so it is opened for reading.
  if (!fd && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    const int refused = errno;
    fd = UniqueFd(::open(path.c_str(), O_RDONLY | kOpenFlags));
    // No lock file to fall back on: why it could not be made is the answer.
    if (!fd && errno == ENOENT) errno = refused;
  }
  // ELOOP is a link at the name, EISDIR a folder: neither is a lock file.
  if (!fd) return errno == ELOOP || errno == EISDIR ? lock_failure(path, kNotAFile) : lock_failure(path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return lock_failure(path, errno);
  if (!S_ISREG(info.st_mode)) return lock_failure(path, kNotAFile);
  // flock locks belong to the open file, so two threads of one process
  // exclude each other here as two processes do.
  const int kind = sharing == Sharing::shared ? LOCK_SH : LOCK_EX;
  while (::flock(fd.get(), wait ? kind : kind | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (!wait && errno == EWOULDBLOCK) return std::nullopt;
    // A file system without locks (some network and FUSE mounts) must not
    // cost the player every save: one instance alone there never needed it.
    if ((errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) && without == WithoutLocks::go_on) {
      log_line("files", fmt::format("couldn't lock {}: {}; going on without", path.string(),
                                    std::generic_category().message(errno)));
      break;
    }
    return lock_failure(path, errno);
  }
  return FileLock(std::move(fd));
}

UniqueFd FileLock::copy() const { return UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 3)); }

}  // namespace launcher::platform
