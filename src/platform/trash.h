// The desktop's trash (the freedesktop trash, through GIO): items moved
// there can be restored by the player.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace launcher::platform {

// Moves the file or folder to the trash. The failure is the system's
// description. Blocks: run it on the blocking pool.
Result<void> move_to_trash(const std::filesystem::path& path);

}  // namespace launcher::platform
