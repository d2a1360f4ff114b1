// The page commands that show, move and switch the game folder and open it.
// A move or switch holds the game folder's claim (busy, moving and the lock
// other launchers sharing the folder honour) for its whole run, so no game
// starts and no update restarts meanwhile.
#pragma once

#include <optional>
#include <string>

#include "commands/command_answer.h"
#include "core/app.h"
#include "core/result.h"
#include "folders/game_folder_info.h"
#include "folders/move_game_files.h"
#include "runtime/runtime.h"

namespace launcher::folders {

// The report with the folder's size, measured on the blocking pool. A
// recorded folder that is gone is reported as missing, not as a failure.
runtime::Task<Result<GameFolderInfo>> game_folder(App app);

// Asks the player for a folder and proposes where the game files would go
// there: the folder itself when it is empty or holds game files, else a
// subfolder of its own. Answers null when the player cancels; creates and
// records nothing.
runtime::Task<Result<commands::JsonText>> pick_game_folder(App app);

// Moves the game files to `to` (none: the default place) and records it.
runtime::Task<Result<GameFolderInfo>> move_game_folder(App app, std::optional<std::string> to);
// The same with the file-system steps given, for tests.
runtime::Task<Result<GameFolderInfo>> move_game_folder_with(App app, std::optional<std::string> to, MoveOps ops);

// Records a folder that already holds game files; nothing moves.
runtime::Task<Result<GameFolderInfo>> use_game_folder(App app, std::string path);

// Started once at start-up: finishes on the blocking pool what moves of a
// launcher killed midway left (finish_left_moves).
void finish_left_move(const App& app);

// Shows the game folder in the file manager.
runtime::Task<Result<void>> open_game_folder(App app);

}  // namespace launcher::folders
