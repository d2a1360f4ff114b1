#include "platform/file_info.h"

#include <sys/stat.h>

namespace launcher::platform {

std::optional<FileInfo> file_info(const std::filesystem::path& path) { return file_info(path.c_str()); }

std::optional<FileInfo> file_info(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return std::nullopt;
  return FileInfo{.regular = S_ISREG(st.st_mode),
                  .folder = S_ISDIR(st.st_mode),
                  .size = static_cast<std::uint64_t>(st.st_size),
                  .executable = (st.st_mode & S_IXUSR) != 0};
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
