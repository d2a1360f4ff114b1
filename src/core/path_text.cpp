/*
 * Splits path text at its last "/" and joins it again. The splitters answer views into the
 * caller's text, which must outlive them.
 */
#include "core/path_text.h"

namespace launcher {

std::string_view parent_text(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // Steps back over a run of separators: "a//b" has slash 2 and end 0, giving "a"; "//b" finds no
  // end, giving "/".
  const auto end = path.find_last_not_of('/', slash);
  if (end == std::string_view::npos) return path.substr(0, 1);  // the root
  return path.substr(0, end + 1);
}

std::string_view name_text(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string joined_text(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

}  // namespace launcher
