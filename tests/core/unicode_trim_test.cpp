/*
 * Runs a table of inputs through trim_unicode_space and compares the results byte for byte: white
 * space goes from both ends, but only as whole, well-formed UTF-8 characters.
 */
#include "core/unicode_trim.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(TrimUnicodeSpace, StripsEveryWhiteSpaceCharacterAtBothEnds) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view out;
  };
  // In the broken row only the first blank goes: \xC2 without its continuation byte and the lone
  // \xA0 each stop the trim at their end.
  const Case cases[] = {
      {"ascii blanks", " \t\r\n\v\fSteve \n", "Steve"},
      {"no-break space and ideographic space", "\xC2\xA0Steve\xE3\x80\x80", "Steve"},
      {"next line and line separator", "\xC2\x85Steve\xE2\x80\xA8", "Steve"},
      {"inner blanks kept", " a b ", "a b"},
      {"all blank", " \xE2\x80\x83 ", ""},
      {"non-blank multi-byte kept", "\xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
      {"zero-width space is not white space", "\xE2\x80\x8BSteve", "\xE2\x80\x8BSteve"},
      {"broken utf-8 stops the trim", " \xC2 x \xA0", "\xC2 x \xA0"},
      {"an overlong space is not white space", "\xC0\xA0Steve\xE0\x80\xA0", "\xC0\xA0Steve\xE0\x80\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace launcher
