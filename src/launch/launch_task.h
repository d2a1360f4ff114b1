// The task of one accepted launch: runs the pipeline, turns its outcome into
// events, records the installed profile, and stays with the game until it
// exits. Every way through it ends with the launch slot free again.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/app.h"
#include "http/client.h"
#include "runtime/runtime.h"
#include "packs/pack_profile.h"

namespace launcher::launch {

runtime::Task<void> launch_task(App app, packs::Playable playable, std::shared_ptr<http::Client> client,
                                std::optional<std::string> join_address);

}  // namespace launcher::launch
