/*
 * Checks which planned file is reported missing when files or folders vanish after the plan was
 * made. Each test lays out a tree of small files in a temporary folder, builds a PlannedPlaces
 * from the list, changes the disk and only then asks for the first missing path through the
 * runtime. That order matters: the places are taken while everything exists, so a missing file can
 * only come from the later look. The order of the item list, not of the folder names, decides
 * which path is expected.
 */
#include "minecraft/download/planned_places.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/block_on.h"
#include "support/temp_home.h"

namespace launcher::download {
namespace {

namespace fs = std::filesystem;

// Enough files for the look to be split over several jobs side by side, in
// folders made in list order.
constexpr int kFolders = 12;
// With 12 folders this gives 1200 items per layout.
constexpr int kFilesEach = 100;

std::string folder_name(int folder) { return fmt::format("objects/{:02}", folder); }

std::vector<DownloadItem> lay_out(const fs::path& root) {
  std::vector<DownloadItem> items;
  // Folders in an order that their names would not sort into.
  for (int f = kFolders - 1; f >= 0; --f)
    for (int i = 0; i < kFilesEach; ++i) {
      const fs::path path = root / folder_name(f) / fmt::format("f{:03}", i);
      fs::create_directories(path.parent_path());
      std::ofstream(path) << "x";
      // Every item shares the one root as its beneath folder, while its path lies two folders
      // further down, as in objects/11/f000.
      items.push_back({.url = "http://127.0.0.1/x", .path = path, .beneath = root});
    }
  return items;
}

TEST(PlannedPlaces, TheFirstFileMissingInListOrderIsNamedWhicheverJobFindsIt) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> removed;  // folder, file
    // Empty when nothing is missing.
    std::optional<std::pair<int, int>> first;
  };
  const Case cases[] = {
      {"every file in place", {}, std::nullopt},
      {"one file gone", {{3, 50}}, std::pair{3, 50}},
      // The list runs from folder 11 down to 0, so 9 comes before 2 and 0.
      {"files gone in folders that different jobs look into", {{0, 1}, {2, 99}, {9, 7}}, std::pair{9, 7}},
      {"two gone in one folder", {{5, 80}, {5, 20}}, std::pair{5, 20}},
  };
  runtime::Runtime rt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto items = lay_out(dir.path());
    const PlannedPlaces places(items);
    for (const auto& [folder, file] : c.removed) fs::remove(dir / folder_name(folder) / fmt::format("f{:03}", file));
    const auto missing = test::block_on(rt, [&] { return places.first_missing(); });
    if (!c.first) {
      // The message is only built when the expectation fails, so an empty optional is never read
      // here.
      EXPECT_FALSE(missing) << missing->string();
      continue;
    }
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, dir / folder_name(c.first->first) / fmt::format("f{:03}", c.first->second));
  }
}

TEST(PlannedPlaces, AFolderMovedAwayLeavesItsFilesMissingAndALinkInItsPlaceDoesNotBringThemBack) {
  runtime::Runtime rt;
  test::TempDir dir;
  const auto items = lay_out(dir.path());
  const PlannedPlaces places(items);
  // The files still exist under elsewhere, and the link makes their old paths resolve again. A
  // check that simply followed paths would find all of them.
  fs::rename(dir / folder_name(4), dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / folder_name(4));
  const auto missing = test::block_on(rt, [&] { return places.first_missing(); });
  ASSERT_TRUE(missing);
  // Folders 11 down to 5 are untouched and come earlier in the list, so the first file of folder 4
  // is the first one missing.
  EXPECT_EQ(*missing, dir / folder_name(4) / "f000");
}

}  // namespace
}  // namespace launcher::download
