/*
 * Exercises the functions that write or copy a whole file below a root folder: which links they
 * refuse, follow or replace, which names they can write, and what they leave behind. Each test
 * builds a small tree in a temporary folder, calls the writer, then compares listings and
 * contents. Counting the entries of the target folder is how a forgotten temporary file is
 * noticed. The sweep of abandoned temporaries is also run in the middle of a write, to show that
 * the two get along.
 */
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_beneath.h"
#include "platform/open_folder.h"
#include "platform/temporary_name.h"
#include "platform/whole_file.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// Each row plants its obstacle in a fresh root, writes one file, and then checks that the folder
// beside the root is unchanged, whether or not the write was meant to succeed.
TEST(WriteFileBeneath, NeverWritesThroughALinkBelowTheRoot) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& outside)> plant;
    std::string path;  // below root
    bool written;      // else fails
  };
  const Case cases[] = {
      {"missing folders are made", [](auto&, auto&) {}, "a/b/file", true},
      {"a file straight in the root", [](auto&, auto&) {}, "file", true},
      {"a linked folder on the way", [](auto& r, auto& o) { fs::create_directory_symlink(o, r / "a"); }, "a/b/file",
       false},
      {"a linked folder deeper down",
       [](auto& r, auto& o) {
         fs::create_directories(r / "a");
         // The first folder on the way is real and only the second is a link, so checking just the
         // first step below the root would not be enough.
         fs::create_directory_symlink(o, r / "a/b");
       },
       "a/b/file", false},
      {"a link at the file's place is replaced, not followed",
       [](auto& r, auto& o) {
         fs::create_directories(r / "a/b");
         // The link leads to an existing file outside. Following it would overwrite that file's
         // text, and the listing of outside would differ.
         fs::create_symlink(o / "keep", r / "a/b/file");
       },
       "a/b/file", true},
      {"a path that leaves the root", [](auto&, auto&) {}, "../outside/file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // The two are siblings, so "../outside/file" really does lead from root into outside.
    const fs::path root = dir / "root", outside = dir / "outside";
    fs::create_directories(root);
    test::write_file(outside / "keep", "the player's");
    c.plant(root, outside);
    // Taken after planting, so that only the write itself can make a difference.
    const auto before = test::tree_listing(outside);

    auto written = write_file_beneath(root, root / c.path, "new bytes");
    EXPECT_EQ(written.has_value(), c.written) << (written ? "" : written.error());
    EXPECT_EQ(test::tree_listing(outside), before);
    if (c.written) {
      EXPECT_FALSE(fs::is_symlink(root / c.path));
      EXPECT_EQ(test::read_file(root / c.path), "new bytes");
      // Each successful row writes one file into a folder that held nothing else, or only the link
      // it replaces, so a second entry could only be a leftover.
      EXPECT_EQ(test::tree_listing(root / fs::path(c.path).parent_path()).size(), 1u) << "no temporary file left";
    }
  }
}

// However long a whole-file write takes, a sweep of leftovers (another
// launcher starting meanwhile, with no minimum age at all here) leaves its
// temporary file alone: the writer holds it locked until it is in place.
TEST(FillFileIn, ASweepMeanwhileLeavesTheTemporaryBeingWritten) {
  test::TempDir dir;
  auto folder = OpenFolder::open(dir.path(), false);
  ASSERT_TRUE(folder) << folder.error();
  // Starts at 1 so that the 0 expected below proves the sweep ran and found nothing to remove.
  std::size_t swept = 1;
  auto written = fill_file_in(*folder, "settings.json", [&](int fd) -> Result<void> {
    if (::write(fd, "half", 4) != 4) return fail("write");
    // Runs between the two halves of the write. With no minimum age and the very name being
    // written listed, neither setting spares the temporary file, which leaves its lock to do so.
    swept = remove_abandoned_temporaries(
        *folder, {.min_age = std::chrono::seconds(0), .names = std::vector<std::string>{"settings.json"}});
    if (::write(fd, " and the rest", 13) != 13) return fail("write");
    return {};
  });
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(swept, 0u);
  EXPECT_EQ(test::tree_listing(dir.path()),
            (std::map<std::string, std::string>{{"settings.json", "file:half and the rest"}}));
}

// Links are refused only below the root. The root is the caller's choice, so a link there is
// followed and the file lands in the real folder, beside what it already held.
TEST(WriteFileBeneath, ARootThatIsALinkIsTheCallersOwnAndFollowed) {
  test::TempDir dir;
  test::write_file(dir / "real/keep", "kept");
  fs::create_directory_symlink(dir / "real", dir / "root");
  ASSERT_TRUE(write_file_beneath(dir / "root", dir / "root/a/file", "bytes").has_value());
  EXPECT_EQ(test::read_file(dir / "real/a/file"), "bytes");
  EXPECT_EQ(test::read_file(dir / "real/keep"), "kept");
}

