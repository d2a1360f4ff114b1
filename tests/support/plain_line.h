// What outside text set into a message or a log line must come out as.
#pragma once

#include <string_view>

#include "core/utf8.h"

namespace launcher::test {

// Valid UTF-8 with no control character (C0, DEL, C1): no line break, no
// terminal escape.
inline bool is_one_plain_line(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return false;
    if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) return false;
  }
  return true;
}

}  // namespace launcher::test
