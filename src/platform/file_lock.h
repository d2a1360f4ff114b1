// An exclusive lock that running processes take on a file, for changes that
// must not interleave with another instance's (several launchers may share
// one data folder). Held until the object goes; the file itself stays, since
// removing a lock file lets a third process lock a new file while a second
// still holds the old one.
#pragma once

#include <filesystem>
#include <optional>

#include "core/result.h"
#include "platform/unique_fd.h"

namespace launcher::platform {

class FileLock {
 public:
  // Waits until no other holder is left, making the file when it is
  // missing. A file that may not be written is locked all the same. A link
  // or anything but a regular file at path is refused, without waiting on
  // it. Fails with a sentence naming the lock file.
  static Result<FileLock> acquire(const std::filesystem::path& path);
  // The same without waiting: none while another holder has it.
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  static Result<std::optional<FileLock>> take(const std::filesystem::path& path, bool wait);
  UniqueFd fd_;  // closing it lets go of the lock
};

}  // namespace launcher::platform
