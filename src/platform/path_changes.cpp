#include "platform/path_changes.h"

#include <stdio.h>  // rename
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/descriptor_writes.h"
#include "platform/open_folder.h"

namespace launcher::platform {

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  const std::error_code error(errno, std::generic_category());
  return fail(Error(fmt::format("Couldn't move {} to {}: {}", from.string(), to.string(), error.message()), error));
}

Result<void> remove_tree(const std::filesystem::path& path) {
  // The path down to it is the caller's own and followed like any path; the
  // tree itself is walked by OpenFolder::remove_tree.
  std::filesystem::path own = path.lexically_normal();
  if (!own.has_filename()) own = own.parent_path();
  const std::filesystem::path parent = own.has_parent_path() ? own.parent_path() : std::filesystem::path(".");
  auto folder = OpenFolder::open(parent, false);
  if (!folder) {
    if (folder.error().code() == std::errc::no_such_file_or_directory) return {};
    return fail(std::move(folder).error());
  }
  return folder->remove_tree(own.filename().string());
}

Result<void> remove_file(const std::filesystem::path& path) {
  // A read-only file system refuses to unlink even a name that is not there:
  // look first, so that nothing to remove is never a failure.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return {};
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(file_failure("remove", path, errno));
  return {};
}

}  // namespace launcher::platform
