/*
 * Wraps a name in a first-strong isolate so its writing direction cannot reorder the text around
 * it. Isolate marks inside the name are dropped, since a stray closing one would end the wrapper
 * early.
 */
#include "core/bidi_isolate.h"

namespace launcher {

namespace {

constexpr std::string_view kFirstStrongIsolate = "\u2068";
constexpr std::string_view kPopDirectionalIsolate = "\u2069";

// U+2066..U+2069 are E2 81 A6..A9 in UTF-8.
bool isolate_mark_at(std::string_view text, std::size_t at) {
  // The length test comes first, so a sequence cut short at the end isn't read past.
  return text.size() - at >= 3 && static_cast<unsigned char>(text[at]) == 0xE2 &&
         static_cast<unsigned char>(text[at + 1]) == 0x81 && static_cast<unsigned char>(text[at + 2]) >= 0xA6 &&
         static_cast<unsigned char>(text[at + 2]) <= 0xA9;
}

}  // namespace

std::string bidi_isolate(std::string_view name) {
  std::string out;
  out.reserve(name.size() + kFirstStrongIsolate.size() + kPopDirectionalIsolate.size());
  out += kFirstStrongIsolate;
  for (std::size_t at = 0; at < name.size();) {
    if (isolate_mark_at(name, at)) {
      at += 3;
      continue;
    }
    out += name[at++];
  }
  out += kPopDirectionalIsolate;
  return out;
}

}  // namespace launcher
