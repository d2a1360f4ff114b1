// The self-updater's part of start-up: its state object and its loop. The
// catalog refresh starts a check through the backend link's hooks.
#pragma once

#include "core/app.h"
#include "runtime/runtime.h"
#include "updater/updates.h"

namespace launcher::updater {

// Registers launcher::updater::Updates, once an install killed while it wrote
// the new program has had its leftover removed.
void register_updates(const App& app, UpdaterConfig config, ProcessHooks hooks);

// The setup step's part: with a public key configured, sets the status to
// idle and starts update_loop, which runs until the runtime shuts down, and
// answers true; without one self-update stays off and no check ever asks
// the backend.
bool start_self_update(const App& app);

}  // namespace launcher::updater
