#include "platform/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace launcher::platform {
namespace {

std::string describe(std::string_view action, const std::filesystem::path& path, int error) {
  return fmt::format("Couldn't {} {}: {}", action, path.string(), std::generic_category().message(error));
}

}  // namespace

Result<FileWriter> FileWriter::adopt(UniqueFd fd, std::filesystem::path path, bool executable) {
  FileWriter writer(fd.release(), std::move(path));
  // open() honours the umask; the mode of an executable must not depend on it.
  if (executable && ::fchmod(writer.fd_, 0755) != 0) return fail(describe("set the mode of", writer.path_, errno));
  return writer;
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

std::optional<FileLock> FileWriter::lock() const { return FileLock::try_lock_open(fd_); }

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> FileWriter::write(std::span<const std::string> pieces) {
  constexpr std::size_t kMaxVectors = 64;  // well under IOV_MAX
  std::vector<iovec> vectors;
  vectors.reserve(std::min(pieces.size(), kMaxVectors));
  std::size_t next = 0;
  while (next < pieces.size() || !vectors.empty()) {
    while (next < pieces.size() && vectors.size() < kMaxVectors) {
      const std::string& piece = pieces[next++];
      if (!piece.empty()) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    if (vectors.empty()) break;
    ssize_t written = ::writev(fd_, vectors.data(), static_cast<int>(vectors.size()));
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(describe("write", path_, errno));
    }
    // Drop what went out; a short write leaves the rest of a piece in front.
    auto left = static_cast<std::size_t>(written);
    auto it = vectors.begin();
    while (it != vectors.end() && left >= it->iov_len) left -= (it++)->iov_len;
    if (it != vectors.end() && left > 0) {
      it->iov_base = static_cast<char*>(it->iov_base) + left;
      it->iov_len -= left;
    }
    vectors.erase(vectors.begin(), it);
  }
  return {};
}

Result<void> FileWriter::close() {
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return fail(describe("write", path_, errno));
  return {};
}

}  // namespace launcher::platform
