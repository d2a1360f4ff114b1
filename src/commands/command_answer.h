// Turning a command body's result into the answer: its value as compact JSON
// text, or its message unchanged.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "commands/command_call.h"
#include "core/result.h"
#include "records/record.h"

namespace launcher::commands {

// A value already written as compact JSON text by its record's writer.
struct JsonText {
  std::string text;
};

// A JSON value as compact text; a value the writer refuses (text that is not
// UTF-8) gives the writer's own message.
Answer json_answer(const nlohmann::json& value);

inline Answer to_answer(const JsonText& value) { return value.text; }
inline Answer to_answer(const nlohmann::json& value) { return json_answer(value); }
Answer to_answer(const nlohmann::ordered_json& value);  // members in their own order
inline Answer to_answer(std::nullptr_t) { return std::string("null"); }
inline Answer to_answer(bool value) { return std::string(value ? "true" : "false"); }
inline Answer to_answer(const std::string& value) { return json_answer(value); }

// A record, members in declaration order.
template <records::Described T>
Answer to_answer(const T& value) {
  return records::to_compact(value);
}

// None answers null.
template <class T>
Answer to_answer(const std::optional<T>& value) {
  if (!value) return std::string("null");
  return to_answer(*value);
}

template <class T>
Answer to_answer(const Result<T>& result) {
  if (!result) return fail(result.error());
  if constexpr (std::is_void_v<T>) return std::string("null");
  else return to_answer(*result);
}

}  // namespace launcher::commands
