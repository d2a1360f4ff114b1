#include "platform/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace launcher::platform {
namespace {

std::string describe(std::string_view action, std::string_view shown, int error) {
  return fmt::format("Couldn't {} {}: {}", action, shown, std::generic_category().message(error));
}

}  // namespace

Result<FileWriter> FileWriter::adopt(UniqueFd fd, std::string shown, bool executable) {
  FileWriter writer(fd.release(), std::move(shown));
  // open() honours the umask; the mode of an executable must not depend on it.
  if (executable && ::fchmod(writer.fd_, 0755) != 0) return fail(describe("set the mode of", writer.shown_, errno));
  return writer;
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), shown_(std::move(other.shown_)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    shown_ = std::move(other.shown_);
  }
  return *this;
}

std::optional<FileLock> FileWriter::lock() const { return FileLock::try_lock_open(fd_); }

bool FileWriter::lock_until_closed() const { return FileLock::try_lock_in_place(fd_); }

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> FileWriter::write(std::span<const std::string> pieces) {
  // On the stack: a small file is written by one call and no allocation.
  constexpr std::size_t kMaxVectors = 64;  // well under IOV_MAX
  std::array<iovec, kMaxVectors> vectors;
  std::size_t first = 0, count = 0;  // the vectors still to go
  std::size_t next = 0;
  while (next < pieces.size() || count > 0) {
    if (first > 0) {
      std::copy(vectors.begin() + first, vectors.begin() + first + count, vectors.begin());
      first = 0;
    }
    while (next < pieces.size() && count < kMaxVectors) {
      const std::string& piece = pieces[next++];
      if (!piece.empty()) vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
    }
    if (count == 0) break;
    ssize_t written = ::writev(fd_, vectors.data(), static_cast<int>(count));
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(describe("write", shown_, errno));
    }
    // Drop what went out; a short write leaves the rest of a piece in front.
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= vectors[first].iov_len) {
      left -= vectors[first++].iov_len;
      --count;
    }
    if (count > 0 && left > 0) {
      vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
      vectors[first].iov_len -= left;
    }
  }
  return {};
}

Result<void> FileWriter::close() {
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return fail(describe("write", shown_, errno));
  return {};
}

}  // namespace launcher::platform
