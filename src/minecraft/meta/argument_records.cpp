// Reading an argument entry, whose kind is told apart by its JSON shape.
#include "minecraft/meta/arguments.h"

namespace launcher::records {

using minecraft::meta::Arg;

namespace {

constexpr std::string_view kNoArgVariant = "data did not match any variant of untagged enum Arg";

// The object form's keys, read by the strict rules: a key given twice, in
// the entry or in one of its rules, rejects it.
struct RuledFields {
  std::vector<minecraft::meta::Rule> rules;
  nlohmann::json value;
};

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

template <>
inline constexpr auto describe<RuledFields> =
    record<RuledFields>("variant Arg::Ruled", required("rules", &RuledFields::rules),
                        required("value", &RuledFields::value))
        .object_only();

Result<Arg> converter<Arg>::read(const Gathered& value) {
  if (value.is_string()) return Arg{value.get<std::string>()};
  auto no_match = fail(std::string(kNoArgVariant));
  if (!value.is_object()) return no_match;
  auto fields = from_value<RuledFields>(value);
  if (!fields) return no_match;
  auto texts = one_or_many(fields->value);
  if (!texts) return no_match;
  return Arg{Arg::Ruled{std::move(fields->rules), std::move(*texts)}};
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
