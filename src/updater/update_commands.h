// The page commands of self-update; update_restart is in update_restart.h.
#pragma once

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::updater {

// Runs one check to its end (or not at all, see check_for_update) and
// answers the status it left.
runtime::Task<Result<nlohmann::ordered_json>> update_check(App app);

// The current status.
Result<nlohmann::ordered_json> update_status(const App& app);

}  // namespace launcher::updater
