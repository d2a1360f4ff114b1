/*
 * Both sizes come from one walk, which adds up st_size: a file's length, not the disk blocks it
 * takes. Folders add nothing of their own, and a file hard-linked twice in the tree counts twice.
 */
#include "platform/folder_sizes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace launcher::platform {
namespace {

enum class Links { skip, count };

// Sums the sizes of every non-folder entry below the folders on the stack.
std::uint64_t sum_below(std::vector<std::string> stack, Links links) {
  std::uint64_t total = 0;
  while (!stack.empty()) {
    // Moved out first, since the pushes below may reallocate the stack.
    std::string folder = std::move(stack.back());
    stack.pop_back();
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* dir = ::fdopendir(fd);
    // Once fdopendir succeeds, closedir closes fd; until then it is still ours to close.
    if (!dir) {
      ::close(fd);
      continue;
    }
    while (const dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_DIR) {
        stack.push_back(folder + '/' + entry->d_name);
        continue;
      }
      if (type == DT_LNK && links == Links::skip) continue;
      // Some file systems report DT_UNKNOWN for every entry, so folders and links are told apart
      // again here by mode.
      struct stat st;
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        stack.push_back(folder + '/' + entry->d_name);
      } else if (!S_ISLNK(st.st_mode) || links == Links::count) {
        total += static_cast<std::uint64_t>(st.st_size);
      }
    }
    ::closedir(dir);
  }
  return total;
}

}  // namespace

std::uint64_t folder_tree_size(const std::filesystem::path& folder) {
  return sum_below({folder.string()}, Links::skip);
}

std::uint64_t dir_size(const std::filesystem::path& path) {
  struct stat st;
  // lstat, so a link given as path counts its own size, not its target's.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  return sum_below({path.string()}, Links::count);
}

}  // namespace launcher::platform
