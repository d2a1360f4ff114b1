#include "platform/copy_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/folder_sizes.h"
#include "support/file_tree.h"
#include "support/forked_jobs.h"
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

// A target inside the source (seen there through a link or a bind mount,
// which no path check can always tell) gets the source as it was before
// the copy began, not the copy's own folders over and over.
TEST_F(CopyTree, ATargetInsideTheSourceGetsTheSourceAsItWas) {
  const auto before = tree_listing(src);
  EXPECT_FALSE(copy_tree(src, src / "saves/copy", nullptr));
  EXPECT_EQ(tree_listing(src / "saves/copy"), before);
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

// A copy that fails names the source entry it could not read, so that the
// player is sent to that file and not to the place they picked; a failure
// to write names none.
TEST_F(CopyTree, NamesTheSourceEntryItCouldNotRead) {
  struct Case {
    const char* what;
    fs::path locked;  // given no permissions at all
    fs::path unreadable;
  };
  const Case cases[] = {
      {"a file", src / "libraries/a/b/lib.jar", src / "libraries/a/b/lib.jar"},
      {"a folder", src / "versions", src / "versions"},
      {"the target's folder, which is written", dir.path(), fs::path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dst);
    const fs::path target = c.unreadable.empty() ? dir / "locked-place/copy" : dst;
    fs::create_directories(target.parent_path());
    const fs::path locked = c.unreadable.empty() ? target.parent_path() : c.locked;
    const bool as_expected = test::run_forked_as_player(dir.path(), [&] {
      ::chmod(locked.c_str(), 0);
      const CopyError failed = copy_tree(src, target, nullptr);
      if (failed.code == std::errc::permission_denied && failed.unreadable == c.unreadable) return true;
      std::fprintf(stderr, "answered %s, unreadable \"%s\"\n", failed.code.message().c_str(),
                   failed.unreadable.c_str());
      return false;
    });
    EXPECT_TRUE(as_expected);
    ::chmod(locked.c_str(), 0755);
  }
}

}  // namespace
}  // namespace launcher::platform
