// Copying and removing whole folder trees, as a move to another file system
// needs them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace launcher::platform {

// Called after each copied entry that is not a folder, with its byte count.
using CopyProgress = std::function<void(std::uint64_t bytes)>;

// Copies the folder tree at source into target, which must not exist yet.
// Symbolic links are copied as links, never followed: following them would
// copy data from outside the tree, and loop on a link to a parent. Files keep
// their permissions and times; each folder gets its permissions and times
// last, so a read-only source folder does not block filling its copy.
// Stops at the first error and answers it; an empty code means success.
[[nodiscard]] std::error_code copy_tree(const std::filesystem::path& source,
                                        const std::filesystem::path& target,
                                        const CopyProgress& progress);

// Removes a file, a link or a whole folder tree, read-only folders included;
// links are removed as links, never followed. Answers the first error met,
// after removing whatever else it could.
std::error_code remove_tree(const std::filesystem::path& path);

}  // namespace launcher::platform
