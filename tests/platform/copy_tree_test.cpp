#include "platform/copy_tree.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder_sizes.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using test::tree_listing;
using test::write_file;

struct stat lstat_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

class CopyTree : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(src / "options.txt", "fov:70");
    write_file(src / "versions/1.20/1.20.json", "{}");
    write_file(src / "libraries/a/b/lib.jar", std::string(300000, 'j'));
    write_file(src / "empty.dat", "");
    fs::create_directories(src / "saves/empty-world");
    fs::create_directory_symlink("../versions", src / "libraries/to-versions");
    fs::create_symlink(outside / "secret.txt", src / "absolute-link");
    fs::create_symlink("gone", src / "dangling");
    write_file(outside / "secret.txt", "not game data");
  }
  test::TempDir dir;
  fs::path src = dir / "game";
  fs::path dst = dir / "copy";
  fs::path outside = dir / "outside";
};

TEST_F(CopyTree, CopiesContentsAndKeepsLinksAsLinks) {
  ASSERT_FALSE(copy_tree(src, dst, nullptr));
  EXPECT_EQ(tree_listing(dst), tree_listing(src));
  EXPECT_TRUE(fs::is_symlink(dst / "libraries/to-versions"));
  EXPECT_EQ(fs::read_symlink(dst / "absolute-link"), outside / "secret.txt");
}

TEST_F(CopyTree, ReportsEachFilesBytesAddingUpToTheTreeSize) {
  std::vector<std::uint64_t> calls;
  ASSERT_FALSE(copy_tree(src, dst, [&](std::uint64_t bytes) { calls.push_back(bytes); }));
  // One call per entry that is not a folder: four files and three links.
  EXPECT_EQ(calls.size(), 7u);
  std::uint64_t sum = 0;
  for (auto b : calls) sum += b;
  EXPECT_EQ(sum, folder_tree_size(src));
}

TEST_F(CopyTree, KeepsPermissionsAndTimesAndFillsReadOnlyFolders) {
  write_file(src / "locked/inside.txt", "x");
  ::chmod((src / "libraries/a/b/lib.jar").c_str(), 0751);
  ::chmod((src / "locked/inside.txt").c_str(), 0444);
  ::chmod((src / "locked").c_str(), 0555);
  const timespec old_times[2] = {{1000000000, 0}, {1200000000, 500}};
  ::utimensat(AT_FDCWD, (src / "options.txt").c_str(), old_times, 0);
  ::utimensat(AT_FDCWD, (src / "locked").c_str(), old_times, 0);

  ASSERT_FALSE(copy_tree(src, dst, nullptr));

  EXPECT_EQ(lstat_of(dst / "libraries/a/b/lib.jar").st_mode & 07777, 0751u);
  EXPECT_EQ(lstat_of(dst / "locked/inside.txt").st_mode & 07777, 0444u);
  EXPECT_EQ(lstat_of(dst / "locked").st_mode & 07777, 0555u);
  EXPECT_EQ(lstat_of(dst / "options.txt").st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(lstat_of(dst / "locked").st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(test::read_file(dst / "locked/inside.txt"), "x");
  ::chmod((src / "locked").c_str(), 0755);
  ::chmod((dst / "locked").c_str(), 0755);
}

TEST_F(CopyTree, RefusesAnExistingTarget) {
  fs::create_directory(dst);
  EXPECT_EQ(copy_tree(src, dst, nullptr), std::errc::file_exists);
}

TEST_F(CopyTree, StopsAtTheFirstErrorWithTheSystemError) {
  EXPECT_EQ(copy_tree(dir / "nowhere", dst, nullptr), std::errc::no_such_file_or_directory);
  write_file(dst / "versions", "a file where a folder must go");
  EXPECT_EQ(copy_tree(src / "versions", dst / "versions/inner", nullptr), std::errc::not_a_directory);
}

TEST(RemoveTree, RemovesReadOnlyFoldersAndLinksButNotWhatLinksPointAt) {
  test::TempDir dir;
  write_file(dir / "keep/precious.txt", "keep me");
  write_file(dir / "old/locked/deeper/file.txt", "x");
  fs::create_directory_symlink(dir / "keep", dir / "old/locked/link");
  ::chmod((dir / "old/locked/deeper").c_str(), 0500);
  ::chmod((dir / "old/locked").c_str(), 0500);

  EXPECT_FALSE(remove_tree(dir / "old"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "old")));
  EXPECT_EQ(test::read_file(dir / "keep/precious.txt"), "keep me");
  EXPECT_FALSE(remove_tree(dir / "old")) << "removing what is not there is no failure";
}

}  // namespace
}  // namespace launcher::platform
