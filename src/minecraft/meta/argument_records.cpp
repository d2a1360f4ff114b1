// Reading an argument entry, whose kind is told apart by its JSON shape.
#include "minecraft/meta/arguments.h"

namespace launcher::records {

using minecraft::meta::Arg;

namespace {

constexpr std::string_view kNoArgVariant = "data did not match any variant of untagged enum Arg";

std::optional<std::variant<std::string, std::vector<std::string>>> one_or_many(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_string()) return std::nullopt;
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

}  // namespace

Result<Arg> converter<Arg>::read(const nlohmann::json& value) {
  if (value.is_string()) return Arg{value.get<std::string>()};
  auto no_match = fail(std::string(kNoArgVariant));
  if (!value.is_object()) return no_match;
  auto rules = value.find("rules");
  auto texts = value.find("value");
  if (rules == value.end() || texts == value.end()) return no_match;
  auto read_rules = from_value<std::vector<minecraft::meta::Rule>>(*rules);
  if (!read_rules) return no_match;
  auto read_texts = one_or_many(*texts);
  if (!read_texts) return no_match;
  return Arg{Arg::Ruled{std::move(*read_rules), std::move(*read_texts)}};
}

nlohmann::json converter<Arg>::write(const Arg& arg) {
  if (const auto* text = std::get_if<std::string>(&arg.entry)) return *text;
  const auto& ruled = std::get<Arg::Ruled>(arg.entry);
  nlohmann::json out;
  out["rules"] = nlohmann::json::array();
  for (const auto& rule : ruled.rules) out["rules"].push_back(to_value(rule));
  std::visit([&](const auto& v) { out["value"] = v; }, ruled.value);
  return out;
}

}  // namespace launcher::records
