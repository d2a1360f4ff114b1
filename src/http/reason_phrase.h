// The registered reason phrases of HTTP status codes, for messages that show
// a status to the player ("404 Not Found").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher::http {

// The standard phrase of a status code, none for a code without one.
std::optional<std::string_view> reason_phrase(int status);

// The code and its phrase: "404 Not Found", "599 <unknown status code>".
std::string status_text(int status);

}  // namespace launcher::http
