// Writing whole byte runs to a file descriptor, and the one way a failed
// write of a file is told: the player reads the system's text, the path
// goes to the log line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher::platform {

// Writes every byte, going on after a signal or a short write. False, with
// errno telling why, when the system refuses.
bool write_all(int fd, std::string_view bytes);

// The system's text for error, after a log line naming path.
std::string write_failure(const std::filesystem::path& path, int error);

}  // namespace launcher::platform
