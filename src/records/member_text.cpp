#include "records/member_text.h"

#include <nlohmann/json.hpp>

namespace launcher::records {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// Just past the string that opens at `at`.
std::size_t skip_string(std::string_view text, std::size_t at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') ++at;
    else if (text[at] == '"') return at + 1;
  }
  return kNone;
}

// Just past the value that starts at `at`: brackets are counted, not
// recursed into, so a deeply nested value is no danger.
std::size_t skip_value(std::string_view text, std::size_t at) {
  if (text[at] == '"') return skip_string(text, at);
  if (text[at] != '{' && text[at] != '[') {
    while (at < text.size() && !is_space(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']') ++at;
    return at;
  }
  std::size_t depth = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      at = skip_string(text, at);
      if (at == kNone) return kNone;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    else if ((c == '}' || c == ']') && --depth == 0) return at + 1;
    ++at;
  }
  return kNone;
}

// Whether the quoted key text (quotes included) spells `key`; escapes such as
// "\u0061" count as the characters they stand for.
bool key_is(std::string_view quoted, std::string_view key) {
  std::string_view inner = quoted.substr(1, quoted.size() - 2);
  if (inner.find('\\') == kNone) return inner == key;
  auto decoded = nlohmann::json::parse(quoted, nullptr, false);
  return decoded.is_string() && decoded.get_ref<const std::string&>() == key;
}

}  // namespace

std::optional<std::string_view> member_text(std::string_view object, std::string_view key) {
  std::size_t at = skip_space(object, 0);
  if (at >= object.size() || object[at] != '{') return std::nullopt;
  std::optional<std::string_view> found;
  ++at;
  for (;;) {
    at = skip_space(object, at);
    if (at >= object.size() || object[at] == '}') return found;
    if (object[at] == ',') {
      ++at;
      continue;
    }
    if (object[at] != '"') return std::nullopt;
    const std::size_t key_end = skip_string(object, at);
    if (key_end == kNone) return std::nullopt;
    const bool wanted = key_is(object.substr(at, key_end - at), key);
    at = skip_space(object, key_end);
    if (at >= object.size() || object[at] != ':') return std::nullopt;
    at = skip_space(object, at + 1);
    if (at >= object.size()) return std::nullopt;
    const std::size_t value_end = skip_value(object, at);
    if (value_end == kNone) return std::nullopt;
    if (wanted) found = object.substr(at, value_end - at);
    at = value_end;
  }
}

}  // namespace launcher::records
