// Bodies of the page commands that belong to the core itself.
#pragma once

#include <string>

#include "commands/command_answer.h"
#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::commands {

// Fails always: the launcher has no download folder to move out of.
Result<void> move_to_applications(const App& app);

// The application's version, major.minor.patch.
Result<std::string> app_version(const App& app);

// Writes "[ui:{level}] {message}\n" to standard error, both as sent except
// that control characters are written as escapes (see core/log_line.h).
Result<void> log_frontend(const App& app, std::string level, std::string message);

// The system report: os, arch, total memory and the installed Java.
runtime::Task<Result<JsonText>> system_info(App app);

}  // namespace launcher::commands
