// Named data profiles: LAUNCHER_PROFILE picks a data folder of its own (and
// an instances root of its own), so several launchers can run side by side.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher::folders {

// The name trimmed of Unicode white space when what remains is not empty and
// holds only ASCII letters, digits, "-" and "_"; none otherwise.
std::optional<std::string> valid_profile_name(std::string_view raw);

// valid_profile_name of LAUNCHER_PROFILE; none when it is unset.
std::optional<std::string> profile_env_name();

}  // namespace launcher::folders
