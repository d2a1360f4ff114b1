/*
 * Checks two ways of adding up a folder's size over one shared tree: folder_tree_size counts file
 * bytes only, while dir_size also counts each link at its own size. Missing paths and unreadable
 * folders must lower the sum without failing the call.
 */
#include "platform/folder_sizes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// 5 + 7 + 11 bytes of files, an empty folder, a link to a large folder outside
// and a link to one of the files.
class FolderSizes : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "game/a.txt", "12345");
    write_file(dir / "game/versions/b.bin", "1234567");
    write_file(dir / "game/versions/deep/er/c.bin", "12345678901");
    fs::create_directories(dir / "game/empty");
    write_file(dir / "elsewhere/big.bin", std::string(100000, 'x'));
    fs::create_directory_symlink(dir / "elsewhere", dir / "game/linked");
    fs::create_symlink("a.txt", dir / "game/alias");
  }
  // A symbolic link's own size is the length of its target text, so the absolute link depends on
  // where the temporary folder lies.
  std::uint64_t link_sizes() const {
    return (dir / "elsewhere").string().size() + std::string("a.txt").size();
  }
  test::TempDir dir;
};

TEST_F(FolderSizes, TreeSizeCountsFilesOnlyAndNeverFollowsLinks) {
  // 5 + 7 + 11; following the folder link would add 100000.
  EXPECT_EQ(folder_tree_size(dir / "game"), 23u);
}

TEST_F(FolderSizes, DirSizeCountsEachLinkAsItself) {
  EXPECT_EQ(dir_size(dir / "game"), 23u + link_sizes());
  EXPECT_EQ(dir_size(dir / "game/versions/b.bin"), 7u);
  EXPECT_EQ(dir_size(dir / "game/linked"), (dir / "elsewhere").string().size());
}

TEST_F(FolderSizes, MissingPathsCountNothing) {
  EXPECT_EQ(folder_tree_size(dir / "nowhere"), 0u);
  EXPECT_EQ(dir_size(dir / "nowhere"), 0u);
}

TEST_F(FolderSizes, UnreadableFoldersAreSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  // Hides the 11 bytes of c.bin, so 23 becomes 12.
  fs::permissions(dir / "game/versions/deep", fs::perms::none);
  EXPECT_EQ(folder_tree_size(dir / "game"), 12u);
  EXPECT_EQ(dir_size(dir / "game"), 12u + link_sizes());
  // Restored so that the temporary folder can be cleared away.
  fs::permissions(dir / "game/versions/deep", fs::perms::owner_all);
}

}  // namespace
}  // namespace launcher::platform
