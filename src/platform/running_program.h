// The running program as a file and a process: where its executable lives,
// swapping that file for a new one, and replacing the process with a program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/file_beneath.h"

namespace launcher::platform {

// The running program's executable file. After the file was replaced on disk
// this is still its path, which now holds the new program.
Result<std::filesystem::path> current_executable();

// The arguments the running program was started with, its name first.
std::vector<std::string> current_arguments();

// The running program's process id.
std::uint32_t current_process_id();

// Raises the process's soft limit of open files to its hard limit, so that a
// burst of local connections (each holding a descriptor for a moment) cannot
// leave a launch without one. A limit the system refuses to raise stays.
void raise_open_file_limit();

// The open-file limit a child is started with when this process's differs
// from the one it started with: the starting soft limit, so that a program
// that cannot handle many descriptors (select() stops at 1024) is not handed
// the raised one. None when the limit is as it started.
struct OpenFileLimit {
  std::uint64_t soft;
  std::uint64_t hard;
};
std::optional<OpenFileLimit> open_file_limit_for_children();

// Writes bytes as a new executable file in target's folder and renames it
// over target, so that target is either the old or the complete new file.
// The new file must first pass starts, given its temporary path (a start
// of the program there): until it has, target stays the old program.
Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes, const WrittenCheck& starts);

// Removes the new program files that installs killed midway left beside
// target; a file an install still writes (it holds a lock on it), or one
// made in the last kFreshUpdateSeconds, is left.
inline constexpr long kFreshUpdateSeconds = 60;
void remove_stale_updates(const std::filesystem::path& target);

// Replaces the process with program, keeping the environment. Descriptors
// other than the standard three are closed on the way. Returns only when the
// program could not be started.
Result<void> exec_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace launcher::platform
