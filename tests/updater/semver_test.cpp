/*
 * Checks how version strings are parsed, ranked and compared. parse_semver gives either a version
 * or an error text, so the tests assert success before they dereference a result. Ranking goes
 * through the comparison operators, while parse_release_version takes the same form with a leading
 * v.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace launcher::updater {
namespace {

struct OrderCase {
  const char* name;
  const char* lower;
  const char* higher;
};

TEST(SemVer, OrdersReleasesByPrecedence) {
  // Compared as text, 0.10.0 would rank below 0.9.0 and rc.10 below rc.2; these pairs fail if a
  // part is not compared as a number.
  const OrderCase cases[] = {
      {"patch", "0.1.4", "0.1.5"},
      {"minor beats patch", "0.1.9", "0.2.0"},
      {"major beats minor", "0.99.99", "1.0.0"},
      {"numbers, not text", "0.9.0", "0.10.0"},
      {"pre-release below its release", "1.0.0-rc.1", "1.0.0"},
      {"numeric pre-release identifiers as numbers", "1.0.0-rc.2", "1.0.0-rc.10"},
      {"numeric below alphanumeric", "1.0.0-1", "1.0.0-alpha"},
      {"longer pre-release above its prefix", "1.0.0-alpha", "1.0.0-alpha.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lower = parse_semver(c.lower), higher = parse_semver(c.higher);
    ASSERT_TRUE(lower && higher);
    EXPECT_LT(*lower, *higher);
    EXPECT_GT(*higher, *lower);
  }
}

TEST(SemVer, BuildMetadataDoesNotRankButDistinguishes) {
  auto a = parse_semver("1.2.3+linux"), b = parse_semver("1.2.3+other"), c = parse_semver("1.2.3");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE((*a <=> *b) == 0);
  // Equality looks at the build part, which <=> ignores: two versions can rank the same and still
  // differ.
  EXPECT_FALSE(*a == *b);
  EXPECT_TRUE(*a == *parse_semver("1.2.3+linux"));
  EXPECT_EQ(a->build, "linux");
  EXPECT_TRUE((*a <=> *c) == 0);
}

TEST(SemVer, RefusesWhatIsNoVersion) {
  // The last text's major number, about 1e20, does not fit in 64 bits.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3-a..b",
                           "1.2.3-01", "1.2.3+", "1.2.3-a b", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_semver(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), std::string("invalid version \"") + text + "\"");
  }
}

TEST(SemVer, ReleaseVersionsMayStartWithV) {
  auto v = parse_release_version("v2.0.1-beta");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 2u);
  EXPECT_EQ(v->patch, 1u);
  EXPECT_EQ(v->pre, std::vector<std::string>{"beta"});
  EXPECT_FALSE(parse_release_version("vv2.0.1"));
}

}  // namespace
}  // namespace launcher::updater
