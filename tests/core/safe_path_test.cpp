#include "core/safe_path.h"

#include <optional>
#include <string>
#include <vector>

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

// A relative name is read beneath the folder it names a place in: any name
// that climbs out, starts at the top or hides a NUL inside one name is
// refused whole; whatever else a name holds is the file system's to hold.
TEST(NamesBeneath, ANameThatLeavesTheFolderIsRefused) {
  using Names = std::optional<std::vector<std::string_view>>;
  struct Case {
    const char* shows;
    std::string relative;
    Names names;
  };
  const Case cases[] = {
      {"names down", "a/b/c.jar", Names{{"a", "b", "c.jar"}}},
      {"a separator doubled or at the end", "a//b/", Names{{"a", "b"}}},
      {"the folder above", "..", std::nullopt},
      {"the folder above, deeper down", "a/../../x", std::nullopt},
      {"this folder", "a/./b", std::nullopt},
      {"absolute", "/etc/passwd", std::nullopt},
      {"a separator of another system, one name here", "a\\..\\..\\x", Names{{"a\\..\\..\\x"}}},
      {"a NUL that would cut a name short", std::string("a/b\0/../x", 9), std::nullopt},
      {"a line break in a name", "a/b\nc", Names{{"a", "b\nc"}}},
      {"a byte that is not UTF-8", "a/\xe4", Names{{"a", "\xe4"}}},
      {"nothing", "", std::nullopt},
      {"only separators", "//", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(names_beneath(c.relative), c.names) << c.shows;
}

// Below a root, path must begin with the root's own names before what
// follows is read as above.
TEST(NamesBeneath, APathIsReadBelowItsRootsNames) {
  using Names = std::optional<std::vector<std::string_view>>;
  struct Case {
    const char* shows;
    std::filesystem::path root, path;
    Names names;
  };
  const Case cases[] = {
      {"a folder below", "/games/mc", "/games/mc/libraries/a", Names{{"libraries", "a"}}},
      {"the root itself", "/games/mc", "/games/mc", Names{std::vector<std::string_view>{}}},
      {"a root given with a trailing separator", "/games/mc/", "/games/mc/a", Names{{"a"}}},
      {"below the top folder", "/", "/a/b", Names{{"a", "b"}}},
      {"a sibling whose name begins the same", "/games/mc", "/games/mc2/a", std::nullopt},
      {"the folder above the root", "/games/mc", "/games", std::nullopt},
      {"climbing out below the root", "/games/mc", "/games/mc/a/../../x", std::nullopt},
      {"another root", "/games/mc", "/tmp/mc/a", std::nullopt},
      {"a relative path below an absolute root", "/games/mc", "games/mc/a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(names_beneath(c.root, c.path), c.names) << c.shows;
  EXPECT_EQ(leaves_folder("/games/mc2/a", "/games/mc"), "Couldn't open the folder /games/mc2/a: it leaves /games/mc");
}

}  // namespace
}  // namespace launcher
