#include "core/unicode_trim.h"

#include "core/utf8.h"

namespace launcher {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

namespace {

// Length of the blank character that starts text, 0 when it starts with none.
std::size_t blank_prefix(std::string_view text) {
  auto c = decode_utf8_char(text);
  return c && is_unicode_space(c->code) ? c->length : 0;
}

// Length of the blank character that ends text, 0 when it ends with none.
std::size_t blank_suffix(std::string_view text) {
  // Every blank character is at most three bytes long in UTF-8.
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    auto lead = static_cast<std::uint8_t>(text[text.size() - len]);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    return blank_prefix(text.substr(text.size() - len)) == len ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (std::size_t n = blank_prefix(text)) text.remove_prefix(n);
  while (std::size_t n = blank_suffix(text)) text.remove_suffix(n);
  return text;
}

}  // namespace launcher
