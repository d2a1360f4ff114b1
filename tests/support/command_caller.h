// Calls page commands through the application's command table, as the shell
// does, and waits for their answers.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_call.h"
#include "core/app.h"

namespace launcher::test {

// The answer of one call: the compact JSON text, or the message.
commands::Answer call_command(const App& app, std::string name, nlohmann::json args,
                              std::chrono::milliseconds wait = std::chrono::seconds(20));

}  // namespace launcher::test
