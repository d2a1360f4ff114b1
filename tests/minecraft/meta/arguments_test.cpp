/*
 * Checks how a version's launch arguments are chosen and filled in. Rules decide for a given
 * system and set of features whether an argument applies, placeholders are replaced from a map,
 * and substitute_args joins the two into the final list. The tests write their rules and arguments
 * as JSON and parse them first, so the accepted forms of the records are exercised as well. Most
 * rule cases and the full list are run in two contexts that differ only in the features that are
 * on.
 */
#include "minecraft/meta/arguments.h"

#include <gtest/gtest.h>

#include "records/record.h"

namespace launcher::minecraft::meta {
namespace {

// A text that doesn't parse marks the test as failed but lets it go on with an empty list, which
// allows everything.
std::vector<Rule> rules_of(std::string_view json) {
  auto rules = records::parse<std::vector<Rule>>(json);
  EXPECT_TRUE(rules.has_value()) << json;
  return rules.value_or(std::vector<Rule>{});
}

// The two contexts share the system, so a different answer between them can come only from the
// features.
const RuleContext kAlone{"linux", "x86_64", {}};
const RuleContext kJoining{"linux", "x86_64", {"has_quick_plays_support", "is_quick_play_multiplayer"}};

TEST(RulesAllow, LastMatchingRuleDecides) {
  struct Case {
    const char* name;
    const char* rules;
    bool alone;
    bool joining;
  };
  // An empty list allows, but a list with rules starts from no and each matching rule sets the
  // answer anew. For allow followed by a disallow for osx, the first matches and the second
  // doesn't on Linux, so the answer stays yes. A rule matches when its conditions on name, arch
  // and features all hold; a version pattern is passed over.
  const Case cases[] = {
      {"an empty list allows", "[]", true, true},
      {"allow without conditions", R"([{"action":"allow"}])", true, true},
      {"any other action disallows", R"([{"action":"disallow"}])", false, false},
      {"a capitalised Allow disallows", R"([{"action":"Allow"}])", false, false},
      {"a later rule for another system does not match",
       R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", true, true},
      {"only a rule for another system: nothing matches", R"([{"action":"allow","os":{"name":"windows"}}])", false,
       false},
      {"the system name is compared exactly", R"([{"action":"allow","os":{"name":"Linux"}}])", false, false},
      {"a later matching allow wins", R"([{"action":"disallow"},{"action":"allow","os":{"name":"linux"}}])", true,
       true},
      {"a later disallow wins", R"([{"action":"allow"},{"action":"disallow"}])", false, false},
      {"a version pattern is not tested", R"([{"action":"allow","os":{"name":"linux","version":"^99"}}])", true, true},
      {"a 32-bit arch never matches", R"([{"action":"allow","os":{"arch":"x86"}}])", false, false},
      {"an empty os always matches", R"([{"action":"allow","os":{}}])", true, true},
      {"a null os and null features impose nothing", R"([{"action":"allow","os":null,"features":null}])", true, true},
      {"a feature expected on", R"([{"action":"allow","features":{"is_quick_play_multiplayer":true}}])", false, true},
      {"a feature expected off", R"([{"action":"allow","features":{"has_quick_plays_support":false}}])", true, false},
      {"an empty feature map matches", R"([{"action":"allow","features":{}}])", true, true},
      {"any other feature is never on", R"([{"action":"allow","features":{"is_demo_user":true}}])", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rules = rules_of(c.rules);
    EXPECT_EQ(rules_allow(rules, kAlone), c.alone);
    EXPECT_EQ(rules_allow(rules, kJoining), c.joining);
  }
}

TEST(SubstitutePlaceholders, ReplacesCompletePlaceholdersOnce) {
  // The value of "tricky" looks like a placeholder itself, to show whether inserted text is read
  // again; the empty name is a key like any other.
  const PlaceholderMap values = {{"a", "1"}, {"b", "2"}, {"tricky", "${a}}"}, {"", "empty-name"}, {"sp", "x y"}};
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // A name runs from "${" to the first closing brace. In "${x${a}}" it is therefore "x${a", which
  // is unknown and gives nothing, and the last brace is left over as text.
  const Case cases[] = {
      {"side by side", "${a}${b}", "12"},
      {"an unknown name gives nothing", "${nope}", ""},
      {"a prefix stays", "-Dx=${nope}", "-Dx="},
      {"an unclosed opening stays with what follows", "${a}-${b", "1-${b"},
      {"a dollar before a placeholder stays", "$${a}", "$1"},
      {"a closing brace before any opening stays", "}${a}", "}1"},
      {"a nested name runs to the first closing brace", "${x${a}}", "}"},
      {"an inserted value is not scanned again", "<${tricky}>", "<${a}}>"},
      {"an empty name is looked up as it is", "${}", "empty-name"},
      {"values with spaces are inserted whole", "${sp}", "x y"},
      {"text without placeholders", "plain", "plain"},
      {"an empty text", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute_placeholders(c.text, values), c.expected) << c.name;
}

// An argument is either a plain text or an object with rules and a value, and the value may be one
// text or a list.
std::vector<Arg> args_of(std::string_view json) {
  auto args = records::parse<std::vector<Arg>>(json);
  EXPECT_TRUE(args.has_value()) << json;
  return args.value_or(std::vector<Arg>{});
}

TEST(SubstituteArgs, KeepsOrderEmptyTextsAndOnlyAllowedValues) {
  auto args = args_of(R"([
    "--user", "${name}",
    {"rules":[{"action":"allow","os":{"name":"osx"}}],"value":"-XstartOnFirstThread"},
    {"rules":[{"action":"allow","features":{"is_quick_play_multiplayer":true}}],
     "value":["--quickPlayMultiplayer","${server}"]},
    {"rules":[{"action":"allow"}],"value":["x","${name}","z"]},
    {"rules":[{"action":"allow"}],"value":[]},
    "${missing}"
  ])");
  const PlaceholderMap values = {{"name", "Steve"}, {"server", "mc.example:25565"}};
  // The osx argument and the quick play pair are left out by their rules, and an allowed empty
  // list adds nothing. "${missing}" becomes an empty text but keeps its place, since dropping it
  // would shift the arguments after it.
  EXPECT_EQ(substitute_args(args, kAlone, values),
            (std::vector<std::string>{"--user", "Steve", "x", "Steve", "z", ""}));
  // With the feature on, the pair appears where it stands in the list, not at the end, and its
  // placeholder is filled in too.
  EXPECT_EQ(substitute_args(args, kJoining, values),
            (std::vector<std::string>{"--user", "Steve", "--quickPlayMultiplayer", "mc.example:25565", "x", "Steve",
                                      "z", ""}));
}

}  // namespace
}  // namespace launcher::minecraft::meta
