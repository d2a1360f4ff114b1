// Writing whole byte runs to a file descriptor, and the one way a failed
// change of a file is told: the player reads which file and why, since a
// bare "Read-only file system" leaves them no way to find what to mend.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::platform {

// Writes every byte, going on after a signal or a short write. False, with
// errno telling why, when the system refuses.
bool write_all(int fd, std::string_view bytes);

// "Couldn't {action} {path}: {the system's text for error}", with error as
// its code. Only the failure: whoever ends with it logs it, once.
Error file_failure(std::string_view action, const std::filesystem::path& path, int error);
// file_failure of a write.
Error write_failure(const std::filesystem::path& path, int error);

}  // namespace launcher::platform
