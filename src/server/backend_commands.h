// Bodies of the page commands that talk to the backend through this
// subsystem: the catalog and the friends list.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_answer.h"
#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"
#include "server/catalog_records.h"

namespace launcher::server {

// A fresh catalog on every call: the backend's, else the cached or embedded one.
runtime::Task<Result<commands::JsonText>> get_catalog(App app);

// Ask the backend to befriend or unfriend a player; answers its reply unchanged.
runtime::Task<Result<nlohmann::json>> friend_add(App app, std::string username);
runtime::Task<Result<nlohmann::json>> friend_remove(App app, std::string username);

}  // namespace launcher::server
