// The player's sentence for a failed step of a game-folder move.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/copy_tree.h"

namespace launcher::folders {

// Chosen by the kind of the system error; folder is the one the failed step
// was working on (the target, or the parent folder being created).
std::string move_error_text(std::error_code error, const std::filesystem::path& folder);

// A failed copy into target: a source entry that could not be read is named
// itself, since blaming the target would send the player to the wrong place,
// and so is a link the target refused to hold.
std::string copy_error_text(const platform::CopyError& error, const std::filesystem::path& target);

// A move finds another one copying the game files into target right now.
std::string copy_running_text(const std::filesystem::path& target);

}  // namespace launcher::folders
