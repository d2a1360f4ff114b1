// Renaming and removing what a path names: files, links and whole folder
// trees in the caller's own folders, reached as any path is.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace launcher::platform {

// Renames from to to, as a move within one file system does: a file at to
// is replaced, a folder there only when empty. Fails naming both paths,
// with the system's code (EXDEV across file systems, ENOTEMPTY onto a
// folder that holds anything).
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file, a link or a whole folder tree, read-only folders included;
// links are removed as links, never followed. Fails with the first error
// met, after removing whatever else it could; nothing at path counts as
// removed.
Result<void> remove_tree(const std::filesystem::path& path);

// Removes the file (or link) at path; one that is not there counts as
// removed. Fails with a sentence that names the path.
Result<void> remove_file(const std::filesystem::path& path);

}  // namespace launcher::platform
