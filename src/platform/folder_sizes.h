// Sizes of folder trees. Neither follows symbolic links, so a link to a large
// folder elsewhere never inflates the game folder's size or a move's total.
#pragma once

#include <cstdint>
#include <filesystem>

namespace launcher::platform {

// Bytes of the files under a folder: links are neither followed nor counted,
// unreadable folders and entries are skipped. Walks with an explicit stack,
// so a deep tree cannot exhaust the thread's stack. Never fails.
std::uint64_t folder_tree_size(const std::filesystem::path& folder);

// Bytes of a file or folder tree with every link counted as itself (its own
// small size); a path that cannot be read counts 0. Never fails.
std::uint64_t dir_size(const std::filesystem::path& path);

}  // namespace launcher::platform
