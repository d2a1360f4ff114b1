#include "core/safe_path.h"

#include <fmt/format.h>

namespace launcher {
namespace {

// How a relative path is read: the launcher's own paths separate names by
// "/" alone and may leave one doubled or at the end; text from outside
// separates them by "\" too, and a separator out of place there is how a
// crafted name starts at the root or slips a part past a reader.
enum class PathText { own, outside };

// The one walk over a relative path's names: each handed to each in order,
// false as soon as one would leave the folder the path is read from, or
// when the path names nothing.
template <class Each>
bool each_name_beneath(std::string_view relative, PathText text, Each&& each) {
  const std::string_view separators = text == PathText::outside ? "/\\" : "/";
  if (relative.empty() || separators.find(relative.front()) != std::string_view::npos) return false;
  // "C:foo" and "C:\foo" name another drive where such paths mean anything.
  if (text == PathText::outside && relative.size() >= 2 && relative[1] == ':') return false;
  bool named = false;
  for (;;) {
    const auto cut = relative.find_first_of(separators);
    const std::string_view name = relative.substr(0, cut);
    if (name.empty()) {
      if (text == PathText::outside) return false;
    } else if (!(text == PathText::outside ? is_plain_name(name) : is_entry_name(name))) {
      return false;
    } else {
      each(name);
      named = true;
    }
    if (cut == std::string_view::npos) break;
    relative.remove_prefix(cut + 1);
  }
  return named;
}

}  // namespace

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

bool is_entry_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<std::vector<std::string_view>> names_beneath(std::string_view relative) {
  std::vector<std::string_view> names;
  if (!each_name_beneath(relative, PathText::own, [&](std::string_view name) { names.push_back(name); }))
    return std::nullopt;
  return names;
}

// A string's beginning rather than lexically_relative: no path is built for
// a check made once per file of a large unpack or download.
std::optional<std::vector<std::string_view>> names_beneath(const std::filesystem::path& root,
                                                           const std::filesystem::path& path) {
  std::string_view top = root.native();
  while (top.size() > 1 && top.ends_with('/')) top.remove_suffix(1);
  std::string_view rest = path.native();
  // "/games/mc2" begins with the text of "/games/mc" but not with its names.
  if (top.empty() || !rest.starts_with(top) || (rest.size() > top.size() && top != "/" && rest[top.size()] != '/'))
    return std::nullopt;
  rest.remove_prefix(top.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return std::vector<std::string_view>{};
  return names_beneath(rest);
}

std::string leaves_folder(const std::filesystem::path& path, const std::filesystem::path& root) {
  return fmt::format("Couldn't open the folder {}: it leaves {}", path.string(), root.string());
}

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative) {
  std::filesystem::path out = base;
  if (!each_name_beneath(relative, PathText::outside, [&](std::string_view name) { out /= name; }))
    return std::nullopt;
  return out;
}

}  // namespace launcher
