#include "core/safe_path.h"

#include <algorithm>

namespace launcher {

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    const auto next = [&](std::size_t at) { return i + at < text.size() ? static_cast<unsigned char>(text[i + at]) : 0; };
    // UTF-8 for U+0080..U+009F (the C1 controls, CSI among them), and for
    // U+2028 and U+2029, which end a line wherever text is shown.
    if (byte == 0xc2 && next(1) >= 0x80 && next(1) <= 0x9f) return true;
    if (byte == 0xe2 && next(1) == 0x80 && (next(2) == 0xa8 || next(2) == 0xa9)) return true;
  }
  return false;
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
