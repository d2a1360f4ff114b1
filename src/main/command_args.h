// The argument kinds of page commands. Each reads one key of the argument
// object; a failure is the message the page receives, naming the key and the
// command and giving the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "records/member_text.h"
#include "records/record.h"

namespace launcher::commands {

// The argument object of one call: its value and, when the call arrived as
// text (from a page or the harness), the object's own text. A record
// argument is read from that text, so that a key given twice inside the
// record rejects it as it would in the record's file; the parsed value keeps
// only the last of the two.
struct Arguments {
  const nlohmann::json& value;
  std::string_view text;  // empty when the call was built as a value
};

// "invalid argument `{key}` for command `{command}`: {reason}"
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// The present, non-null value of the key, or the missing-key failure.
Result<const nlohmann::json*> required_value(std::string_view command, std::string_view key,
                                             const Arguments& args);

// "a string", "a boolean", ... for the reasons of type failures.
std::string json_kind(const nlohmann::json& value);

struct Text {
  using value_type = std::string;
  std::string_view key;
  Result<std::string> read(std::string_view command, const Arguments& args) const;
};

struct Flag {
  using value_type = bool;
  std::string_view key;
  Result<bool> read(std::string_view command, const Arguments& args) const;
};

struct OptionalText {
  using value_type = std::optional<std::string>;
  std::string_view key;
  Result<std::optional<std::string>> read(std::string_view command, const Arguments& args) const;
};

struct TextList {
  using value_type = std::vector<std::string>;
  std::string_view key;
  Result<std::vector<std::string>> read(std::string_view command, const Arguments& args) const;
};

struct ByteList {
  using value_type = std::vector<std::uint8_t>;
  std::string_view key;
  Result<std::vector<std::uint8_t>> read(std::string_view command, const Arguments& args) const;
};

// A record argument, read by the record's strict value reader.
template <records::Described T>
struct RecordArg {
  using value_type = T;
  std::string_view key;
  Result<T> read(std::string_view command, const Arguments& args) const {
    const nlohmann::json* value = TRY(required_value(command, key, args));
    std::optional<std::string_view> text;
    if (!args.text.empty()) text = records::member_text(args.text, key);
    auto record = text ? records::parse<T>(*text) : records::from_value<T>(*value);
    if (!record) return fail(argument_error(command, key, record.error()));
    return std::move(*record);
  }
};

}  // namespace launcher::commands
