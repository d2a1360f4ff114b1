/*
 * Checks usable_render_node against made-up dri folders: a missing or empty folder, other names,
 * and a render node's name that does or doesn't open.
 */
#include "platform/render_node.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace launcher::platform {
namespace {

TEST(RenderNode, OnlyARenderNodeThatOpensCounts) {
  struct Row {
    const char* what;
    std::vector<std::string> files;  // made under the dri folder
    bool folder = true;
    bool usable;
  };
  const std::vector<Row> rows = {
      {"no dri folder (Xvfb, containers, virtual machines without a GPU)", {}, false, false},
      {"an empty dri folder", {}, true, false},
      {"a display card without a render node", {"card0"}, true, false},
      {"a render node", {"card0", "renderD128"}, true, true},
      {"a render node among several", {"by-path", "renderD129"}, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempDir dir;
    const auto dri = dir / "dri";
    if (row.folder) std::filesystem::create_directories(dri);
    // Plain empty files take the place of device nodes, so these rows turn on names and on whether
    // a file opens. Without the folder nothing is planted.
    for (const auto& name : row.files) std::ofstream(dri / name) << "";
    EXPECT_EQ(usable_render_node(dri), row.usable);
  }
}

TEST(RenderNode, ARenderNodeThatIsNotAFileToOpenDoesNotCount) {
  test::TempDir dir;
  // A dangling link stands for a node the user may not open.
  std::filesystem::create_directories(dir / "dri");
  // The target is never made: listing the folder shows renderD128, yet opening it fails, so a
  // check by name alone would wrongly count it.
  std::filesystem::create_symlink(dir / "gone", dir / "dri/renderD128");
  EXPECT_FALSE(usable_render_node(dir / "dri"));
}

}  // namespace
}  // namespace launcher::platform
