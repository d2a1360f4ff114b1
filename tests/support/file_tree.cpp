/*
 * Writes and reads whole files in binary mode and flattens a folder into a sorted map, so two
 * trees compare with plain equality whatever order the file system lists them in. The file
 * functions throw when a write or an open fails. The search for a second file system answers with
 * nothing instead.
 */
#include "support/file_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace launcher::test {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> tree_listing(const fs::path& root) {
  std::map<std::string, std::string> listing;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().lexically_relative(root).string();
    // The link test comes first because is_directory follows links: a link to a folder would
    // otherwise be listed as "dir".
    if (it->is_symlink()) listing[name] = "link:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) listing[name] = "dir";
    else listing[name] = "file:" + read_file(it->path());
  }
  return listing;
}

std::optional<fs::path> other_file_system_folder() {
  struct stat tmp, shm;
  if (::stat(fs::temp_directory_path().c_str(), &tmp) != 0) return std::nullopt;
  if (::stat("/dev/shm", &shm) != 0 || tmp.st_dev == shm.st_dev) return std::nullopt;
  if (::access("/dev/shm", W_OK) != 0) return std::nullopt;
  return fs::path("/dev/shm");
}

std::string folders_deep(std::size_t folders, std::string_view file, std::string_view folder) {
  std::string name;
  // Each folder takes its name and a slash: 3 folders "d" and "x.so" need 3 * 2 + 4 = 10 bytes,
  // "d/d/d/x.so".
  name.reserve(folders * (folder.size() + 1) + file.size());
  for (std::size_t i = 0; i < folders; ++i) name.append(folder).append("/");
  return name.append(file);
}

}  // namespace launcher::test
