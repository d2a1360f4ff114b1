// Reading single members of a JSON message from a peer (the friends service,
// the companion mod, Discord, the relay's details): a value is passed on as
// it came (null when missing), a text counts as empty when missing or of
// another type, and a message that is no object has no members at all.
// Messages come from records::parse_value, whose depth limit keeps the
// copies and dumps of what is read here bounded; members are still read by
// reference, so that a look at one small member never copies a large one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace launcher::records {

inline const nlohmann::json& value_of(const nlohmann::json& message, const char* key) {
  static const nlohmann::json none;
  if (!message.is_object()) return none;
  auto it = message.find(key);
  return it == message.end() ? none : *it;
}
// The member of a temporary would be gone before the caller reads it.
const nlohmann::json& value_of(const nlohmann::json&& message, const char* key) = delete;

inline std::string text_of(const nlohmann::json& message, const char* key) {
  const auto& value = value_of(message, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// None when missing or not a text.
inline std::optional<std::string> optional_text_of(const nlohmann::json& message, const char* key) {
  const auto& value = value_of(message, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// The elements of an array member; empty when missing or not an array.
inline std::vector<nlohmann::json> array_of(const nlohmann::json& message, const char* key) {
  const auto& value = value_of(message, key);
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
