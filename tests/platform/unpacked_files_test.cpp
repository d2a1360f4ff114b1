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
    // 256 blocks and the three folders out, a and b.
    ASSERT_TRUE(unpacked.count(dir.path(), dir / "out" / "a" / "b" / "one", 1ull << 20));
    ASSERT_TRUE(unpacked.write(dir.path(), dir / "out" / "a" / "b" / "one", "1"));
    // A part of a block takes a whole one: 253 blocks fill the 512.
    ASSERT_TRUE(unpacked.count(dir.path(), dir / "out" / "two", (1ull << 20) - 3 * kUnpackedBlock - 1));
    ASSERT_TRUE(unpacked.write(dir.path(), dir / "out" / "two", "2"));
    auto over = unpacked.count(dir.path(), dir / "out" / "three", 0);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "big.jar unpacks to more than 2 MiB.");
    EXPECT_FALSE(unpacked.count(dir.path(), dir / "out" / "two", ~0ull)) << "no wrap-around";
  }
  EXPECT_EQ(test::tree_listing(dir / "out"), (std::map<std::string, std::string>{{"before.txt", "file:was there"}}));

  {
    UnpackedFiles unpacked("small.jar", 2ull << 20);
    ASSERT_TRUE(unpacked.count(dir.path(), dir / "out" / "a" / "kept", 1));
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
    ASSERT_TRUE(unpacked.count(dir.path(), dir / "out" / "a" / "one", 1));
    ASSERT_TRUE(unpacked.write(dir.path(), dir / "out" / "a" / "one", "1"));
    fs::remove_all(dir / "out" / "a");
    fs::create_directory_symlink(dir / "outside", dir / "out" / "a");
  }
  EXPECT_EQ(test::read_file(dir / "outside" / "one"), "the player's");
  EXPECT_TRUE(fs::is_symlink(dir / "out" / "a"));
}

// The player moves a folder the unpack holds open out of the game folder
// between two of its files: the later files are still written at their
// paths beneath the root, and the folder moved away gets none of them.
TEST(UnpackedFiles, AFolderMovedAwayMeanwhileGetsNoMoreFiles) {
  test::TempDir dir;
  UnpackedFiles unpacked("natives.jar", 2ull << 20);
  const fs::path folder = dir / "natives" / "1.20" / "lib";
  for (const char* name : {"one", "two", "three"}) ASSERT_TRUE(unpacked.count(dir.path(), folder / name, 1));
  ASSERT_TRUE(unpacked.write(dir.path(), folder / "one", "1"));
  fs::rename(dir / "natives" / "1.20", dir / "moved-away");
  ASSERT_TRUE(unpacked.write(dir.path(), folder / "two", "2"));
  fs::rename(folder, dir / "lib-moved-away");
  ASSERT_TRUE(unpacked.write(dir.path(), folder / "three", "3"));
  unpacked.keep();
  EXPECT_EQ(test::tree_listing(dir / "natives"),
            (std::map<std::string, std::string>{{"1.20", "dir"}, {"1.20/lib", "dir"}, {"1.20/lib/three", "file:3"}}));
  EXPECT_EQ(test::tree_listing(dir / "moved-away"), (std::map<std::string, std::string>{{"lib", "dir"}, {"lib/one", "file:1"}}));
  EXPECT_EQ(test::tree_listing(dir / "lib-moved-away"), (std::map<std::string, std::string>{{"two", "file:2"}}));
}

// A stopped unpack takes back every folder it made, however deep, and only
// those: a folder that was there before stays, and so does what the player
// put into one the unpack made meanwhile.
TEST(UnpackedFiles, TakingBackRemovesTheFoldersItMadeAndNoneItFound) {
  test::TempDir dir;
  fs::create_directories(dir / "out" / "found");
  fs::path deep = dir / "out" / "found";
  for (int i = 0; i < 60; ++i) deep /= "d";
  {
    UnpackedFiles unpacked("deep.jar", 64ull << 20);
    for (const auto& target : {deep / "one", deep / "two", dir / "out" / "found" / "three", dir / "out" / "made" / "four"}) {
      ASSERT_TRUE(unpacked.count(dir.path(), target, 1));
      ASSERT_TRUE(unpacked.write(dir.path(), target, "x"));
    }
    test::write_file(dir / "out" / "made" / "players", "kept");
  }
  EXPECT_EQ(test::tree_listing(dir / "out"),
            (std::map<std::string, std::string>{{"found", "dir"}, {"made", "dir"}, {"made/players", "file:kept"}}));
}

// Every file and every folder named takes at least a block of the total,
// and the files of one archive are bounded in number; names are checked
// before anything is counted.
TEST(UnpackedFiles, EveryFileAndFolderIsCountedAndNamesAreBounded) {
  test::TempDir dir;
  struct Case {
    std::string what;
    std::vector<std::string> names;  // below dir, counted in order
    std::uint64_t limit;
    std::string refusal;  // of the last name; empty when every name is counted
  };
  // 20 folders of 200 bytes and a file name, file bytes long.
  const auto long_path = [](std::size_t file) {
    std::string name;
    for (int i = 0; i < 20; ++i) name.append(200, 'p').append("/");
    return name + std::string(file, 'f');
  };
  std::vector<std::string> many(kUnpackedFileLimit + 1);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = "f" + std::to_string(i);
  const std::vector<Case> cases = {
      {"an empty file takes a block", {"a", "b", "c", "d"}, 4 * kUnpackedBlock, ""},
      {"a fifth does not fit", {"a", "b", "c", "d", "e"}, 4 * kUnpackedBlock, "t.zip unpacks to more than 0 MiB."},
      {"each folder takes one", {"x/y/z/f"}, 3 * kUnpackedBlock, "t.zip unpacks to more than 0 MiB."},
      {"a folder named again is counted once", {"x/y/f", "x/y/g", "x/h"}, 5 * kUnpackedBlock, ""},
      {"64 folders deep", {test::folders_deep(64, "f")}, 1ull << 20, ""},
      {"65 folders deep", {test::folders_deep(65, "f")}, 1ull << 20, "t.zip holds a file more than 64 folders deep."},
      {"a name of 256 bytes", {std::string(256, 'n')}, 1ull << 20, "t.zip holds a file whose name is too long to unpack."},
      {"a path of 4095 bytes", {long_path(75)}, 1ull << 20, ""},
      {"a path of 4096 bytes", {long_path(76)}, 1ull << 20, "t.zip holds a file whose name is too long to unpack."},
      {"one file more than the bound", many, 1ull << 30, "t.zip holds more than 10000 files."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UnpackedFiles unpacked("t.zip", c.limit);
    for (std::size_t i = 0; i + 1 < c.names.size(); ++i) ASSERT_TRUE(unpacked.count(dir.path(), dir / c.names[i], 0));
    auto last = unpacked.count(dir.path(), dir / c.names.back(), 0);
    if (c.refusal.empty()) {
      EXPECT_TRUE(last.has_value()) << last.error();
    } else {
      ASSERT_FALSE(last.has_value());
      EXPECT_EQ(last.error(), c.refusal);
    }
  }
  EXPECT_EQ(test::tree_listing(dir.path()), (std::map<std::string, std::string>{})) << "counting writes nothing";
}

}  // namespace
}  // namespace launcher::platform
