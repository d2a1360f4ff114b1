/*
 * Decides whether a list of rules lets something apply in the given context.
 */
#include "minecraft/meta/arguments.h"

namespace launcher::minecraft::meta {

namespace {

bool rule_matches(const Rule& rule, const RuleContext& context) {
  if (rule.os) {
    if (rule.os->name && *rule.os->name != context.os_name) return false;
    if (rule.os->arch && *rule.os->arch != context.arch) return false;
  }
  if (rule.features) {
    // A feature expected to be false matches when the context lacks it.
    for (const auto& [name, expected] : *rule.features)
      if (context.features.contains(name) != expected) return false;
  }
  return true;
}

}  // namespace

bool rules_allow(const std::vector<Rule>& rules, const RuleContext& context) {
  if (rules.empty()) return true;
  bool allowed = false;
  // The last matching rule wins: allow for all, then disallow for one system, refuses only there.
  for (const auto& rule : rules)
    if (rule_matches(rule, context)) allowed = rule.action == "allow";
  return allowed;
}

}  // namespace launcher::minecraft::meta
