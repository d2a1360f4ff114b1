// Asking the backend for a newer release, downloading and verifying it, and
// the background loop that does so at start and every six hours.
#pragma once

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "runtime/runtime.h"

namespace launcher::updater {

// One check; its outcome is the status it leaves. Runs only from idle,
// upToDate or failed, and only when the catalog came from the backend (it
// asks the catalog's base).
runtime::Task<void> check_for_update(App app);

// Starts check_for_update as a task of its own, for callers that do not wait
// for it (the catalog refresh when the announced update version changes).
runtime::AbortHandle spawn_update_check(const App& app);

// Waits the first delay, then checks forever, waiting the interval after
// each check ends.
runtime::Task<void> update_loop(App app);

// For the setup step: when a public key is configured, sets the status to
// idle and starts update_loop; otherwise leaves self-update off.
void start_self_update(const App& app);

// The command bodies.
runtime::Task<nlohmann::json> update_check_command(App app);
nlohmann::json update_status_command(const App& app);

}  // namespace launcher::updater
