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

// A line the pages forward: "[ui:{level}] {message}\n", both escaped.
void log_page_line(std::string_view level, std::string_view message);

// Ends a start-up that cannot go on: "{message}: {detail}" is written as a
// log line (the detail, often a library's or the system's text, escaped like
// any other) and the process exits with status 1.
[[noreturn]] void exit_at_start(std::string_view message, std::string_view detail);

}  // namespace launcher