TEST(CopyFileBeneath, CopiesTheSourceWithoutFollowingALinkBelowTheRoot) {
  test::TempDir dir;
  const std::string big(300 * 1024, 'j');  // more than one piece of the reader
  test::write_file(dir / "source.jar", big);
  test::write_file(dir / "outside/keep", "the player's");
  fs::create_directories(dir / "root");
  ASSERT_TRUE(copy_file_beneath(dir / "root", dir / "source.jar", dir / "root/v/copy.jar").has_value());
  EXPECT_EQ(test::read_file(dir / "root/v/copy.jar"), big);

  // The same copy that has just succeeded must now fail, as the folder on its way is a link.
  fs::create_directory_symlink(dir / "outside", dir / "root/w");
  EXPECT_FALSE(copy_file_beneath(dir / "root", dir / "source.jar", dir / "root/w/copy.jar").has_value());
  EXPECT_EQ(test::tree_listing(dir / "outside"), (std::map<std::string, std::string>{{"keep", "file:the player's"}}));

  auto missing = copy_file_beneath(dir / "root", dir / "missing.jar", dir / "root/v/other.jar");
  ASSERT_FALSE(missing.has_value());
  // The error is the system's plain sentence for ENOENT, compared word for word.
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "root/v/other.jar"));
  // The one entry is copy.jar from the first copy.
  EXPECT_EQ(test::tree_listing(dir / "root/v").size(), 1u) << "the temporary file is removed";
}

// A name near the file system's 255-byte limit is still written: the
// temporary name beside it is cut to fit, never past a character's start,
// and is one the start-up clean-up knows.
TEST(WriteFileBeneath, NamesNearTheLimitAreWrittenWholeAndLeaveNothingBehind) {
  // Both long names come to exactly 255 bytes: 251 + 4 for ".jar", and 236 + 2 + 13 + 4. In the
  // second, the two-byte character takes up bytes 236 and 237, counted from zero.
  struct Case {
    const char* shows;
    std::size_t before;  // the name: so many "m", middle, so many "m" again, ".jar"
    const char* middle;
    std::size_t after;
  } cases[] = {
      {"255 bytes", 251, "", 0},
      {"a two-byte character across the cut", 236, "\xc3\xa4", 13},
      {"a short name", 1, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    std::string name(c.before, 'm');
    name.append(c.middle).append(c.after, 'm').append(".jar");
    test::TempDir dir;
    ASSERT_TRUE(write_file_beneath(dir.path(), dir / name, "beneath").has_value());
    ASSERT_TRUE(write_file_atomic(dir / "record", "atomic").has_value());
    // Swapping the first five bytes for "copy-" keeps the length, so the copy's name is just as
    // near the limit. The short name, "m.jar", is five bytes long, which leaves "copy-" alone.
    ASSERT_TRUE(copy_file_beneath(dir.path(), dir / "record", dir / ("copy-" + name.substr(5))).has_value());
    EXPECT_EQ(test::read_file(dir / name), "beneath");
    // The three are the named file, record and the copy.
    EXPECT_EQ(test::tree_listing(dir.path()).size(), 3u) << "no temporary file is left";
  }
}

// Every name the file system holds can be written, the longest too: the
// temporary file beside it must fit a file name as well. Each writer of
// whole files, each name length, leaves the file and nothing else.
TEST(WriteFileBeneath, WritesNamesUpToTheLongestAFileSystemHolds) {
  const std::string accented = "\xc3\xa9";  // two bytes, one character
  struct Name {
    const char* what;
    std::string name;
  };
  const Name names[] = {
      {"one byte", "a"},
      {"200 bytes", std::string(200, 'b')},
      {"240 bytes", std::string(240, 'c')},
      {"255 bytes", std::string(255, 'd')},
      {"255 bytes of two-byte characters and one more", [&] {
         // 127 characters of two bytes make 254, and the "e" brings the name to 255, an odd number
         // that two-byte characters alone can't reach.
         std::string name;
         for (int i = 0; i < 127; ++i) name += accented;
         return name + "e";
       }()},
  };
  struct Writer {
    const char* what;
    std::function<Result<void>(const fs::path& root, const fs::path& path)> write;
  };
  test::TempDir dir;
  test::write_file(dir / "source", "bytes");
  const Writer writers[] = {
      {"write_file_beneath", [](const fs::path& root, const fs::path& path) { return write_file_beneath(root, path, "bytes"); }},
      {"copy_file_beneath", [&](const fs::path& root, const fs::path& path) { return copy_file_beneath(root, dir / "source", path); }},
      {"write_file_in", [](const fs::path& root, const fs::path& path) -> Result<void> {
         // write_file_in works on an open folder, so the parent is opened first, and made if
         // missing.
         auto folder = TRY(OpenFolder::open_beneath(root, path.parent_path(), true));
         return write_file_in(folder, path.filename().string(), "bytes");
       }},
      {"write_file_atomic", [](const fs::path&, const fs::path& path) {
         // write_file_atomic fails with ENOENT if the parent isn't there, so it is made here,
         // unlike for the other writers.
         fs::create_directories(path.parent_path());
         return write_file_atomic(path, "bytes");
       }},
  };
  for (const auto& writer : writers) {
    for (const auto& name : names) {
      SCOPED_TRACE(std::string(writer.what) + ", " + name.what);
      const fs::path root = dir / "root", folder = root / "v";
      auto written = writer.write(root, folder / name.name);
      ASSERT_TRUE(written.has_value()) << written.error();
      // Comparing the whole listing checks name, content and the absence of leftovers at once.
      EXPECT_EQ(test::tree_listing(folder), (std::map<std::string, std::string>{{name.name, "file:bytes"}}));
      // Every pair of writer and name needs an empty folder, or the listing would still show the
      // previous name.
      fs::remove_all(root);
    }
  }
}

}  // namespace
}  // namespace launcher::platform
