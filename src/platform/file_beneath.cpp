#include "platform/file_beneath.h"

#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/descriptor_writes.h"
#include "platform/open_folder.h"
#include "platform/temporary_name.h"
#include "platform/whole_file.h"

namespace launcher::platform {
namespace {

// What fill writes to the descriptor becomes the file name in folder all at
// once; fill answers the failure it met.
Result<void> replace_in(const OpenFolder& folder, const std::string& name,
                        const std::function<Result<void>(int fd)>& fill, bool sync = true) {
  const std::filesystem::path path = folder.path() / name;
  // The random name keeps two launchers that fill one game folder from
  // writing into each other's temporary file.
  const std::string temporary = temporary_name(name);
  auto fd = TRY(folder.create_file(temporary, 0644));
  auto filled = fill(fd.get());
  if (filled && sync && ::fsync(fd.get()) != 0) filled = fail(write_failure(path, errno));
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

Result<void> fill_file_in(const OpenFolder& folder, const std::string& name,
                          const std::function<Result<void>(int fd)>& fill, bool sync) {
  return replace_in(folder, name, fill, sync);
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
