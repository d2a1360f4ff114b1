#include "platform/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/entry_text.h"

namespace launcher::platform {

std::optional<FileInfo> file_info(const std::filesystem::path& path) { return file_info(path.c_str()); }

namespace {

FileInfo info_of(const struct stat& st) {
  return FileInfo{.regular = S_ISREG(st.st_mode),
                  .folder = S_ISDIR(st.st_mode),
                  .size = static_cast<std::uint64_t>(st.st_size),
                  .executable = (st.st_mode & S_IXUSR) != 0};
}

}  // namespace

std::optional<FileInfo> file_info(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return std::nullopt;
  return info_of(st);
}

// O_PATH: a folder that may be searched but not listed is looked into as
// stat would look into it.
FolderLook::FolderLook(const char* path) : fd_(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

std::optional<FileInfo> FolderLook::file_info(std::string_view name) const {
  // The name is given as a view, often into a longer text.
  const EntryText text(name);
  if (!found() || text.refusal()) return std::nullopt;
  struct stat st {};
  if (::fstatat(fd_.get(), text.c_str(), &st, 0) != 0) return std::nullopt;
  return info_of(st);
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{.device = static_cast<std::uint64_t>(st.st_dev),
                   .inode = static_cast<std::uint64_t>(st.st_ino),
                   .size = static_cast<std::uint64_t>(st.st_size),
                   .modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace launcher::platform
