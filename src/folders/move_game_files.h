// The file work of a game-folder move, run on the blocking pool: a rename
// when both places share a file system, else a copy with progress events.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "core/events.h"
#include "core/result.h"
#include "platform/copy_tree.h"
#include "platform/made_folders.h"
#include "platform/path_changes.h"
#include "folders/folder_moving_event.h"
#include "folders/moved_tree_mark.h"
#include "folders/unfinished_copy.h"

namespace launcher::folders {

enum class MovedBy { rename, copy };

// The file-system steps a move takes, replaceable so that tests can stage
// failures a healthy machine cannot produce on demand (a full disk).
struct MoveOps {
  std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)> rename =
      platform::rename_path;
  std::function<platform::CopyError(const std::filesystem::path&, const std::filesystem::path&,
                                    const platform::CopyProgress&)>
      copy = platform::copy_tree;
  // Flushes the copy's drive before the new place is recorded.
  std::function<std::error_code(const std::filesystem::path&)> sync = platform::sync_file_system;
  // Removes the old tree, under its temporary name, once a copy's new place
  // is recorded: its mark last (remove_marked_tree).
  std::function<Result<void>(const std::filesystem::path&)> remove = remove_marked_tree;
  MoveClock clock;
};

// What a move that went through leaves for the rest of it to finish or undo.
struct MovedFiles {
  MovedBy by;
  std::filesystem::path to;
  std::optional<MoveInProgress> record;  // a copy's: ended once the old tree is gone
  std::optional<CopyMark> mark;          // a copy's: dropped once the new place is recorded and the old tree is gone
  platform::MadeFolders made;            // made on the way to the target, for an undo
  bool old_tree_marked = false;          // a copy's: the old tree carries the move's mark, so it may go
};

// Moves the folder tree from `from` to `to`, which is absent or an empty
// folder. On failure the old folder is untouched, nothing copied
// is left behind, nor any folder made on the way, and the answer is the
// player's sentence naming the folder, or the game file that could not be
// read, or a file in the way of the copy's marks.
//
// A copy is on record (MoveInProgress) from before its first byte until
// its old tree is gone, so that whatever a crash or a kill leaves of it is
// found and cleared by a later start (finish_left_moves), and marked
// (CopyMark) until its new place is recorded and the old tree is gone, so
// that a move of any launcher into the same place knows it runs. The old
// tree carries the move's own mark (moved_tree_mark.h) from before the
// copy too, which alone lets it go later. A copy is answered only once its
// drive has it on disk.
Result<MovedFiles> move_game_files(const std::filesystem::path& from, const std::filesystem::path& to,
                                   EventSink& events, const MoveOps& ops = {});

// Records the new place through `write`, noting on the move's record before
// and after it how far it got, so that a kill on either side of the write
// leaves the old folder or the copy for a later start to take, and never
// the game folder. Fails when the record could not be written.
Result<void> record_new_place(MovedFiles& moved, const std::function<Result<void>()>& write);

// Finishes a move once its new place is recorded: a copy's old tree is
// removed (remove_old_tree, under the temporary name on the move's record),
// and the copy's mark goes after it. The move's record ends either way: an
// old tree that did not go whole fails with a sentence saying where what
// is left lies, which is the player's from then on, and never acted on by
// a later start.
Result<void> finish_move(MovedFiles moved, const std::filesystem::path& from, const MoveOps& ops = {});

// Removes the old tree at `from` of the move `move_id`, proven to be that
// tree: it carries the move's mark, and it goes only under the move's
// temporary name `hidden` beside `from` (platform::TemporaryFolder, locked
// from before it has that name until it is gone), so that a kill meanwhile
// leaves the old place free at once and the rest under a name on record.
// The caller holds the folder's exclusive claim. Nothing is ever removed at
// `from` itself: a folder that can't be renamed so (a mount point, one in
// a folder the player may not write, a link) stays whole, and so does one
// without the mark (whatever a record says). Where `hidden` is there
// already, a removal was cut short: only what is left there goes, when it
// carries the mark, and a folder at `from` is someone else's since.
// Answers where something of the old tree is left, none when all of it
// went.
std::optional<std::filesystem::path> remove_old_tree(
    const std::filesystem::path& from, const std::string& hidden, const std::string& move_id,
    const std::function<Result<void>(const std::filesystem::path&)>& remove);

// Where the old tree at `from` lies under its temporary name `hidden`.
std::filesystem::path hidden_old_tree(const std::filesystem::path& from, const std::string& hidden);

// The sentence for an old tree that did not go whole.
std::string old_tree_left_text(const std::filesystem::path& moved_to, const std::filesystem::path& left);

// Finishes or clears what moves killed midway left, from their records
// (unfinished_copy.h), at any later start and before any later move.
// For each recorded move no running launcher holds, given the game folder
// the record names now: before its new place was recorded, the target
// holds at most a copy, and the copy's own work goes (clear_copy, against
// the game folder, which holds the same files wherever it moved since);
// once it was recorded, the old tree goes (remove_old_tree). Each only
// with the proof the move left (the mark beside the copy, the mark in the
// old tree) and while nobody else holds the folder (its exclusive claim,
// taken here): a game another installation runs from it keeps it, and the
// record, until a later start. The game folder itself, or a folder that
// holds it or lies in it, is never touched. A record whose folder's drive
// isn't there is kept until it is back. A move whose leftovers all went,
// or whose record proves nothing, leaves no record and no mark; one whose
// leftovers could not all go keeps both, to be tried again.
void finish_left_moves(const std::filesystem::path& game_folder);

// Puts back what move_game_files did once its new place can't be recorded:
// renamed back, or the copy removed, and the folders made on the way too.
void undo_move(MovedFiles moved, const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace launcher::folders
