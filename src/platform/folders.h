// Where the user's folders are on this system.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace launcher::platform {

// The product name, which also names its application-data folder.
inline constexpr const char* kProductName = "Hearthlode";

// The user's home folder: $HOME, else the account's entry in the user
// database. Fails with "unknown path" when neither gives an absolute path.
Result<std::filesystem::path> home_folder();

// The user's data folder joined with the product name:
// $XDG_DATA_HOME/Hearthlode, or ~/.local/share/Hearthlode when the variable
// is unset, empty or not an absolute path. Nothing is created.
Result<std::filesystem::path> app_data_folder();

}  // namespace launcher::platform
