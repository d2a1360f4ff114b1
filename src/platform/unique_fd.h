// An owned file descriptor, closed when it goes.
#pragma once

#include <system_error>

namespace launcher::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

  // Closes now and answers the system's error: closing can report a failed
  // delayed write (a full disk on some file systems), which a copy checks.
  std::error_code close();

 private:
  int fd_ = -1;
};

}  // namespace launcher::platform
