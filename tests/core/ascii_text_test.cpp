/*
 * Pins down how text is cut into lines and parts and how ASCII case is folded, mostly through
 * tables of input and expected output. Lines and parts differ on empty text: it has no lines, but
 * splits into one empty part.
 */
#include "core/ascii_text.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(AsciiText, LinesDropTheirEndings) {
  using Lines = std::vector<std::string_view>;
  const std::vector<std::pair<std::string_view, Lines>> cases = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"last\r", {"last"}},
      {"in\rside", {"in\rside"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(lines_of(text), expected) << text;
}

TEST(AsciiText, SplitKeepsEmptyParts) {
  using Parts = std::vector<std::string_view>;
  const std::vector<std::pair<std::string_view, Parts>> cases = {
      {"", {""}},
      {"1.20.1", {"1", "20", "1"}},
      {"net.fabricmc:fabric-loader:0.15.0", {"net.fabricmc", "fabric-loader", "0.15.0"}},
      {":/usr/bin:", {"", "/usr/bin", ""}},
      {"a::b", {"a", "", "b"}},
      {"no-separator", {"no-separator"}},
  };
  for (const auto& [text, expected] : cases) {
    // A colon wins over a dot, so "net.fabricmc:fabric-loader:0.15.0" splits into three parts that
    // keep their dots, while "1.20.1" splits at its dots.
    const char separator = text.find(':') != std::string_view::npos ? ':' : '.';
    EXPECT_EQ(split(text, separator), expected) << text;
  }
}

TEST(AsciiText, CaseFoldsOnlyLetters) {
  EXPECT_EQ(ascii_lower("Content-TYPE: X@[`]"), "content-type: x@[`]");
  EXPECT_EQ(ascii_lower("\xC3\x89"), "\xC3\x89");  // non-ASCII bytes are left alone
  EXPECT_TRUE(ascii_iequals("HTTPS://", "https://"));
  EXPECT_TRUE(ascii_iequals("", ""));
  EXPECT_FALSE(ascii_iequals("abc", "abcd"));
  // Letters and the bytes 32 apart from them that are not letters.
  EXPECT_FALSE(ascii_iequals("@", "`"));
  // '[' is 0x5B and '{' is 0x7B, so folding by setting bit 0x20 without a range check would
  // wrongly match them.
  EXPECT_FALSE(ascii_iequals("[", "{"));
}

}  // namespace
}  // namespace launcher
