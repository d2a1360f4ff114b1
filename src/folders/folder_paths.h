// Comparing and showing folder paths. Comparisons work on the folders a path
// really names: two folders are one when their device and inode say so, so a
// folder seen at a second place (a bind mount, a link) is known there, and
// only a place not there yet is told by its path, absolute, lexically
// normalised, with symbolic links resolved for the part of the path that
// exists. Comparing text alone would let "/games/../mc/sub" or a bind mount
// of "/mc" pass as outside "/mc" and copy a tree into itself.
#pragma once

#include <filesystem>
#include <string>

namespace launcher::folders {

// The folder the path names, as described above; no trailing separator.
std::filesystem::path resolved_folder(const std::filesystem::path& path);

// The folder a link at path names, when path itself is a link (the player
// picked the folder through one); else path as it is.
std::filesystem::path through_own_link(const std::filesystem::path& path);

// Both paths name the same folder: by device and inode when either is there.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// One folder lies inside the other, or they are the same; "/mc2" is not
// inside "/mc".
bool nested_folders(const std::filesystem::path& a, const std::filesystem::path& b);

// "~/" and the rest when the path is the home folder or lies inside it,
// else the path itself. An empty home means none is known.
std::string display_path(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace launcher::folders
