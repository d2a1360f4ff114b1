// Reading single members of a JSON message from a peer (the friends service,
// the companion mod, Discord, the relay's details): a value is passed on as
// it came (null when missing), a text counts as empty when missing or of
// another type, and a message that is no object has no members at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace launcher::records {

inline nlohmann::json value_of(const nlohmann::json& message, const char* key) {
  if (!message.is_object()) return nullptr;
  auto it = message.find(key);
  return it == message.end() ? nlohmann::json() : *it;
}

inline std::string text_of(const nlohmann::json& message, const char* key) {
  auto value = value_of(message, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// None when missing or not a text.
inline std::optional<std::string> optional_text_of(const nlohmann::json& message, const char* key) {
  auto value = value_of(message, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// The elements of an array member; empty when missing or not an array.
inline std::vector<nlohmann::json> array_of(const nlohmann::json& message, const char* key) {
  auto value = value_of(message, key);
  return value.is_array() ? std::vector<nlohmann::json>(value.begin(), value.end()) : std::vector<nlohmann::json>();
}

// A port a peer names: a whole number in 0..65535. A larger one is a fault of
// the sender and counts as none rather than being cut to another port.
inline std::optional<std::uint16_t> port_of(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number <= 65535) return static_cast<std::uint16_t>(number);
    return std::nullopt;
  }
  if (!value.is_number_integer()) return std::nullopt;
  auto number = value.get<std::int64_t>();
  if (number < 0 || number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

}  // namespace launcher::records
