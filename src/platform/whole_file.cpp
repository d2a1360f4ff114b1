#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/descriptor_writes.h"
#include "platform/file_beneath.h"
#include "platform/open_folder.h"
#include "platform/unique_fd.h"

namespace launcher::platform {
namespace {

std::string errno_sentence(int error) { return std::generic_category().message(error); }

std::filesystem::path parent_folder(const std::filesystem::path& path) {
  return path.parent_path().empty() ? "." : path.parent_path();
}

// Only regular files. Opening a pipe for reading blocks until a writer
// comes, and a device may do anything on open: look first, and open without
// blocking in case the entry is swapped in between.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path, struct stat& info) {
  if (::stat(path.c_str(), &info) != 0) return fail(errno_sentence(errno));
  if (S_ISDIR(info.st_mode)) return fail(errno_sentence(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(errno_sentence(EINVAL));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return fail(errno_sentence(errno));
  if (::fstat(fd.get(), &info) != 0) return fail(errno_sentence(errno));
  if (!S_ISREG(info.st_mode)) return fail(errno_sentence(EINVAL));
  return fd;
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  struct stat info {};
  UniqueFd fd = TRY(open_regular_file(path, info));
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return fail(errno_sentence(EFBIG));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_sentence(errno));
    // grown past the cap while being read
    if (static_cast<std::uint64_t>(n) > max_bytes - bytes.size()) return fail(errno_sentence(EFBIG));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<void> read_file_in_pieces(const std::filesystem::path& path,
                                 const std::function<Result<void>(const std::string& piece)>& take) {
  struct stat info {};
  UniqueFd fd = TRY(open_regular_file(path, info));
  constexpr std::size_t kPiece = 1 << 16;
  std::string piece(kPiece, '\0');
  for (;;) {
    piece.resize(kPiece);
    ssize_t n = ::read(fd.get(), piece.data(), kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_sentence(errno));
    if (n == 0) return {};
    piece.resize(static_cast<std::size_t>(n));
    TRY(take(piece));
  }
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto bytes = read_whole_file(path, max_bytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  // The folder is the caller's own, reached as any path is.
  const auto folder = OpenFolder::open(parent_folder(path), false);
  if (!folder) return fail(write_failure(path, folder.error().code().value()));
  return fill_file_in(
      *folder, path.filename().string(),
      [&](int fd) -> Result<void> {
        if (!write_all(fd, bytes)) return fail(write_failure(path, errno));
        return {};
      },
      true, 0600);
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path folder = parent_folder(path);
  // Narrowed only when it is not yet: on a folder that cannot be changed (a
  // read-only mount) the player then hears of the file that could not be
  // written rather than of a mode that was right already.
  struct stat info {};
  const bool narrow = ::stat(folder.c_str(), &info) != 0 || (info.st_mode & 07777) != 0700;
  if (narrow && ::chmod(folder.c_str(), 0700) != 0) return fail(file_failure("limit access to", folder, errno));
  return write_file_atomic(path, bytes);
}

}  // namespace launcher::platform
