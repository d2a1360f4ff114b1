#include "core/safe_path.h"

namespace launcher {

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative) {
  if (relative.empty() || relative.find('\0') != std::string_view::npos) return std::nullopt;
  // "C:foo" and "C:\foo" name another drive where such paths mean anything.
  if (relative.size() >= 2 && relative[1] == ':') return std::nullopt;
  std::filesystem::path out = base;
  std::string_view rest = relative;
  for (;;) {
    auto cut = rest.find_first_of("/\\");
    std::string_view part = rest.substr(0, cut);
    // An empty first part is a leading separator: a rooted path.
    if (!is_plain_name(part)) return std::nullopt;
    out /= std::string(part);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace launcher
