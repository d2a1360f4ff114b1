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

// The text a line stands for, or none for lines that only carry markup.
std::optional<std::string> log4j_line_to_text(std::string_view line, Log4jState& state);

// The raw value of ` name="..."` in the text.
std::optional<std::string> xml_attribute(std::string_view text, std::string_view name);

}  // namespace launcher::process
