// Commands of the friends side that the pages call.
#pragma once

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"

namespace launcher::friends {

// The snapshot in its fixed key order; it cannot fail.
Result<nlohmann::ordered_json> friends_state(const App& app);

}  // namespace launcher::friends
