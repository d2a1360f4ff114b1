// The self-updater's part of start-up: its state object, wired into the
// catalog refresh, and its loop.
#pragma once

#include <optional>

#include "core/app.h"
#include "runtime/runtime.h"
#include "updater/updates.h"

namespace launcher::updater {

// Registers launcher::updater::Updates and lets the catalog refresh start a
// check when the announced update version changes. Registered after the
// Server state.
void register_updates(const App& app, UpdaterConfig config = UpdaterConfig::from_build(),
                      ProcessHooks hooks = ProcessHooks::platform());

// The setup step's part: with a public key configured, sets the status to
// idle and starts update_loop, whose handle it answers; without one
// self-update stays off and no check ever asks the backend.
std::optional<runtime::AbortHandle> start_self_update(const App& app);

}  // namespace launcher::updater
