/*
 * Ends a game by running the usual exit wait with a stop signal already raised.
 */
#include "minecraft/process/end_game.h"

namespace launcher::process {

runtime::Task<GameExit> end_game(GameProcess game) {
  auto signal = make_stop_signal();
  signal.first.stop();
  auto waiting = wait_for_game_exit(std::move(game), std::move(signal.second));
  co_return co_await std::move(waiting);
}

}  // namespace launcher::process
