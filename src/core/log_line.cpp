/*
 * Turns text into single lines on standard error. Both line writers escape through log_safe first
 * and add the one real line break themselves, then hand the finished line to a single fwrite.
 */
#include "core/log_line.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace launcher {

// A backslash passes unchanged, so an escape in the result can't be told from the same characters
// in the input.
std::string log_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') out += "\\n";
    else if (byte == '\r') out += "\\r";
    else if (byte == '\t') out += "\\t";
    else if (byte < 0x20 || byte == 0x7f) out += fmt::format("\\u{:04x}", byte);
    // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
    else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
             static_cast<unsigned char>(text[i + 1]) >= 0x80)
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));
    else out += text[i];
  }
  return out;
}

namespace {

// One write, so that lines from several threads do not interleave.
void write_line(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

}  // namespace

// The topic is written unescaped; only text goes through log_safe.
void log_line(std::string_view topic, std::string_view text) {
  write_line(fmt::format("{}: {}\n", topic, log_safe(text)));
}

void log_page_line(std::string_view level, std::string_view message) {
  write_line(fmt::format("[ui:{}] {}\n", log_safe(level), log_safe(message)));
}

void exit_at_start(std::string_view message, std::string_view detail) {
  log_line(message, detail);
  std::exit(1);
}

}  // namespace launcher
