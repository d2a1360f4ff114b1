// Lines on standard error for what the program itself notices (a lost
// connection, a refused status). Much of their text comes from outside (a
// service's message, a relay's answer), so it is escaped before it is written.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// The text with every control character (C0, DEL and C1) written as an
// escape: "\n", "\r", "\t", else "\u001b" and the like. Outside text then can
// neither start a log line of its own nor drive the terminal.
std::string log_safe(std::string_view text);

// Writes "{topic}: {text}\n" with the text escaped by log_safe, in one write
// so that lines from several threads do not interleave.
void log_line(std::string_view topic, std::string_view text);

}  // namespace launcher
