#include "platform/made_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace launcher::platform {

std::error_code MadeFolders::make(const std::filesystem::path& path) {
  std::filesystem::path reached;
  for (const auto& part : path.lexically_normal()) {
    if (part.empty()) continue;  // the empty name after a trailing separator
    reached /= part;
    if (::mkdir(reached.c_str(), 0777) == 0) {
      made_.push_back(reached);
      continue;
    }
    const int error = errno;
    struct stat st {};
    // Nothing there to go on through: why it could not be made is the answer.
    if (::stat(reached.c_str(), &st) != 0) return {error, std::generic_category()};
    if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

void MadeFolders::take_back() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it)
    if (::rmdir(it->c_str()) != 0 && errno != ENOENT) break;  // a folder kept keeps its parents
  made_.clear();
}

}  // namespace launcher::platform
