#include "core/safe_path.h"

#include <string>

#include <gtest/gtest.h>

namespace launcher {
namespace {

// A name from outside that becomes a file holds no control character: one
// could forge a log line that names it, or drive the terminal that lists
// the folder.
TEST(PlainNames, ControlCharactersAreRefused) {
  struct Case {
    const char* shows;
    std::string name;
    bool plain;
  } cases[] = {
      {"letters, digits and dots", "fabric-api-0.92.1.jar", true},
      {"a space and UTF-8", "Mod ä.jar", true},
      {"a line break", "a\nfake: line.jar", false},
      {"a carriage return", "a\r.jar", false},
      {"a tab", "a\tb", false},
      {"ESC, a colour escape", "\x1b[31mred.jar", false},
      {"the first C0 after NUL", "a\x01", false},
      {"the last C0", "a\x1f", false},
      {"DEL", "a\x7f", false},
      {"NUL", std::string("a\0b", 3), false},
      {"CSI as a C1 control", "\xc2\x9b" "31mred.jar", false},
      {"the last C1", "a\xc2\x9f", false},
      {"a line separator", "a\xe2\x80\xa8" "b.jar", false},
      {"a paragraph separator", "a\xe2\x80\xa9", false},
      {"letters just past the C1 controls", "\xc2\xa0\xc2\xa9 \xe2\x80\x94.jar", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    EXPECT_EQ(is_plain_name(c.name), c.plain);
    // A path from a manifest or an archive is refused for any such part.
    EXPECT_EQ(safe_join("/base", "folder/" + c.name + "/x").has_value(), c.plain);
  }
}

}  // namespace
}  // namespace launcher
