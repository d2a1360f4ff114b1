/*
 * Checks which planned downloads are still needed, judged against real files in temporary folders,
 * with no server running. A table of cases lays out one target at a time and asks the question
 * twice, once with a full item and once with the plainer folder-and-files form, expecting the same
 * answer. Two further tests pin down what happens when several items name one target, and the last
 * puts thousands of items through a single call and compares the order of the answer. In the item
 * tests an item that comes back is one still to be fetched, so an empty answer means nothing is
 * left to do.
 */
#include "minecraft/download/missing_downloads.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/block_on.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::download {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// The runtime is a local declared before the wait, so it outlives the work it runs, and no call
// shares threads with another.
std::vector<DownloadItem> run_missing(std::vector<DownloadItem> items) {
  runtime::Runtime rt(2);
  return test::block_on(rt, missing_downloads(std::move(items)));
}

// `make` gets the target path and the temporary root, and shapes the disk before the question is
// asked. `kept` is the expected answer: true means the item stays in the list of missing ones. An
// empty `size` stands for a plan that doesn't know the size, where a present regular file is
// enough.
struct PresenceCase {
  const char* name;
  std::function<void(const fs::path& target, const fs::path& folder)> make;
  std::optional<std::uint64_t> size;
  bool executable;
  bool kept;
  bool stale = false;
};

TEST(MissingDownloads, JudgesPresentFilesBySizeAndKindOnly) {
  const PresenceCase cases[] = {
      {"missing file kept", [](auto&, auto&) {}, 5, false, true},
      {"missing folder kept", [](auto& t, auto&) { fs::remove(t.parent_path()); }, std::nullopt, false, true},
      {"a file where the folder should be kept",
       [](auto& t, auto&) {
         // `fs::remove` takes away a folder only when it is empty, which holds here because
         // nothing has been written to it yet.
         fs::remove(t.parent_path());
         write_file(t.parent_path(), "x");
       },
       std::nullopt, false, true},
      {"file in a linked folder dropped",
       [](auto& t, auto& f) {
         write_file(f / "elsewhere/x.jar", "12345");
         fs::remove(t.parent_path());
         fs::create_directory_symlink(f / "elsewhere", t.parent_path());
       },
       5, false, false},
      {"right size with wrong content dropped", [](auto& t, auto&) { write_file(t, "WRONG"); }, 5, false, false},
      {"right size marked stale by its planner kept", [](auto& t, auto&) { write_file(t, "WRONG"); }, 5, false, true,
       true},
      {"no size and a present file dropped", [](auto& t, auto&) { write_file(t, "anything"); }, std::nullopt, false,
       false},
      {"wrong size kept", [](auto& t, auto&) { write_file(t, "1234"); }, 5, false, true},
      {"empty file of planned size 0 dropped", [](auto& t, auto&) { write_file(t, ""); }, 0, false, false},
      {"folder at the target kept", [](auto& t, auto&) { fs::create_directories(t); }, std::nullopt, false, true},
      {"link to a right-size file dropped",
       [](auto& t, auto& f) {
         // Five bytes behind the link match the planned size of 5, so the size that counts is the
         // linked file's, not the link's own.
         write_file(f / "real", "12345");
         fs::create_symlink(f / "real", t);
       },
       5, false, false},
      {"link to a wrong-size file kept",
       [](auto& t, auto& f) {
         write_file(f / "real", "123");
         fs::create_symlink(f / "real", t);
       },
       5, false, true},
      {"broken link kept", [](auto& t, auto& f) { fs::create_symlink(f / "nowhere", t); }, std::nullopt, false, true},
      {"executable present without its bit kept", [](auto& t, auto&) { write_file(t, "12345"); }, 5, true, true},
      {"executable present with its bit dropped",
       [](auto& t, auto&) {
         // Same bytes as the case before; only the owner's execute bit set below turns the answer
         // from kept to dropped.
         write_file(t, "12345");
         fs::permissions(t, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
       },
       5, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    fs::path target = dir / "game/libraries/x.jar";
    // Must come before `make`: several cases remove this folder or put a link inside it, and rely
    // on it being there.
    fs::create_directories(target.parent_path());
    c.make(target, dir.path());
    auto item = new_download_item("http://127.0.0.1/x.jar", dir.path(), target, std::nullopt, c.size);
    item.executable = c.executable;
    item.stale = c.stale;
    auto missing = run_missing({item});
    EXPECT_EQ(missing.size(), c.kept ? 1u : 0u);
    // A planner's files before they are items are judged alike.
    if (c.stale) continue;
    // The entry built below carries only a name, a size and the executable flag, so a stale case,
    // whose answer hangs on its mark, has no counterpart here.
    runtime::Runtime rt(2);
    auto files = test::block_on(
        rt, missing_files({{target.parent_path().string(), {{"x.jar", c.size, c.executable}}}}));
    // An assertion that stops the test, since `files[0]` is read next and would be out of range on
    // an empty answer.
    ASSERT_EQ(files.size(), c.kept ? 1u : 0u) << "as a file";
    if (c.kept) {
      EXPECT_EQ(files[0].path, target.string());
    }
  }
}

TEST(MissingDownloads, KeepsOnlyTheFirstItemForATargetInListOrder) {
  test::TempDir dir;
  // No file is written in this test, so all four items would count as missing on their own; only
  // the repeated target brings the answer down to three.
  auto first = new_download_item("http://127.0.0.1/first", dir.path(), dir / "a//b", std::nullopt, 1);
  auto other = new_download_item("http://127.0.0.1/other", dir.path(), dir / "other", std::nullopt, 1);
  // The same target spelled differently: dropped whatever its address, digest or size.
  auto again = new_download_item("http://127.0.0.1/again", dir.path(), dir / "a/b", std::string(40, 'a'), 99);
  auto third = new_download_item("http://127.0.0.1/third", dir.path(), dir / "c", std::nullopt, 1);
  auto missing = run_missing({first, other, again, third});
  std::vector<std::string> urls;
  for (const auto& item : missing) urls.push_back(item.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1/first", "http://127.0.0.1/other",
                                            "http://127.0.0.1/third"}));
}

