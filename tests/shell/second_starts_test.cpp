#include "shell/second_starts.h"

#include <gtest/gtest.h>

namespace launcher::shell {
namespace {

TEST(SecondStarts, HandOverLinesSurviveAnyArgumentText) {
  const SecondStart start{{"--x", "two words", "line\nbreak", "quote\" and \u00e9"}, "/home/p l"};
  const auto line = encode_second_start(start);
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, ended by its only line break";
  EXPECT_EQ(decode_second_start(line), start);

  for (const char* bad : {"", "[]", R"({"args":["a"]})", R"({"args":"a","cwd":"/"})", R"({"args":[1],"cwd":"/"})",
                          "GET / HTTP/1.1\r\n"})
    EXPECT_FALSE(decode_second_start(bad)) << bad;
}

}  // namespace
}  // namespace launcher::shell
