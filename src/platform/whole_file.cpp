#include "platform/whole_file.h"
#include "platform/file_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/log_line.h"
#include "platform/digest.h"
#include "platform/open_folder.h"
#include "platform/random.h"
#include "platform/unique_fd.h"

namespace launcher::platform {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryRandomBytes = 6;

std::string system_error_text(int error) { return std::generic_category().message(error); }

// The player reads the system's text alone; the path goes to the log line.
std::string write_failure(const std::filesystem::path& path, int error) {
  std::string text = system_error_text(error);
  log_line("files", fmt::format("couldn't write {}: {}", path.string(), text));
  return text;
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

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.parent_path().empty() ? "." : path.parent_path();
}

// ".NAME.tmp-" and twelve hexadecimal digits, beside the file it replaces.
// A name too long for that keeps as much of itself as fits, cut at a
// character's start: any name the file system holds must be writable, and
// the random digits alone keep two writers apart.
std::string temporary_name(const std::string& name) {
  const std::size_t room = NAME_MAX - 1 - kTemporaryMark.size() - 2 * kTemporaryRandomBytes;
  std::size_t keep = std::min(name.size(), room);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return "." + name.substr(0, keep) + std::string(kTemporaryMark) + hex_lower(random_bytes(kTemporaryRandomBytes));
}

int create_temporary(const std::filesystem::path& target, std::filesystem::path& temporary) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = folder_of(target) / temporary_name(target.filename().string());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool is_temporary_name(std::string_view name) {
  const std::size_t digits = 2 * kTemporaryRandomBytes;
  if (name.size() < 1 + 1 + kTemporaryMark.size() + digits || name.front() != '.') return false;
  std::string_view tail = name.substr(name.size() - digits);
  if (!std::all_of(tail.begin(), tail.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return false;
  return name.substr(name.size() - digits - kTemporaryMark.size(), kTemporaryMark.size()) == kTemporaryMark;
}

void sync_folder(const std::filesystem::path& target) {
  int fd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Only regular files. Opening a pipe for reading blocks until a writer
// comes, and a device may do anything on open: look first, and open without
// blocking in case the entry is swapped in between.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path, struct stat& info) {
  if (::stat(path.c_str(), &info) != 0) return fail(system_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(system_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(system_error_text(EINVAL));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return fail(system_error_text(errno));
  if (::fstat(fd.get(), &info) != 0) return fail(system_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(system_error_text(EINVAL));
  return fd;
}

// What fill writes to the descriptor becomes the file name in folder all at
// once; fill answers the failure it met.
Result<void> replace_in(const OpenFolder& folder, const std::string& name,
                        const std::function<Result<void>(int fd)>& fill) {
  const std::filesystem::path path = folder.path() / name;
  // The random name keeps two launchers that fill one game folder from
  // writing into each other's temporary file.
  const std::string temporary = temporary_name(name);
  auto fd = TRY(folder.create_file(temporary, 0644));
  auto filled = fill(fd.get());
  if (filled && ::fsync(fd.get()) != 0) filled = fail(write_failure(path, errno));
  if (const auto closed = fd.close(); filled && closed) filled = fail(write_failure(path, closed.value()));
  if (filled) filled = folder.rename(temporary, name);
  if (!filled) folder.remove(temporary);
  return filled;
}

// The same for the file at path, beneath root.
Result<void> replace_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                             const std::function<Result<void>(int fd)>& fill) {
  auto folder = TRY(OpenFolder::open_beneath(root, path.parent_path(), true));
  return replace_in(folder, path.filename().string(), fill);
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  struct stat info {};
  UniqueFd fd = TRY(open_regular_file(path, info));
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return fail(system_error_text(EFBIG));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(system_error_text(errno));
    // grown past the cap while being read
    if (static_cast<std::uint64_t>(n) > max_bytes - bytes.size()) return fail(system_error_text(EFBIG));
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
    if (n < 0) return fail(system_error_text(errno));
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
  std::filesystem::path temporary;
  int fd = create_temporary(path, temporary);
  if (fd < 0) return fail(write_failure(path, errno));

  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // rename() replaces the name itself: a link there goes, what it named stays.
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return fail(write_failure(path, error));
  }
  sync_folder(path);
  return {};
}

Result<void> write_file_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                                std::string_view bytes) {
  return replace_beneath(root, path, [&](int fd) -> Result<void> {
    if (!write_all(fd, bytes)) return fail(write_failure(path, errno));
    return {};
  });
}

Result<void> write_file_in(const OpenFolder& folder, const std::string& name, std::string_view bytes) {
  return replace_in(folder, name, [&](int fd) -> Result<void> {
    if (!write_all(fd, bytes)) return fail(write_failure(folder.path() / name, errno));
    return {};
  });
}

Result<void> copy_file_beneath(const std::filesystem::path& root, const std::filesystem::path& source,
                               const std::filesystem::path& path) {
  return replace_beneath(root, path, [&](int fd) {
    return read_file_in_pieces(source, [&](const std::string& piece) -> Result<void> {
      if (!write_all(fd, piece)) return fail(write_failure(path, errno));
      return {};
    });
  });
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::chrono::seconds min_age) {
  std::size_t removed = 0;
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_name(it->path().filename().string())) continue;
    std::error_code entry_ec;
    // Only the regular files of our own pattern, not followed through links;
    // a write still running in another instance is younger than min_age.
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    auto written = it->last_write_time(entry_ec);
    if (entry_ec || now - written < min_age) continue;
    if (std::filesystem::remove(it->path(), entry_ec)) ++removed;
  }
  return removed;
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path folder = folder_of(path);
  if (::chmod(folder.c_str(), 0700) != 0) return fail(write_failure(folder, errno));
  return write_file_atomic(path, bytes);
}

}  // namespace launcher::platform
