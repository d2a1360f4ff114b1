#include "core/utf8.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(Utf8Lossy, ReplacesOnlyInvalidBytes) {
  EXPECT_EQ(utf8_lossy("plain \xC3\xA9"), "plain \xC3\xA9");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xC3"), "\xEF\xBF\xBD");            // cut-off sequence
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

}  // namespace
}  // namespace launcher
