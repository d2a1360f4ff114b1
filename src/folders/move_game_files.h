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
  // Removes the old tree once a copy's new place is recorded.
  std::function<Result<void>(const std::filesystem::path&)> remove = platform::remove_tree;
  MoveClock clock;
};

// What a move that went through leaves for the rest of it to finish or undo.
struct MovedFiles {
  MovedBy by;
  std::filesystem::path to;
  std::optional<MoveInProgress> record;  // a copy's: ended once the old tree is gone
  std::optional<CopyMark> mark;          // a copy's: dropped once the new place is recorded and the old tree is gone
  platform::MadeFolders made;            // made on the way to the target, for an undo
};

// Moves the folder tree from `from` to `to`, which is absent or an empty
// folder. On failure the old folder is untouched, nothing copied
// is left behind, nor any folder made on the way, and the answer is the
// player's sentence naming the folder, or the game file that could not be
// read, or a file in the way of the copy's mark.
//
// A copy is on record (MoveInProgress) from before its first byte until
// its old tree is gone, so that whatever a crash or a kill leaves of it is
// found and cleared by a later start (finish_left_moves), and marked
// (CopyMark) until its new place is recorded and the old tree is gone, so
// that a move of any launcher into the same place knows it runs.
Result<MovedFiles> move_game_files(const std::filesystem::path& from, const std::filesystem::path& to,
                                   EventSink& events, const MoveOps& ops = {});

// Records the new place through `write`, noting on the move's record before
// and after it how far it got, so that a kill on either side of the write
// leaves the old folder or the copy for a later start to take, and never
// the game folder. Fails when the record could not be written.
Result<void> record_new_place(MovedFiles& moved, const std::function<Result<void>()>& write);

// Finishes a move once its new place is recorded: a copy's old tree is
// removed (remove_old_tree, under the temporary name on the move's record),
// and the copy's mark goes after it. An old tree that did not go whole
// fails with a sentence saying where what is left lies; the move's record
// stays then, so a later start finds it again.
Result<void> finish_move(MovedFiles moved, const std::filesystem::path& from, const MoveOps& ops = {});

// Removes the old tree at `from`: first renamed to `hidden` beside it
// (platform::TemporaryFolder, locked from before it has that name until it
// is gone), so that a kill meanwhile leaves the old place free at once and
// the rest under a name on record. A folder that cannot be renamed so (a
// mount point, a link, a file system that keeps no locks) is removed where
// it is. Where `hidden` is there already, a removal was cut short: only what
// is left there goes, and a folder at `from` is someone else's since. Answers
// where something of the old tree is left, none when all of it went.
std::optional<std::filesystem::path> remove_old_tree(
    const std::filesystem::path& from, const std::string& hidden,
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
// once it was recorded, the old tree goes (remove_old_tree). The game
// folder itself is never touched, and the old folder only while the move's
// record says the new place was recorded. A move whose leftovers all went
// leaves no record and no mark; one whose leftovers could not all go keeps
// both, to be tried again.
void finish_left_moves(const std::filesystem::path& game_folder);

// Puts back what move_game_files did once its new place can't be recorded:
// renamed back, or the copy removed, and the folders made on the way too.
void undo_move(MovedFiles moved, const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace launcher::folders
