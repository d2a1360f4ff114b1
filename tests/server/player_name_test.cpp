/*
 * Checks valid_player_name with names at and just past both length limits and with characters
 * other than ASCII letters, digits and underscore.
 */
#include "server/player_name.h"

#include <gtest/gtest.h>

namespace launcher::server {
namespace {

TEST(ValidPlayerName, AcceptsThreeToSixteenAsciiWordCharacters) {
  struct Case {
    const char* name;
    std::string_view player;
    bool valid;
  };
  // The blank-padded name has 7 bytes and the non-ASCII one 6, both within 3 to 16, so their
  // characters alone must get them refused.
  const Case cases[] = {
      {"shortest", "abc", true},
      {"longest", "Abcdefghij_12345", true},
      {"two characters", "ab", false},
      {"seventeen characters", "Abcdefghij_123456", false},
      {"blank around", " Steve ", false},
      {"hyphen", "st-eve", false},
      {"non-ascii letter", "St\xC3\xA9ve", false},
      {"empty", "", false},
      {"path separator", "a/b/c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_player_name(c.player), c.valid) << c.name;
}

}  // namespace
}  // namespace launcher::server
