/*
 * Writes JSON values as compact text and turns the writer's exception into a failed Answer, so
 * callers handle one kind of failure.
 */
#include "commands/command_answer.h"

namespace launcher::commands {

Answer json_answer(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

Answer to_answer(const nlohmann::ordered_json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::ordered_json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace launcher::commands
