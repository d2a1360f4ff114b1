/*
 * Checks that a name is wrapped in exactly one pair of isolate marks, with isolate marks of its
 * own removed so that it cannot close the wrapper early.
 */
#include "core/bidi_isolate.h"

#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

TEST(BidiIsolate, ANameSitsInOneIsolateOfItsOwn) {
  struct Case {
    const char* what;
    std::string name;
    std::string isolated;
  };
  // The marks U+2066 to U+2069 are E2 81 A6 to E2 81 A9 in UTF-8, so only the third byte tells
  // them from U+2060 (E2 81 A0).
  const Case cases[] = {
      {"a plain name", "Alex", "\u2068Alex\u2069"},
      {"an empty name", "", "\u2068\u2069"},
      {"a right-to-left override stays inside", "A\u202Exyz", "\u2068A\u202Exyz\u2069"},
      {"a stray closing mark is dropped", "Bo\u2069 hi", "\u2068Bo hi\u2069"},
      {"stray opening marks are dropped", "\u2066\u2067\u2068Cy", "\u2068Cy\u2069"},
      {"other characters of the same lead bytes stay", "a\u2060b\u206Ac", "\u2068a\u2060b\u206Ac\u2069"},
      {"a cut mark at the end stays as bytes", std::string("Dee\xE2\x81"), std::string("\u2068Dee\xE2\x81\u2069")},
  };
  for (const auto& c : cases) EXPECT_EQ(bidi_isolate(c.name), c.isolated) << c.what;
}

}  // namespace
}  // namespace launcher
