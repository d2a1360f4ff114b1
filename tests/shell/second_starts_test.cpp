#include "shell/second_starts.h"

#include <gtest/gtest.h>

namespace launcher::shell {
namespace {

// The running launcher takes the line this version sends and the lines
// earlier versions sent (with the second start's arguments and folder), and
// nothing else.
TEST(SecondStarts, TheRunningLauncherTakesHandOverLinesOfEveryVersionAndNothingElse) {
  const std::string line = second_start_line();
  EXPECT_EQ(line, "{\"args\":[],\"cwd\":\"\"}\n");
  struct Case {
    const char* shows;
    std::string line;
    bool taken;
  };
  const Case cases[] = {
      {"this version's", line, true},
      {"an earlier version's, with any argument text",
       "{\"args\":[\"--x\",\"two words\",\"line\\nbreak\",\"quote\\\" and \u00e9\"],\"cwd\":\"/home/p l\"}\n", true},
      {"with a member it does not know", R"({"args":[],"cwd":"/","more":1})", true},
      {"nothing", "", false},
      {"an array", "[]", false},
      {"the members as an array", R"([[],""])", false},
      {"without the folder", R"({"args":["a"]})", false},
      {"arguments that are no list", R"({"args":"a","cwd":"/"})", false},
      {"an argument that is no text", R"({"args":[1],"cwd":"/"})", false},
      {"a member given twice", R"({"args":[],"args":[],"cwd":"/"})", false},
      {"another protocol", "GET / HTTP/1.1\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(decode_second_start(c.line)), c.taken) << c.shows;
}

}  // namespace
}  // namespace launcher::shell
