// Asking the backend for a newer release, downloading and verifying it, and
// the background loop that does so at start and every six hours.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/app.h"
#include "runtime/runtime.h"

namespace launcher::updater {

// One check; its outcome is the status it leaves. Runs only from idle,
// upToDate or failed (of two checks that overlap, one runs), and only when
// the catalog came from the backend (it asks the catalog's base).
runtime::Task<void> check_for_update(App app);

// The backend address a check asks; none while the catalog did not come from
// the backend.
using BaseSource = std::function<std::optional<std::string>(const App&)>;

// check_for_update with the base taken from source, read after the status
// allowed the check.
runtime::Task<void> check_for_update_at(App app, BaseSource source);

// The base of the held catalog: set only when it was fetched from the backend.
std::optional<std::string> catalog_update_base(const App& app);

// Starts check_for_update as a task of its own, held by Updates, for callers
// that do not wait for it; nothing while the one started before still runs.
void start_update_check(const App& app);

// Waits the first delay, then checks forever, waiting the interval after
// each check ends, whatever its outcome.
runtime::Task<void> update_loop(App app);

}  // namespace launcher::updater
