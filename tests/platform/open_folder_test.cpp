#include "platform/open_folder.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// A name that is not one single name reaches nothing: the folder holds no
// file, link or renamed entry afterwards, whatever the name held, and the
// refusal says why with a code of its own, not whatever errno held last.
TEST(OpenFolder, RefusesEveryNameThatIsNotASingleName) {
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {"empty", ""},
      {"this folder", "."},
      {"the folder above", ".."},
      {"a path", "inner/file"},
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
    errno = 0;
    const auto child = folder->child_folder(c.name, true);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().code(), std::errc::invalid_argument);
    folder->remove(c.name);
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      names.push_back(entry.path().lexically_relative(dir.path()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inner", "kept"}));
  }
  errno = 0;
  const auto climbing = folder->folder("inner/../../x", true);
  ASSERT_FALSE(climbing);
  EXPECT_EQ(climbing.error().code(), std::errc::invalid_argument);
}

// A name the file system holds is a name, whatever bytes it holds besides
// "/" and NUL: each is made, renamed, linked, reached and removed inside the
// folder, as any other name is.
TEST(OpenFolder, TakesEveryNameTheFileSystemHolds) {
  const std::pair<const char*, std::string> cases[] = {
      {"a line break", "old\nfolder"},
      {"a backslash", "a\\..\\..\\x"},
      {"a byte that is not UTF-8", "Spiele-\xe4"},
      {"a C1 control", "a\xc2\x9b" "b"},
      {"an escape", "\x1b[31mred"},
  };
  for (const auto& [what, name] : cases) {
    SCOPED_TRACE(what);
    test::TempDir dir, outside;
    auto folder = OpenFolder::open(dir.path(), false);
    ASSERT_TRUE(folder) << folder.error();
    auto file = folder->create_new_file(name, 0644);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(folder->kind(name), EntryKind::file);
    auto renamed = folder->rename_if_free(name, name + "2");
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_TRUE(*renamed);
    EXPECT_TRUE(folder->rename(name + "2", name)) << "back again";
    EXPECT_TRUE(folder->make_link(name + "-link", name));
    EXPECT_EQ(folder->link_target(name + "-link"), name);
    auto inner = folder->folder(fs::path(name + "-folder") / name, true);
    ASSERT_TRUE(inner) << inner.error();
    auto child = folder->child_folder(name + "-folder", false);
    ASSERT_TRUE(child) << child.error();
    auto moved = folder->move_into(name, *child);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_FALSE(*moved) << "a folder of that name is there";
    EXPECT_TRUE(inner->is_at(dir.path(), dir / (name + "-folder") / name));
    EXPECT_EQ(test::tree_listing(dir.path()),
              (std::map<std::string, std::string>{{name, "file:"},
                                                  {name + "-link", "link:" + name},
                                                  {name + "-folder", "dir"},
                                                  {name + "-folder/" + name, "dir"}}));
    EXPECT_TRUE(folder->remove_tree(name + "-folder"));
    folder->remove(name + "-link");
    folder->remove(name);
    EXPECT_EQ(test::tree_listing(dir.path()), (std::map<std::string, std::string>{}));
    EXPECT_EQ(test::tree_listing(outside.path()), (std::map<std::string, std::string>{}));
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
      {"a separator of another system, one name here", root / "a\\..\\..\\outside", true},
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
