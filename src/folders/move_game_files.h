// The file work of a game-folder move, run on the blocking pool: a rename
// when both places share a file system, else a copy with progress events.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "core/events.h"
#include "core/result.h"
#include "platform/copy_tree.h"
#include "folders/folder_moving_event.h"
#include "folders/unfinished_copy.h"

namespace launcher::folders {

enum class MovedBy { rename, copy };

// The file-system steps a move takes, replaceable so that tests can stage
// failures a healthy machine cannot produce on demand (a full disk).
struct MoveOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename =
      platform::rename_path;
  std::function<platform::CopyError(const std::filesystem::path&, const std::filesystem::path&,
                                    const platform::CopyProgress&)>
      copy = platform::copy_tree;
  MoveClock clock;
};

// Moves the folder tree from `from` to `to`, which is absent, an empty
// folder or what a copy of `from` cut short left there (see
// is_unfinished_copy; cleared first). On failure the old folder is
// untouched, nothing copied is left behind, and the answer is the player's
// sentence naming the folder, or the game file that could not be read.
//
// A copy is marked unfinished (mark_copy) from before its first byte until
// finish_copy(), so that a copy cut short by a crash or a kill is recognised
// and cleared when the move is tried again.
Result<MovedBy> move_game_files(const std::filesystem::path& from, const std::filesystem::path& to,
                                EventSink& events, const MoveOps& ops = {});

}  // namespace launcher::folders
