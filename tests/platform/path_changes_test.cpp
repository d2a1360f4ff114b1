/*
 * Checks on real folders that remove_tree clears a locked tree without following links, and that a
 * failed rename_path leaves its source alone and explains itself.
 */
#include "platform/path_changes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

TEST(RemoveTree, RemovesReadOnlyFoldersAndLinksButNotWhatLinksPointAt) {
  test::TempDir dir;
  test::write_file(dir / "keep/precious.txt", "keep me");
  test::write_file(dir / "old/locked/deeper/file.txt", "x");
  // The link goes in before the modes change: 0500 takes away the write permission that adding or
  // removing an entry needs, unless root runs the test.
  fs::create_directory_symlink(dir / "keep", dir / "old/locked/link");
  ::chmod((dir / "old/locked/deeper").c_str(), 0500);
  ::chmod((dir / "old/locked").c_str(), 0500);

  const auto removed = remove_tree(dir / "old");
  EXPECT_TRUE(removed) << removed.error();
  // symlink_status looks at the name itself, so even a dangling link left there would count as
  // still existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "old")));
  EXPECT_EQ(test::read_file(dir / "keep/precious.txt"), "keep me");
  EXPECT_TRUE(remove_tree(dir / "old")) << "removing what is not there is no failure";
  EXPECT_TRUE(remove_tree(dir / "no/such/folder")) << "nor is removing from a folder that is not there";
}

// The player reads which paths and why; the code tells a caller the cause.
TEST(RenamePath, AFailedRenameNamesBothPathsAndCarriesTheCode) {
  test::TempDir dir;
  test::write_file(dir / "from/file", "x");
  test::write_file(dir / "full/file", "y");

  // A rename may replace an empty folder, so the target holds a file to make this one fail.
  const auto renamed = rename_path(dir / "from", dir / "full");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), "Couldn't move " + (dir / "from").string() + " to " + (dir / "full").string() +
                                 ": Directory not empty");
  EXPECT_EQ(renamed.error().code(), std::errc::directory_not_empty);
  EXPECT_EQ(test::read_file(dir / "from/file"), "x");
}

}  // namespace
}  // namespace launcher::platform
