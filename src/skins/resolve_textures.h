// Filling a textures answer of the backend with the image data the pages
// show, from the texture cache or the backend's texture files.
#pragma once

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "runtime/runtime.h"

namespace launcher::skins {

// For "skin" and then "cape": an object entry whose "hash" is a text gets
// "data", the image as a PNG data URL, or null when it could not be fetched
// (one line on standard error; the next call tries again). Everything else
// is passed on as the backend sent it. Never fails.
runtime::Task<nlohmann::json> resolve_textures(App app, nlohmann::json textures);

// After a change: tells the companion mod whose textures changed (when the
// answer names a "uuid"), then resolves the answer.
runtime::Task<nlohmann::json> announce_textures_changed(App app, nlohmann::json answer);

}  // namespace launcher::skins
