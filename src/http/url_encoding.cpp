/*
 * Encodes text byte by byte through one shared loop; the two public functions differ in which
 * bytes they keep and in how a blank is written.
 */
#include "http/url_encoding.h"

namespace launcher::http {
namespace {

bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// RFC 3986's unreserved set, for path segments.
bool unreserved(unsigned char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// The WHATWG form set: "*" stays, "~" does not.
bool form_safe(unsigned char c) { return is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_'; }

enum class Encoding { PathSegment, Form };

void append_encoded(std::string& out, std::string_view text, Encoding encoding) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, since a negative char from 0x80 up would make the shift below index outside kHex.
  for (unsigned char c : text) {
    if (encoding == Encoding::PathSegment ? unreserved(c) : form_safe(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && encoding == Encoding::Form) {
      out += '+';
    } else {
      out += '%';
      // High half first: byte 0xE9 gives "E", then "9".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  append_encoded(out, text, Encoding::PathSegment);
  return out;
}

std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // The first pair leaves at least "=" in out, even with an empty key and value, so each later
    // pair gets its "&".
    if (!out.empty()) out += '&';
    append_encoded(out, key, Encoding::Form);
    out += '=';
    append_encoded(out, value, Encoding::Form);
  }
  return out;
}

}  // namespace launcher::http
