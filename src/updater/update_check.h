// Asking the backend for a newer release, downloading and verifying it, and
// the background loop that does so at start and every six hours.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "runtime/runtime.h"

namespace launcher::updater {

// One check; its outcome is the status it leaves. Runs only from idle,
// upToDate or failed, and only when the catalog came from the backend (it
// asks the catalog's base).
runtime::Task<void> check_for_update(App app);

// The backend address a check asks; none while the catalog did not come from
// the backend.
using BaseSource = std::function<std::optional<std::string>(const App&)>;

// check_for_update with the base taken from source, read after the status
// allowed the check.
runtime::Task<void> check_for_update_at(App app, BaseSource source);

}  // namespace launcher::updater
