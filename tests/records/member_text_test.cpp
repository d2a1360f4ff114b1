/*
 * Checks that member_text returns the value of one top-level member exactly as it is spelled in
 * the JSON text, using a table of small objects and then one value nested 200,000 levels deep.
 */
#include "records/member_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace launcher::records {
namespace {

TEST(MemberText, FindsTheValueTextOfATopLevelKey) {
  struct Case {
    const char* name;
    std::string object;
    std::string key;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"an object kept as written", R"({"settings":{"ramMb":100,"ramMb":9000},"x":1})", "settings",
       R"({"ramMb":100,"ramMb":9000})"},
      {"white space around the parts", " {\n \"a\" :\t[1, 2] ,\"b\":true } ", "a", "[1, 2]"},
      {"a number before the closing brace", R"({"a":1,"b":-2.5e3})", "b", "-2.5e3"},
      {"a literal", R"({"a":null})", "a", "null"},
      {"brackets and quotes inside strings", R"({"a":"}]\"{","b":{"c":"]}"}})", "b", R"({"c":"]}"})"},
      {"a nested key of the same name is not the member", R"({"x":{"a":1},"a":2})", "a", "2"},
      {"an escaped key spells the same name", R"({"\u0061":3})", "a", "3"},
      {"the last of two equal keys, as a parsed value keeps it", R"({"a":1,"a":{"b":2}})", "a", R"({"b":2})"},
      {"a missing key", R"({"a":1})", "b", std::nullopt},
      {"an empty object", "{}", "a", std::nullopt},
      {"not an object", R"([{"a":1}])", "a", std::nullopt},
      {"a key that only starts with the name", R"({"ab":1})", "a", std::nullopt},
  };
  for (const auto& c : cases) {
    // The rows are meant to be well-formed JSON, so a slip in one stops the test here instead of
    // passing for a wrong answer.
    ASSERT_FALSE(nlohmann::json::parse(c.object, nullptr, false).is_discarded()) << c.name;
    auto got = member_text(c.object, c.key);
    // Copies the view into a string so that a missing member and a found one compare as the same
    // optional type.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.expected) << c.name;
  }
}

TEST(MemberText, ADeeplyNestedValueCostsNoStack) {
  // A search that called itself once per bracket would risk running out of stack at this depth.
  constexpr std::size_t kDepth = 200000;
  std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  std::string object = R"({"a":)" + deep + R"(,"b":1})";
  auto got = member_text(object, "a");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), deep.size());
  // Reaching b means stepping over all 400,000 brackets of a first.
  EXPECT_EQ(member_text(object, "b"), std::optional<std::string_view>("1"));
}

}  // namespace
}  // namespace launcher::records
