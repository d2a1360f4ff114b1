// The game writes its log as log4j XML events when its logging configuration
// asks for it; these turn such events back into plain lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher::process {

// Per output stream: the head of the event being read, and whether a CDATA
// section runs on over several lines.
struct Log4jState {
  std::string prefix;
  bool in_message_body = false;
};

// Puts the text a line stands for into text, whose storage is kept for the
// next line; false for lines that only carry markup. line must not point
// into text.
bool log4j_line_to_text(std::string_view line, Log4jState& state, std::string& text);

// The raw value of ` name="..."` in the text.
std::optional<std::string> xml_attribute(std::string_view text, std::string_view name);

}  // namespace launcher::process
