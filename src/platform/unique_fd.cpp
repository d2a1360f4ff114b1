/*
 * Ownership moves by leaving -1 behind, so a moved-from object closes nothing.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace launcher::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

std::error_code UniqueFd::close() {
  // Given up before closing, so the destructor can't close the same number again, even when
  // ::close fails.
  int fd = release();
  if (fd < 0 || ::close(fd) == 0) return {};
  return {errno, std::generic_category()};
}

}  // namespace launcher::platform
