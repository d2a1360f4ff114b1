// The player's sentence for a failed step of a game-folder move.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace launcher::folders {

// Chosen by the kind of the system error; folder is the one the failed step
// was working on (the target, or the parent folder being created).
std::string move_error_text(std::error_code error, const std::filesystem::path& folder);

}  // namespace launcher::folders
