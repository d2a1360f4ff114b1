/*
 * Turns a version document's argument entries into the final strings, dropping those whose rules
 * refuse the context and filling in each ${name} from a map.
 */
#include "minecraft/meta/arguments.h"

namespace launcher::minecraft::meta {

std::string substitute_placeholders(std::string_view text, const PlaceholderMap& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    auto open = text.find("${", at);
    if (open == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    auto close = text.find('}', open + 2);
    // An unclosed "${" is no placeholder: the text from there on is copied as it stands.
    if (close == std::string_view::npos) {
      at = open;
      break;
    }
    // An unknown name leaves nothing behind. With x as 1, "a${x}b" gives "a1b"; without x, "ab".
    // Inserted values aren't searched again.
    if (auto it = values.find(text.substr(open + 2, close - open - 2)); it != values.end()) out += it->second;
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

std::vector<std::string> substitute_args(const std::vector<Arg>& args, const RuleContext& context,
                                         const PlaceholderMap& values) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    if (const auto* text = std::get_if<std::string>(&arg.entry)) {
      out.push_back(substitute_placeholders(*text, values));
      continue;
    }
    const auto& ruled = std::get<Arg::Ruled>(arg.entry);
    // Refused rules drop the whole entry, however many values it has.
    if (!rules_allow(ruled.rules, context)) continue;
    if (const auto* one = std::get_if<std::string>(&ruled.value)) {
      out.push_back(substitute_placeholders(*one, values));
    } else {
      for (const auto& each : std::get<std::vector<std::string>>(ruled.value))
        out.push_back(substitute_placeholders(each, values));
    }
  }
  return out;
}

}  // namespace launcher::minecraft::meta
