#include "platform/file_beneath.h"

#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/descriptor_writes.h"
#include "platform/file_lock.h"
#include "platform/open_folder.h"
#include "platform/temporary_name.h"
#include "platform/whole_file.h"

namespace launcher::platform {
namespace {

// The one whole-file replace: what fill writes to a new temporary file
// becomes the file name in folder all at once, by rename. The temporary
// file is locked while it is written, which tells another launcher's sweep
// (remove_abandoned_temporaries) that it is no leftover however slowly it
// fills. With sync the bytes are flushed before the rename and the folder
// after it: without the second, a crash soon after can lose the rename
// itself and leave the old file, or none, though the write was answered as
// done. Without sync neither is flushed: files checked and made again
// whenever they are found wrong pay for no flush per file.
Result<void> replace_in(const OpenFolder& folder, const std::string& name,
                        const std::function<Result<void>(int fd)>& fill, bool sync, int mode,
                        const WrittenCheck& check = {}) {
  const std::filesystem::path path = folder.path() / name;
  auto made = create_temporary_file(folder, name, mode);
  if (!made) return fail(write_failure(path, made.error().code().value()));
  auto& [fd, temporary] = *made;
  auto writing = FileLock::try_lock_open(fd.get());
  auto filled = fill(fd.get());
  if (filled && sync && ::fsync(fd.get()) != 0) filled = fail(write_failure(path, errno));
  if (const auto closed = fd.close(); filled && closed) filled = fail(write_failure(path, closed.value()));
  if (filled && check) {
    // The lock moves to a descriptor that only reads: one still open for
    // writing would keep the file from being started ("Text file busy").
    writing.reset();
    auto reading = folder.open_file(temporary);
    if (reading) writing = FileLock::try_lock_open(reading->get());
    filled = check(folder.path() / temporary);
  }
  // rename() replaces the name itself: a link there goes, what it named stays.
  if (filled) {
    if (auto renamed = folder.rename(temporary, name); !renamed)
      filled = fail(file_failure("rename the new file onto", path, renamed.error().code().value()));
  }
  if (!filled) {
    folder.remove(temporary);
    return filled;
  }
  if (sync) folder.sync();
  return {};
}

// The same for the file at path, beneath root.
Result<void> replace_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                             const std::function<Result<void>(int fd)>& fill) {
  auto folder = TRY(OpenFolder::open_beneath(root, path.parent_path(), true));
  return replace_in(folder, path.filename().string(), fill, true, 0644);
}

}  // namespace

Result<void> write_file_beneath(const std::filesystem::path& root, const std::filesystem::path& path,
                                std::string_view bytes) {
  return replace_beneath(root, path, [&](int fd) -> Result<void> {
    if (!write_all(fd, bytes)) return fail(write_failure(path, errno));
    return {};
  });
}

Result<void> write_file_in(const OpenFolder& folder, const std::string& name, std::string_view bytes) {
  return replace_in(
      folder, name,
      [&](int fd) -> Result<void> {
        if (!write_all(fd, bytes)) return fail(write_failure(folder.path() / name, errno));
        return {};
      },
      true, 0644);
}

Result<void> fill_file_in(const OpenFolder& folder, const std::string& name,
                          const std::function<Result<void>(int fd)>& fill, bool sync, int mode,
                          const WrittenCheck& check) {
  return replace_in(folder, name, fill, sync, mode, check);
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

}  // namespace launcher::platform
