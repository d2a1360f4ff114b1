#include "folders/folder_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace launcher::folders {
namespace {

namespace fs = std::filesystem;

fs::path without_trailing_separator(fs::path path) {
  while (!path.empty() && path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  return path;
}

// True when every component of prefix starts path. Not names_beneath, which
// asks whether text from outside stays inside a folder and refuses a name
// that holds "\" or a control character: these are the player's own
// folders, whose names may hold anything a file system allows, and the
// question is where two of them lie once resolved.
bool starts_with(const fs::path& path, const fs::path& prefix) {
  auto [p, q] = std::mismatch(path.begin(), path.end(), prefix.begin(), prefix.end());
  return q == prefix.end();
}

// A folder by device and inode, following links: what a bind mount or a
// link shows at a second place is the folder itself there.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

// Asked of the resolved path: "x/../mc" names mc even while x is not there,
// which the system would not follow.
std::optional<FolderId> folder_id(const fs::path& path) {
  struct stat st {};
  if (::stat(resolved_folder(path).c_str(), &st) != 0) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

// Whether path is the folder `outer` or lies inside it: the nearest part of
// path that exists, or one of the folders above it, is that folder. A
// folder that is not there holds nothing yet, so only then do the paths'
// texts decide.
bool inside(const fs::path& path, const fs::path& outer) {
  const fs::path resolved = resolved_folder(path);
  const auto outer_id = folder_id(outer);
  if (!outer_id) return starts_with(resolved, resolved_folder(outer));
  for (fs::path at = resolved;; at = at.parent_path()) {
    if (folder_id(at) == outer_id) return true;
    if (at == at.parent_path()) return false;
  }
}

}  // namespace

fs::path resolved_folder(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute.lexically_normal();
  return without_trailing_separator(resolved);
}

fs::path through_own_link(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  fs::path followed = fs::canonical(path, ec);
  return ec ? path : followed;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  const auto id_a = folder_id(a), id_b = folder_id(b);
  if (id_a || id_b) return id_a == id_b;
  return resolved_folder(a) == resolved_folder(b);  // two places not there yet
}

bool nested_folders(const fs::path& a, const fs::path& b) { return inside(a, b) || inside(b, a); }

std::string display_path(const fs::path& path, const fs::path& home) {
  fs::path base = without_trailing_separator(home);
  if (base.empty() || !starts_with(without_trailing_separator(path), base)) return path.string();
  fs::path rest = without_trailing_separator(path).lexically_relative(base);
  return rest == "." ? std::string("~/") : "~/" + rest.string();
}

}  // namespace launcher::folders
