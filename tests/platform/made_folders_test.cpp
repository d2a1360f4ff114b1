/*
 * Makes chains of folders inside a temporary one and checks that taking them back removes only
 * those that the same object made and that are still empty, also after a failed make.
 */
#include "platform/made_folders.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

TEST(MadeFolders, TakesBackOnlyTheFoldersItMadeAndThoseStillEmpty) {
  test::TempDir dir;
  fs::create_directories(dir / "there");
  MadeFolders made;
  // make answers an error code, so false means success.
  ASSERT_FALSE(made.make(dir / "there/new/deeper/deepest"));
  EXPECT_TRUE(fs::is_directory(dir / "there/new/deeper/deepest"));
  made.take_back();
  EXPECT_TRUE(fs::is_directory(dir / "there")) << "there before";
  EXPECT_FALSE(fs::exists(dir / "there/new"));

  // A file someone put in one of them keeps it and its parents.
  ASSERT_FALSE(made.make(dir / "there/new/deeper/deepest"));
  // This file keeps deeper, and deeper in turn keeps new; only deepest is still empty and can go.
  test::write_file(dir / "there/new/deeper/kept.txt", "someone's");
  made.take_back();
  EXPECT_FALSE(fs::exists(dir / "there/new/deeper/deepest"));
  EXPECT_EQ(test::read_file(dir / "there/new/deeper/kept.txt"), "someone's");
}

TEST(MadeFolders, AFileWhereAFolderMustGoFailsAsNoFolder) {
  test::TempDir dir;
  test::write_file(dir / "blocker", "a file where a folder must go");
  MadeFolders made;
  EXPECT_EQ(made.make(dir / "blocker/inner"), std::errc::not_a_directory);
  // After the failed make, the file in the way must outlive the taking back.
  made.take_back();
  EXPECT_EQ(test::read_file(dir / "blocker"), "a file where a folder must go");
}

}  // namespace
}  // namespace launcher::platform
