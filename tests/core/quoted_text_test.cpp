/*
 * Checks that untrusted text is turned into one bounded, printable line, with quotes around it or
 * without. Exact results are compared where they are short, and every hostile case must also meet
 * the shape and size limits.
 */
#include "core/quoted_text.h"

#include <string>

#include <gtest/gtest.h>

#include "support/plain_line.h"

namespace launcher {
namespace {

TEST(QuotedText, AWellFormedValueReadsAsSent) {
  EXPECT_EQ(quoted_text("1.20.1"), "\"1.20.1\"");
  EXPECT_EQ(bounded_text("1.20.1"), "1.20.1");
  EXPECT_EQ(quoted_text("é—ü"), "\"é—ü\"");
  EXPECT_EQ(quoted_text(""), "\"\"");
  // Text of exactly kQuotedChars characters is kept whole, without the dots that mark a cut.
  EXPECT_EQ(quoted_text(std::string(kQuotedChars, 'a')), "\"" + std::string(kQuotedChars, 'a') + "\"");
}

TEST(QuotedText, HostileTextBecomesOneBoundedLine) {
  const std::string forged = "9.9.9\n[update] installed 9.9.9 from https://x\x1b[2J";
  struct Case {
    const char* name;
    std::string text;
    std::string want_quoted;  // empty: only the shape is checked
  };
  // The limit counts characters, not bytes: kQuotedChars - 1 letters and a two-byte é still fit,
  // and only "tail" gives way to the dots. Literals are split after some hex escapes because a
  // following hex digit, as in "\x9b" "2Jb", would be read as part of the escape.
  const Case cases[] = {
      {"a forged second line and a terminal escape", forged,
       R"("9.9.9\n[update] installed 9.9.9 from https://x\u001b[2J")"},
      {"the same followed by 200 KB", forged + std::string(200 * 1024, 'A'), ""},
      {"a carriage return, a tab, DEL", "a\rb\tc\x7f", R"("a\rb\tc\u007f")"},
      {"a C1 control (CSI)", "a\xc2\x9b" "2Jb", R"("a\u009b2Jb")"},
      {"quotes and backslashes of its own", R"(a" forged "b\n)", R"("a\" forged \"b\\n")"},
      {"bytes that are not UTF-8", "a\xff\xfe" "b", "\"a\xef\xbf\xbd\xef\xbf\xbd" "b\""},
      {"a character cut would split", std::string(kQuotedChars - 1, 'a') + "é" + "tail",
       "\"" + std::string(kQuotedChars - 1, 'a') + "é...\""},
      {"two hundred line breaks", std::string(200, '\n'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string q = quoted_text(c.text);
    const std::string b = bounded_text(c.text);
    EXPECT_TRUE(test::is_one_plain_line(q)) << q;
    EXPECT_TRUE(test::is_one_plain_line(b)) << b;
    // Every kept character may become an escape of six bytes at most.
    EXPECT_LE(q.size(), kQuotedChars * 6 + 5);
    // The 3 is for the dots of a cut; the quoted form above allows 5, for the dots and two quotes.
    EXPECT_LE(b.size(), kQuotedChars * 6 + 3);
    if (!c.want_quoted.empty()) {
      EXPECT_EQ(q, c.want_quoted);
    }
  }
  EXPECT_TRUE(quoted_text(forged + std::string(200 * 1024, 'A')).ends_with("...\""));
}

}  // namespace
}  // namespace launcher
