// The proof that a folder tree is the one a move of this launcher copied: a
// file ".hearthlode-move" at the tree's top holding the move's id, written
// before the copy's first byte. A record names paths, and a record can be
// restored from a backup, copied from another machine or planted; a folder
// at a recorded path can be anything by now. Only a tree that carries the
// mark of the move on record is ever removed as that move's old tree, and
// its removal takes the mark last, so that what a kill leaves of it still
// proves itself to the next start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/open_folder.h"

namespace launcher::folders {

inline constexpr std::string_view kMoveMarkName = ".hearthlode-move";

// Marks the folder tree as the one the move move_id copies: made new and
// synced, never through a link. A mark an earlier move of this launcher left
// (a plain file holding nothing but an id) is replaced, since a folder is
// moved by one move at a time and that one holds it now; anything else at
// the name is the player's, and the move is refused with a sentence naming
// it. Other failures (a folder that can't be written) answer the
// system's code: the move then goes on, but can't prove the old tree and
// leaves it whole.
Result<void> mark_moved_tree(const std::filesystem::path& tree, const std::string& move_id);

// Whether the folder carries the mark of move_id: a plain file of one name,
// holding that id and nothing else.
bool carries_move_mark(const platform::OpenFolder& tree, const std::string& move_id);

// Takes the mark of move_id out of a folder that stays (a failed copy's
// old folder, an old folder left whole, the copy itself), or an empty one
// a kill left before its id was written; anything else at the name stays.
void remove_move_mark(const std::filesystem::path& tree, const std::string& move_id);

// Removes the tree at path: everything in it first, then the mark, then
// the folder itself. Fails with the first error met, after taking whatever
// else it could.
Result<void> remove_marked_tree(const std::filesystem::path& tree);

}  // namespace launcher::folders
