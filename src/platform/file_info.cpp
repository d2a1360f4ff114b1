#include "platform/file_info.h"

#include <sys/stat.h>

namespace launcher::platform {

std::optional<FileInfo> file_info(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileInfo{.regular = S_ISREG(st.st_mode),
                  .folder = S_ISDIR(st.st_mode),
                  .size = static_cast<std::uint64_t>(st.st_size),
                  .executable = (st.st_mode & S_IXUSR) != 0};
}

}  // namespace launcher::platform
