// What ends a launch at any of its seams until its game is told to run: the
// player's cancel, or the end of the sign-in the launch began under.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/app.h"
#include "core/result.h"

namespace launcher::launch {

// The sign-in a launch begins under, as its checkpoints compare it.
std::uint64_t account_generation(const App& app);

// A cancel once the player asked to stop; the account sentence once the
// sign-in numbered account_generation has ended.
Result<void> launch_checkpoint(const App& app, const std::atomic<bool>& cancel, std::uint64_t account_generation);

}  // namespace launcher::launch
