// Whole files: read at once, and replaced at once so that a crash leaves the
// old bytes or the new ones, never a torn file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::platform {

// The whole file, or nothing when it is missing, not a regular file or
// cannot be read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// Replaces the file's bytes through a temporary file in the same folder,
// fsync and rename; a symbolic link stays and the file it names is replaced,
// and a replaced file keeps its permissions. Fails with the system's
// description of the error.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The same for a file only its owner may read or write (mode 0600); its
// folder is narrowed to the owner too (0700), so nobody else can even list it.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Keeps the file that path names (links followed) beside it under its name
// plus suffix, unless a file of that name is already there. Best effort.
void keep_copy_beside(const std::filesystem::path& path, std::string_view suffix);

}  // namespace launcher::platform
