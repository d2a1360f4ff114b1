// launch_pipeline: the one long operation that turns a profile into a
// running game, reporting its stages as it goes. It ends with the started
// game or one sentence for the player (a cancel, for a cancel). Its
// checkpoints end it on a cancel and once the sign-in numbered
// account_generation has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/result.h"
#include "http/client.h"
#include "launch/launch_timings.h"
#include "minecraft/process/game_process.h"
#include "runtime/runtime.h"
#include "packs/pack_profile.h"

namespace launcher::launch {

// What the player reads as the game starts on a Java that takes the access
// token only on its command line (one older than 9, or one that would not
// say its version), which every user of the computer can read.
inline constexpr std::string_view kTokenInSight =
    "This Java can't keep your sign-in private: other users of this computer can read it while Minecraft runs. "
    "Java 9 or newer keeps it private.";

runtime::Task<Result<process::GameProcess>> launch_pipeline(App app, packs::Playable playable,
                                                            std::shared_ptr<http::Client> client,
                                                            std::optional<std::string> join_address,
                                                            std::shared_ptr<const std::atomic<bool>> cancel,
                                                            std::uint64_t account_generation, LaunchTimings timings);

}  // namespace launcher::launch
