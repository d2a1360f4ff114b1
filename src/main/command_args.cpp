/*
 * Turns the JSON arguments of a page call into typed values, or into the failure text the page
 * receives. The readers of mandatory keys fetch their value through required_value, while
 * OptionalText does its own lookup because absence is a valid answer there. Each reader tests the
 * JSON type before get, which throws on a mismatch, and converts nothing: the string "true" is no
 * boolean. No state is kept between calls.
 */
#include "main/command_args.h"

#include <fmt/format.h>

namespace launcher::commands {

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid argument `{}` for command `{}`: {}", key, command, reason);
}

// The pointer leads into args.value, so it holds only as long as the call's arguments do. A null
// counts as missing, as does every key when the arguments are no object.
Result<const nlohmann::json*> required_value(std::string_view command, std::string_view key,
                                             const Arguments& args) {
  if (args.value.is_object()) {
    auto it = args.value.find(key);
    if (it != args.value.end() && !it->is_null()) return &*it;
  }
  // The command is named twice: friend_invite without its key gives "invalid argument `uuid` for
  // command `friend_invite`: command friend_invite missing required key uuid".
  return fail(argument_error(command, key, fmt::format("command {} missing required key {}", command, key)));
}

// Scalars are quoted as JSON, so the text 5 reads as the string "5" and the number as the number
// 5. Arrays and objects are only named, which keeps the message short.
std::string json_kind(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("the boolean {}", value.dump());
    case nlohmann::json::value_t::string: return fmt::format("the string {}", value.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return fmt::format("the number {}", value.dump());
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    default: return "another value";
  }
}

Result<std::string> Text::read(std::string_view command, const Arguments& args) const {
  const nlohmann::json* value = TRY(required_value(command, key, args));
  if (!value->is_string())
    return fail(argument_error(command, key, fmt::format("expected a string, found {}", json_kind(*value))));
  return value->get<std::string>();
}

Result<bool> Flag::read(std::string_view command, const Arguments& args) const {
  const nlohmann::json* value = TRY(required_value(command, key, args));
  if (!value->is_boolean())
    return fail(argument_error(command, key, fmt::format("expected a boolean, found {}", json_kind(*value))));
  return value->get<bool>();
}

Result<std::optional<std::string>> OptionalText::read(std::string_view command,
                                                      const Arguments& args) const {
  // No object at all means no key given, so a command whose arguments are all optional can be
  // called without any.
  if (!args.value.is_object()) return std::nullopt;
  auto it = args.value.find(key);
  if (it == args.value.end() || it->is_null()) return std::nullopt;
  if (!it->is_string())
    return fail(argument_error(command, key,
                               fmt::format("expected a string or null, found {}", json_kind(*it))));
  return it->get<std::string>();
}

Result<std::vector<std::string>> TextList::read(std::string_view command, const Arguments& args) const {
  const nlohmann::json* value = TRY(required_value(command, key, args));
  if (!value->is_array())
    return fail(argument_error(command, key,
                               fmt::format("expected an array of strings, found {}", json_kind(*value))));
  std::vector<std::string> out;
  out.reserve(value->size());
  // The first wrong item fails the whole list, with its index counted from 0; an empty array gives
  // an empty list.
  for (std::size_t i = 0; i < value->size(); ++i) {
    const auto& item = (*value)[i];
    if (!item.is_string())
      return fail(argument_error(
          command, key, fmt::format("expected a string at index {}, found {}", i, json_kind(item))));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<std::uint8_t>> ByteList::read(std::string_view command, const Arguments& args) const {
  const nlohmann::json* value = TRY(required_value(command, key, args));
  if (!value->is_array())
    return fail(argument_error(command, key,
                               fmt::format("expected an array of bytes, found {}", json_kind(*value))));
  std::vector<std::uint8_t> out;
  out.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    const auto& item = (*value)[i];
    // Integers only: 1.5 and -1 are refused, and so is 1.0, which JSON
    // readers keep as a fraction.
    bool in_range = (item.is_number_unsigned() && item.get<std::uint64_t>() <= 255) ||
                    (item.is_number_integer() && item.get<std::int64_t>() >= 0 && item.get<std::int64_t>() <= 255);
    // Both integer forms are tested because a value built in code may be held as signed, while the
    // parser keeps 200 as unsigned. 256 fails both tests.
    if (!in_range)
      return fail(argument_error(command, key,
                                 fmt::format("expected an integer from 0 to 255 at index {}, found {}", i,
                                             json_kind(item))));
    out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return out;
}

}  // namespace launcher::commands
