#include "core/quoted_text.h"

#include "core/log_line.h"
#include "core/utf8.h"

namespace launcher {

namespace {

std::string cut_and_escape(std::string_view outside, std::size_t max_chars, bool in_quotes) {
  const std::string_view kept = first_chars(outside, max_chars);
  std::string text;
  for (char c : utf8_lossy(kept)) {
    // Inside quotes, the text's own quote or backslash must not read as the
    // quote's end or as one of log_safe's escapes.
    if (in_quotes && (c == '"' || c == '\\')) text += '\\';
    text += c;
  }
  std::string out = log_safe(text);
  if (kept.size() < outside.size()) out += "...";
  return out;
}

}  // namespace

std::string bounded_text(std::string_view outside, std::size_t max_chars) {
  return cut_and_escape(outside, max_chars, false);
}

std::string quoted_text(std::string_view outside, std::size_t max_chars) {
  return "\"" + cut_and_escape(outside, max_chars, true) + "\"";
}

}  // namespace launcher
