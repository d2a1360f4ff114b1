#include "platform/unpacked_files.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

TEST(UnpackedFiles, TheTotalIsBoundAndAnUnpackThatStopsLeavesNothing) {
  test::TempDir dir;
  test::write_file(dir / "out" / "before.txt", "was there");
  {
    UnpackedFiles unpacked("big.jar", 2ull << 20);
    ASSERT_TRUE(unpacked.count(1ull << 20));
    ASSERT_TRUE(unpacked.write(dir.path(), dir / "out" / "a" / "b" / "one", "1"));
    ASSERT_TRUE(unpacked.count((1ull << 20) - 1));
    ASSERT_TRUE(unpacked.write(dir.path(), dir / "out" / "two", "2"));
    auto over = unpacked.count(2);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "big.jar unpacks to more than 2 MiB.");
    EXPECT_FALSE(unpacked.count(~0ull)) << "no wrap-around";
  }
  EXPECT_EQ(test::tree_listing(dir / "out"), (std::map<std::string, std::string>{{"before.txt", "file:was there"}}));

  {
    UnpackedFiles unpacked("small.jar", 2ull << 20);
    ASSERT_TRUE(unpacked.count(1));
    ASSERT_TRUE(unpacked.write(dir.path(), dir / "out" / "a" / "kept", "k"));
    unpacked.keep();
  }
  EXPECT_EQ(test::read_file(dir / "out" / "a" / "kept"), "k");
}

// Something swaps a folder the unpack made for a link while it runs: taking
// the unpack back removes nothing through it.
TEST(UnpackedFiles, TakingAnUnpackBackNeverFollowsALinkPutInItsPlace) {
  test::TempDir dir;
  test::write_file(dir / "outside" / "one", "the player's");
  {
    UnpackedFiles unpacked("swapped.jar", 2ull << 20);
    ASSERT_TRUE(unpacked.count(1));
    ASSERT_TRUE(unpacked.write(dir.path(), dir / "out" / "a" / "one", "1"));
    fs::remove_all(dir / "out" / "a");
    fs::create_directory_symlink(dir / "outside", dir / "out" / "a");
  }
  EXPECT_EQ(test::read_file(dir / "outside" / "one"), "the player's");
  EXPECT_TRUE(fs::is_symlink(dir / "out" / "a"));
}

}  // namespace
}  // namespace launcher::platform
