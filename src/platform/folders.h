// Where the user's folders are on this system.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "platform/temporary_folder.h"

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

// A new, empty folder in the system's temporary folder ($TMPDIR when it is an
// absolute path, else /tmp) under a temporary name for `name`
// (platform::temporary_name), readable only by the user (0700): another
// account on the machine can neither see into it nor plant files there
// before it is used. Locked while the answer lives and removed with it
// (TemporaryFolder). The folders for `name` that launchers killed meanwhile
// left (also those earlier versions named NAME "-" and six characters) are
// swept as it is made. Fails with the system's description of the error.
Result<TemporaryFolder> make_private_temp_folder(std::string_view name);

}  // namespace launcher::platform
