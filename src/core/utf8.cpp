#include "core/utf8.h"

#include <algorithm>

namespace launcher {

std::optional<Utf8Char> decode_utf8_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return Utf8Char{b0, 1};
  std::size_t length;
  char32_t code;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) { length = 2; code = b0 & 0x1F; minimum = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { length = 3; code = b0 & 0x0F; minimum = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { length = 4; code = b0 & 0x07; minimum = 0x10000; }
  else return std::nullopt;
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Utf8Char{code, length};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  utf8_lossy_into(bytes, out);
  return out;
}

void utf8_lossy_into(std::string_view bytes, std::string& out) {
  out.clear();
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    if (auto d = decode_utf8_char(bytes)) {
      out.append(bytes.substr(0, d->length));
      bytes.remove_prefix(d->length);
    } else {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(1);
    }
  }
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    auto d = decode_utf8_char(bytes);
    if (!d) return false;
    bytes.remove_prefix(d->length);
  }
  return true;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    auto c = decode_utf8_char(text.substr(at));
    at += c ? c->length : 1;
  }
  return text.substr(0, at);
}

namespace {

// How many bytes the character starting with this byte has; 0 for a byte
// no character starts with.
std::size_t declared_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

std::string_view first_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // A character is at most four bytes: its start lies at most three bytes
  // before the limit.
  std::size_t start = max_bytes;
  while (start > 0 && max_bytes - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const std::size_t length = declared_length(static_cast<unsigned char>(text[start]));
  if (start == 0 || length == 0 || start + length <= max_bytes) return text.substr(0, max_bytes);
  // A character whose bytes so far are well formed is left whole, even when
  // text ends before its last byte: what follows may complete it.
  const auto rest = text.substr(start + 1, length - 1);
  const bool well_formed =
      std::ranges::all_of(rest, [](char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; });
  return text.substr(0, well_formed ? start : max_bytes);
}

}  // namespace launcher
