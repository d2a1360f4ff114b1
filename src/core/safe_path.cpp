#include "core/safe_path.h"

#include <algorithm>

namespace launcher {

bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string_view::npos && !has_control_character(name);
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
