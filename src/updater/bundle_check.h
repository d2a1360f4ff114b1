// What a bundle must show before it is kept as the pending release, and again
// before it replaces the program: both the download and the restart ask here.
#pragma once

#include <string_view>

#include "core/result.h"
#include "updater/updates.h"

namespace launcher::updater {

// The release's signature (verify_release), then a whole program this
// computer can start: a bundle the restart would refuse is never offered
// as ready. Hashes the whole bundle: blocking-pool work for a large one.
Result<void> check_bundle(const UpdaterConfig& config, std::string_view signature, std::string_view bundle,
                          std::string_view version);

}  // namespace launcher::updater
