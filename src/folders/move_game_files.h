// The file work of a game-folder move, run on the blocking pool: a rename
// when both places share a file system, else a copy with progress events.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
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
  std::optional<CopyMark> mark;  // a copy's: dropped once the new place is recorded and the old tree is gone
  platform::MadeFolders made;    // made on the way to the target, for an undo
};

// Moves the folder tree from `from` to `to`, which is absent, an empty
// folder or what a copy of `from` cut short left there (see left_copy;
// cleared first). On failure the old folder is untouched, nothing copied
// is left behind, nor any folder made on the way, and the answer is the
// player's sentence naming the folder, or the game file that could not be
// read, or a file in the way of the copy's mark.
//
// A copy is marked unfinished (CopyMark) from before its first byte until
// the answer's mark goes, so that a copy cut short by a crash or a kill is
// recognised and cleared when the move is tried again, and one still running
// is never taken for such.
Result<MovedFiles> move_game_files(const std::filesystem::path& from, const std::filesystem::path& to,
                                   EventSink& events, const MoveOps& ops = {});

// Finishes a move once its new place is recorded: a copy's old tree is
// removed, and the copy's mark goes after it. The old tree first takes a
// temporary name of its own beside it (platform::temporary_name), locked
// from before it has that name until it is gone, so that a kill meanwhile
// leaves the old place free at once, and the rest of the tree a temporary
// that finish_left_removal, led there by the mark, recognises as abandoned.
// A folder that cannot be renamed so (a mount point, a link, a file system
// that keeps no locks) is removed where it is.
void finish_move(MovedFiles moved, const std::filesystem::path& from, const MoveOps& ops = {});

// Puts back what move_game_files did once its new place can't be recorded:
// renamed back, or the copy removed, and the folders made on the way too.
void undo_move(MovedFiles moved, const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace launcher::folders
