#pragma once

#include <string_view>

namespace launcher::settings {

// A profile id usable as a folder name and kept in the library lists: 1 to 64
// bytes, each an ASCII letter, an ASCII digit, "-" or "_".
bool valid_profile_id(std::string_view id);

}  // namespace launcher::settings
