#include "core/path_text.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace launcher {
namespace {

// A run's folders are keyed by this text on one side and by a path's
// parent_path() on the other, so the two must agree on every spelling a
// list can hold: doubled and trailing separators, the root, a bare name.
TEST(PathText, SplitsWhereAPathObjectSplits) {
  for (const char* text : {"/a/b/c", "/a//b", "a//b//c", "a", "/a", "//a", "/", "a/b/", "a///", "a/b/.", "../x",
                           "", "./x", "/games/x/assets/objects/ab/ab12"}) {
    const std::filesystem::path path(text);
    EXPECT_EQ(parent_text(text), path.parent_path().native()) << text;
    EXPECT_EQ(name_text(text), path.filename().native()) << text;
  }
  for (const char* folder : {"a", "/", "", "a/", "/games/mc"})
    EXPECT_EQ(joined_text(folder, "x.jar"), (std::filesystem::path(folder) / "x.jar").native()) << folder;
}

}  // namespace
}  // namespace launcher
