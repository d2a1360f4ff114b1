// Whole files: read at once, and replaced at once so that a crash leaves the
// old bytes or the new ones, never a torn file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::platform {

// Far beyond any record file the program writes itself.
inline constexpr std::uint64_t kMaxWholeFileBytes = std::uint64_t{64} << 20;

// The whole file, or nothing when it is missing, not a regular file (a pipe
// or a device is never opened for reading in a way that could block), cannot
// be read or holds more than max_bytes.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::uint64_t max_bytes = kMaxWholeFileBytes);
// The same with the system's description of why the file could not be read.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxWholeFileBytes);

// The same file, whatever its size, handed to take piece by piece in order,
// so that it never has to fit in memory. Answers take's first failure as it
// is, or the system's description of why the file could not be read.
Result<void> read_file_in_pieces(const std::filesystem::path& path,
                                 const std::function<Result<void>(const std::string& piece)>& take);

// Replaces what the path names through a temporary file in the same folder,
// fsync and rename (fill_file_in, which says why the folder is flushed too). The path itself is replaced: a symbolic link there is
// replaced by the file, never followed, so nothing outside the folder is
// written. The file is private to the user (mode 600). Fails with a
// sentence that names the path and gives the system's description of the
// error.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The same, and the file's folder is narrowed to the owner (0700) too, so
// nobody else can even list it.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace launcher::platform
