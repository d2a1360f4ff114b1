// The lines of a companion-mod connection as text, apart from the socket:
// the first one authenticates, each later one is a message, nothing, or the
// end of the connection.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace launcher::ipc {

// Whether a first line authenticates: a JSON object of type "auth" whose
// token matches byte for byte (compared in constant time).
bool authenticates(std::string_view line, std::string_view token);

// A line after the first: a message to handle; one to skip (not JSON, or
// nested deeper than the record reader allows); or, for a line that is not
// UTF-8, the end of the connection.
struct ModLine {
  enum class Kind { message, skip, end };
  Kind kind = Kind::skip;
  nlohmann::json message;  // Kind::message only
};
ModLine read_mod_line(std::string_view line);

}  // namespace launcher::ipc
