// Reading the members of a message from the friends service or the companion
// mod: a value is passed on as it came (null when missing), a text counts as
// empty when missing or of another type.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace launcher::friends {

inline nlohmann::json value_of(const nlohmann::json& message, const char* key) {
  if (!message.is_object()) return nullptr;
  auto it = message.find(key);
  return it == message.end() ? nlohmann::json() : *it;
}

inline std::string text_of(const nlohmann::json& message, const char* key) {
  auto value = value_of(message, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace launcher::friends