TEST(MissingDownloads, FirstItemForAPresentTargetDecidesEvenWhenLaterOnesDisagree) {
  test::TempDir dir;
  write_file(dir / "lib.jar", "12345");
  auto present = new_download_item("http://127.0.0.1/a", dir.path(), dir / "lib.jar", std::nullopt, 5);
  // Judged alone, this one would be kept, as 7 is not the 5 bytes on disk. The empty answer shows
  // it is passed over because the target was already decided.
  auto other_size = new_download_item("http://127.0.0.1/b", dir.path(), dir / "lib.jar", std::nullopt, 7);
  EXPECT_TRUE(run_missing({present, other_size}).empty());
}

// An installation large enough to be read by several jobs at once: every
// kind of item lands in every folder, and what is kept comes back in list
// order whichever job looked at it.
TEST(MissingDownloads, ALargeInstallationKeepsWhatIsMissingInListOrder) {
  test::TempDir dir;
  constexpr int kFolders = 40, kItems = 3000;
  std::vector<DownloadItem> items;
  std::vector<std::string> expected;
  for (int i = 0; i < kItems; ++i) {
    const int folder = i % kFolders;
    // Every tenth folder is missing altogether.
    const bool folder_there = folder % 10 != 0;
    const fs::path target = dir / fmt::format("objects/{:02}/file{}", folder, i);
    const std::string url = fmt::format("http://127.0.0.1/{}", i);
    bool kept = true;
    if (folder_there && i % 3 == 0) {
      write_file(target, "12345");
      kept = false;
    } else if (folder_there && i % 3 == 1) {
      write_file(target, "1234");  // the wrong size
    } else if (folder_there) {
      // Leaves the folder without this file, so the item is missing for another reason than those
      // whose whole folder is absent.
      fs::create_directories(target.parent_path());
    }
    items.push_back(new_download_item(url, dir.path(), target, std::nullopt, 5));
    // Filled in list order and never sorted, so the final comparison checks order as well as
    // content. The repeats added below are left out of it: their size of 9 matches no file here,
    // so one judged by itself would show up as an extra address.
    if (kept) expected.push_back(url);
    // A later item for a target already listed never counts.
    if (i % 7 == 0 && i > 0) items.push_back(new_download_item("http://127.0.0.1/again", dir.path(), items[i / 2].path, std::nullopt, 9));
  }
  std::vector<std::string> urls;
  for (const auto& item : run_missing(std::move(items))) urls.push_back(item.url);
  EXPECT_EQ(urls, expected);
}

}  // namespace
}  // namespace launcher::download
