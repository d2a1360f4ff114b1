// Command-line arguments and the rules that guard them (and libraries), as a
// version document gives them, with the context rules are tested against.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "records/record.h"

namespace launcher::minecraft::meta {

struct OsRule {
  std::optional<std::string> name;
  std::optional<std::string> arch;
  bool operator==(const OsRule&) const = default;
};

struct Rule {
  std::string action;  // only "allow" allows
  std::optional<OsRule> os;
  std::optional<std::map<std::string, bool>> features;
  bool operator==(const Rule&) const = default;
};

// One entry of an argument list: a plain text, or texts guarded by rules.
struct Arg {
  struct Ruled {
    std::vector<Rule> rules;
    std::variant<std::string, std::vector<std::string>> value;  // one text or several
    bool operator==(const Ruled&) const = default;
  };
  std::variant<std::string, Ruled> entry;
  bool operator==(const Arg&) const = default;
};

struct Arguments {
  std::vector<Arg> game;
  std::vector<Arg> jvm;
  bool operator==(const Arguments&) const = default;
};

// What rules are tested against, once per launch.
struct RuleContext {
  std::string os_name;
  std::string arch;
  std::set<std::string> features;  // the features that are on
};

using PlaceholderMap = std::map<std::string, std::string, std::less<>>;

// The last matching rule decides; an empty list allows, a list in which no
// rule matches does not.
bool rules_allow(const std::vector<Rule>& rules, const RuleContext& context);

// Replaces each complete "${name}" with its value (unknown names with
// nothing). Inserted values are not scanned again; an unclosed "${" and what
// follows stay as written.
std::string substitute_placeholders(std::string_view text, const PlaceholderMap& values);

// The final texts of an argument list, in order; empty texts are kept.
std::vector<std::string> substitute_args(const std::vector<Arg>& args, const RuleContext& context,
                                         const PlaceholderMap& values);

}  // namespace launcher::minecraft::meta

namespace launcher::records {

template <>
inline constexpr auto describe<minecraft::meta::OsRule> = [] {
  using minecraft::meta::OsRule;
  return record<OsRule>("OsRule", member("name", &OsRule::name), member("arch", &OsRule::arch)).object_only();
}();

template <>
inline constexpr auto describe<minecraft::meta::Rule> = [] {
  using minecraft::meta::Rule;
  return record<Rule>("Rule", required("action", &Rule::action), member("os", &Rule::os),
                      member("features", &Rule::features))
      .object_only();
}();

// Untagged: a string, else an object with rules and a value. Whatever fails
// inside an entry is reported as the entry not matching.
template <>
struct converter<minecraft::meta::Arg> {
  static Result<minecraft::meta::Arg> read(const Gathered& value);
  static nlohmann::json write(const minecraft::meta::Arg& arg);
};

template <>
inline constexpr auto describe<minecraft::meta::Arguments> = [] {
  using minecraft::meta::Arguments;
  return record<Arguments>("Arguments", member("game", &Arguments::game), member("jvm", &Arguments::jvm))
      .object_only();
}();

}  // namespace launcher::records
