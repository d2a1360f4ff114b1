#include "folders/folder_paths.h"

#include <algorithm>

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

}  // namespace

fs::path resolved_folder(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute.lexically_normal();
  return without_trailing_separator(resolved);
}

bool same_folder(const fs::path& a, const fs::path& b) { return resolved_folder(a) == resolved_folder(b); }

bool nested_folders(const fs::path& a, const fs::path& b) {
  fs::path ra = resolved_folder(a), rb = resolved_folder(b);
  return starts_with(ra, rb) || starts_with(rb, ra);
}

std::string display_path(const fs::path& path, const fs::path& home) {
  fs::path base = without_trailing_separator(home);
  if (base.empty() || !starts_with(without_trailing_separator(path), base)) return path.string();
  fs::path rest = without_trailing_separator(path).lexically_relative(base);
  return rest == "." ? std::string("~/") : "~/" + rest.string();
}

}  // namespace launcher::folders
