#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/digest.h"
#include "platform/random.h"

namespace launcher::platform {
namespace {

std::string system_error_text(int error) { return std::generic_category().message(error); }

// The file a write lands in: a symbolic link is followed, as opening the
// path for writing would.
std::filesystem::path write_target(std::filesystem::path path) {
  std::error_code ec;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, ec); ++hops) {
    std::filesystem::path next = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Creates the temporary file with the mode an in-place write would give a
// new file (0666 less the umask); mkstemp would make it 0600.
int create_temporary(const std::filesystem::path& target, std::filesystem::path& temporary) {
  std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = folder / ("." + target.filename().string() + ".tmp-" + hex_lower(random_bytes(6)));
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void sync_folder(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  // Only regular files: a folder cannot be read and a pipe could block.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.emplace();
    bytes->reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        bytes.reset();
        break;
      }
      if (n == 0) break;
      bytes->append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return bytes;
}

namespace {

// forced_mode: the new file's permissions whatever the old file had.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> forced_mode) {
  std::filesystem::path target = write_target(path);
  std::filesystem::path temporary;
  int fd = create_temporary(target, temporary);
  if (fd < 0) return fail(system_error_text(errno));

  // Replacing a file keeps its permissions, as writing into it would.
  struct stat existing {};
  bool mode_ok = forced_mode ? ::fchmod(fd, *forced_mode) == 0
                             : (::stat(target.c_str(), &existing) != 0 || ::fchmod(fd, existing.st_mode & 07777) == 0);
  bool ok = mode_ok && write_all(fd, bytes) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return fail(system_error_text(error));
  }
  sync_folder(target);
  return {};
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  return replace_file(path, bytes, std::nullopt);
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  if (::chmod(folder.c_str(), 0700) != 0) return fail(system_error_text(errno));
  return replace_file(path, bytes, 0600);
}

void keep_copy_beside(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path target = write_target(path);
  std::filesystem::path copy = target;
  copy += suffix;
  // A hard link keeps the bytes without copying and never replaces an
  // existing copy; copying is the fallback where links are refused.
  if (::link(target.c_str(), copy.c_str()) == 0 || errno == EEXIST) return;
  std::error_code ec;
  std::filesystem::copy_file(target, copy, std::filesystem::copy_options::skip_existing, ec);
}

}  // namespace launcher::platform
