/*
 * Checks how player ids are made and rewritten: an offline name always gives the same version 3
 * uuid, and ids move between the dashed and undashed forms.
 */
#include "auth/player_uuid.h"

#include <gtest/gtest.h>

namespace launcher::auth {
namespace {

TEST(OfflineUuid, IsTheNameBasedVersion3UuidOfTheNameAsTyped) {
  EXPECT_EQ(offline_uuid("Steve"), "5627dd98-e6be-3c21-b8a8-e92344183641");
  // The name is hashed without folding case, so a different spelling is a different player.
  EXPECT_NE(offline_uuid("steve"), offline_uuid("Steve"));
  // Version nibble and variant bits hold for any name.
  for (const char* name : {"Alex", "Notch", "a_b", "x0123456789abcde"}) {
    auto uuid = offline_uuid(name);
    ASSERT_EQ(uuid.size(), 36u) << name;
    EXPECT_EQ(uuid[14], '3') << name;
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << name;
  }
}

TEST(DashedUuid, CutsOnlyA32CharacterAsciiId) {
  struct Case {
    const char* name;
    std::string id;
    std::string dashed;
  };
  // An id of any other shape comes back unchanged. The accented letter takes two bytes, so that id
  // has 32 bytes but 31 characters, and cutting by bytes alone would wrongly accept it.
  const std::vector<Case> cases = {
      {"32 hex digits", "069a79f444e94726a5befca90e38aaf5", "069a79f4-44e9-4726-a5be-fca90e38aaf5"},
      {"31 characters", "069a79f444e94726a5befca90e38aaf", "069a79f444e94726a5befca90e38aaf"},
      {"already dashed", "069a79f4-44e9-4726-a5be-fca90e38aaf5", "069a79f4-44e9-4726-a5be-fca90e38aaf5"},
      {"32 bytes, not all ASCII", "069a79f444e94726a5befca90e38a\xc3\xa9" "f", "069a79f444e94726a5befca90e38a\xc3\xa9" "f"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dashed_uuid(c.id), c.dashed) << c.name;
  EXPECT_EQ(undashed_uuid("069a79f4-44e9-4726-a5be-fca90e38aaf5"), "069a79f444e94726a5befca90e38aaf5");
}

}  // namespace
}  // namespace launcher::auth
