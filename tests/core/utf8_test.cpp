/*
 * Pins down how the UTF-8 helpers treat malformed and cut-off input: utf8_lossy puts U+FFFD in
 * place of bad bytes, first_chars counts characters, and first_bytes limits bytes without
 * splitting a character.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(Utf8Lossy, ReplacesOnlyInvalidBytes) {
  EXPECT_EQ(utf8_lossy("plain \xC3\xA9"), "plain \xC3\xA9");
  // The literals are split because a hex escape takes in every hex digit that follows, and b is
  // one.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xC3"), "\xEF\xBF\xBD");            // cut-off sequence
  // \xA0 may not follow \xED, so no byte here belongs to a valid start and each gets its own
  // replacement.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));  // overlong "/"
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
}

TEST(FirstChars, CountsCharactersNotBytes) {
  struct Case {
    const char* shows;
    std::string text;
    std::size_t count;
    std::string kept;
  };
  const Case cases[] = {
      {"shorter text is kept whole", "abc", 5, "abc"},
      {"a cut after two-byte characters", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
      {"a four-byte character is never split", "a\xF0\x9F\x98\x80z", 2, "a\xF0\x9F\x98\x80"},
      {"an invalid byte counts as one character", "\xFF\xFFx", 2, "\xFF\xFF"},
      {"none asked for", "abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(first_chars(c.text, c.count), c.kept) << c.shows;
}

TEST(FirstBytes, NeverEndsInsideAValidCharacter) {
  struct Case {
    const char* shows;
    std::string text;
    std::size_t max;
    std::string kept;
  };
  // The last rows differ in what follows the cut. In "ab\xE2\x82z" the z proves the sequence
  // broken, so \xE2 may stay; in "ab\xE2\x82" the text ends first, the third byte may still come,
  // and the cut goes back to "ab".
  const Case cases[] = {
      {"shorter text is kept whole", "abc", 5, "abc"},
      {"plain ASCII is cut at the limit", "abcdef", 4, "abcd"},
      {"a two-byte character across the limit waits", "abc\xC3\xA9", 4, "abc"},
      {"a three-byte character across the limit waits", "ab\xE2\x82\xAC", 4, "ab"},
      {"a four-byte character one byte short waits", "a\xF0\x9F\x98\x80", 4, "a"},
      {"a character that ends at the limit stays", "ab\xC3\xA9z", 4, "ab\xC3\xA9"},
      {"stray continuation bytes are cut at the limit", "a\x80\x80\x80\x80\x80", 4, "a\x80\x80\x80"},
      {"a broken sequence is cut at the limit", "ab\xE2\x82z", 3, "ab\xE2"},
      {"a character still arriving waits", "ab\xE2\x82", 3, "ab"},
      {"a four-byte character still arriving waits", "a\xF0\x9F\x98", 3, "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_bytes(c.text, c.max), c.kept) << c.shows;
}

}  // namespace
}  // namespace launcher
