// A file written straight through the system, without a user-space buffer:
// callers hand over whole pieces they already hold, so nothing is copied
// again on the way to the disk.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "platform/file_lock.h"
#include "platform/open_folder.h"

namespace launcher::platform {

class FileWriter {
 public:
  // Writes to the file the caller made (create_temporary_file), shown as
  // `shown` (its path's text) in failures. An executable file gets mode 755
  // whatever the umask, so a runtime's programs can run.
  static Result<FileWriter> adopt(UniqueFd fd, std::string shown, bool executable);

  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  ~FileWriter();  // closes quietly if close() was not called

  // Writes every piece, in order, in as few system calls as it can.
  Result<void> write(std::span<const std::string> pieces);
  // Closes the file; a failure here can be a late write error.
  Result<void> close();

  // A lock on the open file (FileLock::try_lock_open), for a file under a
  // temporary name: while it is held, a sweep of leftovers by another
  // launcher leaves the file alone, however long it stays quiet. None where
  // the file system keeps no locks.
  std::optional<FileLock> lock() const;
  // The same lock on this writer's own descriptor (FileLock::try_lock_in_place):
  // it costs no second descriptor and holds until close(), so a writer that
  // takes it closes only once the file is in place. False where lock()
  // answers none.
  bool lock_until_closed() const;

 private:
  FileWriter(int fd, std::string shown) : fd_(fd), shown_(std::move(shown)) {}
  int fd_ = -1;
  std::string shown_;
};

}  // namespace launcher::platform
