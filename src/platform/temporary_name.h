// The one way a file is written under a name of its own before a rename
// puts it in place: ".NAME.tmp-" and twelve random hexadecimal digits,
// beside the file it becomes. Two launchers filling one folder then never
// write into one temporary file, and the start-up clean-up knows every
// temporary file a write cut short left behind.
#pragma once

#include <string>
#include <string_view>

namespace launcher::platform {

// A fresh temporary name for the file `name`. A long name is cut (at a
// character's start) so the whole fits a file system's 255 bytes.
std::string temporary_name(std::string_view name);

// Whether name is one temporary_name gives.
bool is_temporary_name(std::string_view name);

}  // namespace launcher::platform
