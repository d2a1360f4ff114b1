#include "minecraft/download/part_file.h"

#include <fstream>
#include <span>

#include <gtest/gtest.h>

#include "platform/digest.h"
#include "platform/temporary_name.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::download {
namespace {

namespace fs = std::filesystem;

// Writes body to path as one item of the run that `folders` serves.
Result<void> write_item(const std::shared_ptr<RunFolders>& folders, const test::TempDir& root, const fs::path& path,
                        const std::string& body) {
  const auto item = new_download_item("http://127.0.0.1/" + path.filename().string(), root.path(), path,
                                      platform::sha1_hex(body), body.size());
  PartFile part(item, platform::create_temporary_file, folders);
  return part.finish(std::span(&body, 1), item.sha1);
}

std::string read_placed_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RunFolders, ItemsOfOneFolderShareItsOpenFolderButNotAcrossRoots) {
  test::TempDir root;
  RunFolders folders;
  auto first = folders.open(root.path(), (root / "assets/objects/ab").native());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_FALSE(first->held_before);
  EXPECT_TRUE(fs::is_directory(root / "assets/objects/ab"));

  auto second = folders.open(root.path(), (root / "assets/objects/ab").native());
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(second->held_before);
  EXPECT_EQ(second->folder, first->folder);

  // Reached from another root, the way down was checked for links along
  // another way: not the same open folder.
  auto other_root = folders.open(root / "assets", (root / "assets/objects/ab").native());
  ASSERT_TRUE(other_root.has_value()) << other_root.error();
  EXPECT_FALSE(other_root->held_before);
  EXPECT_NE(other_root->folder, first->folder);
}

// A folder taken away while the run goes on (the player empties the game
// folder, say) is made again for the items still to come, as before it was
// held open.
TEST(RunFolders, AFolderRemovedDuringTheRunIsMadeAgainForTheNextItem) {
  test::TempDir root;
  auto folders = std::make_shared<RunFolders>();
  ASSERT_TRUE(write_item(folders, root, root / "libraries/a/first.jar", "first").has_value());
  fs::remove_all(root / "libraries");

  auto written = write_item(folders, root, root / "libraries/a/second.jar", "second");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read_placed_text(root / "libraries/a/second.jar"), "second");
}

// A link put in place of a folder the run holds open never takes a later
// item anywhere else: the write stays in the folder that was opened.
TEST(RunFolders, ALinkPutInPlaceOfAHeldFolderIsNotFollowed) {
  test::TempDir root;
  test::TempDir elsewhere;
  auto folders = std::make_shared<RunFolders>();
  ASSERT_TRUE(write_item(folders, root, root / "mods/first.jar", "first").has_value());
  fs::rename(root / "mods", root / "mods-moved");
  fs::create_directory_symlink(elsewhere.path(), root / "mods");

  (void)write_item(folders, root, root / "mods/second.jar", "second");
  EXPECT_TRUE(test::tree_listing(elsewhere.path()).empty());
}

// Another launcher sharing the game folder sweeps it while a part file is
// half written, long enough after it was made to look abandoned: the
// writer's lock keeps it, and it is put in place whole.
TEST(PartFile, APartFileBeingWrittenOutlastsAnotherLaunchersSweep) {
  test::TempDir root;
  const std::string first = "the first half, ", second = "the second";
  const auto item = new_download_item("http://127.0.0.1/lib.jar", root.path(), root / "libs/lib.jar",
                                      platform::sha1_hex(first + second), first.size() + second.size());
  PartFile part(item, platform::create_temporary_file, std::make_shared<RunFolders>());
  ASSERT_TRUE(part.append(std::span(&first, 1)).has_value());
  const auto folder = platform::OpenFolder::open(root / "libs", false);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(platform::remove_abandoned_temporaries(
                *folder, {.min_age = std::chrono::seconds(0), .names = std::vector<std::string>{"lib.jar"}}),
            0u);
  const auto finished = part.finish(std::span(&second, 1), item.sha1);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(test::tree_listing(root / "libs"), (std::map<std::string, std::string>{{"lib.jar", "file:" + first + second}}));
}

}  // namespace
}  // namespace launcher::download
