// The mark of a game-folder copy in progress, and what a copy cut short by
// a crash or a kill may leave behind: recognised and cleared only while it
// is provably the launcher's own work, never the player's files.
#pragma once

#include <filesystem>
#include <system_error>

namespace launcher::folders {

// Marks a copy of the game folder `from` into target as unfinished, from
// before its first byte until finish_copy(): a file ".NAME.hearthlode-copy"
// beside the target, naming `from`.
std::error_code mark_copy(const std::filesystem::path& target, const std::filesystem::path& from);

// A mark stands beside the target; it says nothing of whose copy it was or
// of what the target holds now.
bool has_copy_mark(const std::filesystem::path& target);

// The target is what a copy of the game folder `from` cut short left behind:
// the mark names `from`, and every entry of the target is one the copy made
// (see clear_copy), so removing it loses nothing of the player's.
bool is_unfinished_copy(const std::filesystem::path& target, const std::filesystem::path& from);

// Removes from the target folder what a copy of `from` made there, and the
// folder itself once empty; answers whether the target is gone. An entry
// counts as the copy's when `from` has one of the same name and kind: a link
// with the same text, a file the copy finished (the source's size and time,
// which the copy gives it) or cut short (its bytes begin the source file's).
// Anything else stays where it is, however it got there. Links are never
// followed.
bool clear_copy(const std::filesystem::path& target, const std::filesystem::path& from);

// Drops the mark of a copy, once the new place is recorded or the copy gone.
void finish_copy(const std::filesystem::path& target);

}  // namespace launcher::folders
