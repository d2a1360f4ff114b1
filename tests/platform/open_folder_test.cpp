#include "platform/open_folder.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// A name that is not one plain name reaches nothing: the folder holds no
// file, link or renamed entry afterwards, whatever the name held.
TEST(OpenFolder, RefusesEveryNameThatIsNotOnePlainName) {
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {"empty", ""},
      {"this folder", "."},
      {"the folder above", ".."},
      {"a path", "inner/file"},
      {"a path of another system", "inner\\file"},
      {"a NUL that would cut the name short", std::string("file\0.jar", 9)},
  };
  test::TempDir dir;
  fs::create_directory(dir / "inner");
  auto folder = OpenFolder::open(dir.path(), false);
  ASSERT_TRUE(folder) << folder.error();
  ASSERT_TRUE(folder->create_new_file("kept", 0644));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(folder->create_new_file(c.name, 0644));
    EXPECT_FALSE(folder->make_link(c.name, "kept"));
    EXPECT_FALSE(folder->rename("kept", c.name));
    folder->remove(c.name);
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      names.push_back(entry.path().lexically_relative(dir.path()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inner", "kept"}));
  }
}

// A folder opened beneath a root, made when missing, is reached only when
// its name stays beneath the root and no link lies on the way below it;
// whatever is refused makes nothing outside the root.
TEST(OpenFolder, OpenBeneathStaysBeneathItsRoot) {
  test::TempDir dir;
  const fs::path root = dir / "root", outside = dir / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, root / "link");
  struct Case {
    const char* what;
    fs::path path;
    bool reached;
  };
  const Case cases[] = {
      {"a folder below, made", root / "a" / "b", true},
      {"the root itself", root, true},
      {"the folder above", root / ".." / "outside" / "x", false},
      {"climbing out below the root", root / "a" / ".." / ".." / "outside", false},
      {"another folder", outside / "x", false},
      {"a sibling whose name begins the same", dir / "root2" / "x", false},
      {"a separator of another system in one name", root / "a\\..\\..\\outside", false},
      {"a NUL that would cut a name short", root / std::string("x\0/../../outside", 16), false},
      {"a link on the way", root / "link" / "x", false},
      {"a link at the folder's place", root / "link", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto opened = OpenFolder::open_beneath(root, c.path, true);
    EXPECT_EQ(opened.has_value(), c.reached) << (opened ? "" : opened.error());
  }
  EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
  EXPECT_EQ(test::tree_listing(outside), (std::map<std::string, std::string>{}));
  EXPECT_FALSE(fs::exists(dir / "root2"));
  EXPECT_EQ(OpenFolder::open_beneath(root, dir / "root2", true).error(),
            "Couldn't open the folder " + (dir / "root2").string() + ": it leaves " + root.string());
}

}  // namespace
}  // namespace launcher::platform
