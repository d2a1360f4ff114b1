// Ending a game whose launch ended before anyone was told it runs.
#pragma once

#include "minecraft/process/game_process.h"
#include "runtime/runtime.h"

namespace launcher::process {

// Kills the game with its group, as a stop does, and waits until it has
// been reaped.
runtime::Task<GameExit> end_game(GameProcess game);

}  // namespace launcher::process
