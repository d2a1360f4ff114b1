// The rule for a backend address as the player types it (the serverUrl
// setting) and as the backend announces it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher::settings {

// The text as typed, trimmed of Unicode white space and of every trailing
// "/", when it is an absolute http or https URL with a host; else nothing.
std::optional<std::string> normalize_server_url(std::string_view text);

}  // namespace launcher::settings
