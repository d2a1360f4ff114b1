// A lock that running processes take on a file, for changes that must not
// interleave with another instance's (several launchers may share one data
// folder). Exclusive, or shared with other shared holders (uses that may run
// side by side but not beside an exclusive change). Held until the object
// goes; the file itself stays, since removing a lock file lets a third
// process lock a new file while a second still holds the old one.
#pragma once

#include <filesystem>
#include <optional>

#include "core/result.h"
#include "platform/unique_fd.h"

namespace launcher::platform {

class FileLock {
 public:
  // What a lock does where the file system keeps no locks at all (some
  // network and FUSE mounts).
  enum class WithoutLocks {
    go_on,  // as if taken: a record one instance alone there changes needs none
    fail,   // a lock that decides which instance runs must not be guessed
  };
  enum class Sharing { exclusive, shared };

  // Waits until no other holder is left, making the file when it is
  // missing. A file that may not be written is locked all the same. A link
  // or anything but a regular file at path is refused, without waiting on
  // it. Fails with a sentence naming the lock file.
  static Result<FileLock> acquire(const std::filesystem::path& path);
  // The same without waiting: none while another holder has it (for a
  // shared lock, while an exclusive holder has it).
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path,
                                                     WithoutLocks without = WithoutLocks::go_on,
                                                     Sharing sharing = Sharing::exclusive);
  // A lock on a file the caller opened itself (one it is writing, or one it
  // looked at before removing it), without waiting. The lock belongs to the
  // open file, so it holds while this or the caller's descriptor stays
  // open. None while another holder has it, or where the file system keeps
  // no locks: whoever asks leaves the file alone then.
  static std::optional<FileLock> try_lock_open(int fd);

  // Another descriptor of this lock, closed on exec: the lock holds while
  // this object or any copy stays open, in this process or in a child that
  // was handed one. None when the system refuses another descriptor.
  UniqueFd copy() const;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  static Result<std::optional<FileLock>> take(const std::filesystem::path& path, bool wait, WithoutLocks without,
                                              Sharing sharing);
  UniqueFd fd_;  // closing it lets go of the lock
};

}  // namespace launcher::platform
