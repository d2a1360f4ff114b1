/*
 * Moves entries between names in real temporary folders and checks that a taken name is never
 * written over. Each case plants a tree from one listing, makes the move and compares the whole
 * folder with a second listing, so a lost, doubled or half-moved entry shows as well as a wrong
 * answer. The kinds of move to refuse are a setting outside the folder objects, so a Refusing has
 * to be alive while the moves run.
 */
#include "platform/no_replace_move.h"

#include <gtest/gtest.h>

#include "platform/open_folder.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// What a network or FUSE file system refuses, in force for one test case.
class Refusing {
 public:
  // The call hands back the setting it replaces, and the destructor puts that one back, so nested
  // guards unwind in order. A copy would restore a second time, hence the deleted copies.
  explicit Refusing(RefusedMoves refused) : before_(refuse_moves_for_tests(refused)) {}
  ~Refusing() { refuse_moves_for_tests(before_); }
  Refusing(const Refusing&) = delete;
  Refusing& operator=(const Refusing&) = delete;

 private:
  RefusedMoves before_;
};

using Listing = std::map<std::string, std::string>;

// A move onto a free name moves the entry whole; one onto a taken name
// moves nothing and keeps what is there, whether the file system takes the
// no-replace flag, refuses it, or refuses second names of a file too.
TEST(NoReplaceMove, NeverReplacesWhateverTheFileSystemRefuses) {
  const std::pair<const char*, RefusedMoves> systems[] = {
      {"the flag taken", {}},
      {"the flag refused", {.rename_flag = true}},
      {"the flag and hard links refused", {.rename_flag = true, .hard_link = true}},
  };
  struct Case {
    const char* what;
    // Keys are paths below the test folder; a value is "dir", or "file:" with the contents, or
    // "link:" with the target.
    Listing before;
    bool moved;
    Listing after;
  };
  const Case cases[] = {
      {"a file onto a free name", {{"a.part", "file:mod"}}, true, {{"a.jar", "file:mod"}}},
      {"a file onto a file",
       {{"a.part", "file:mod"}, {"a.jar", "file:player's"}},
       false,
       {{"a.part", "file:mod"}, {"a.jar", "file:player's"}}},
      {"a file onto a link",
       {{"a.part", "file:mod"}, {"a.jar", "link:elsewhere"}},
       false,
       {{"a.part", "file:mod"}, {"a.jar", "link:elsewhere"}}},
      {"a file onto an empty folder",
       {{"a.part", "file:mod"}, {"a.jar", "dir"}},
       false,
       {{"a.part", "file:mod"}, {"a.jar", "dir"}}},
      {"a folder onto a free name",
       {{"a.part", "dir"}, {"a.part/x", "file:x"}},
       true,
       {{"a.jar", "dir"}, {"a.jar/x", "file:x"}}},
      {"a folder onto an empty folder",
       {{"a.part", "dir"}, {"a.part/x", "file:x"}, {"a.jar", "dir"}},
       false,
       {{"a.part", "dir"}, {"a.part/x", "file:x"}, {"a.jar", "dir"}}},
      {"a folder onto a file",
       {{"a.part", "dir"}, {"a.jar", "file:player's"}},
       false,
       {{"a.part", "dir"}, {"a.jar", "file:player's"}}},
  };
  for (const auto& [system, refused] : systems) {
    const Refusing refusing(refused);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(system) + ": " + c.what);
      test::TempDir dir;
      // The map is sorted, so "a.part" comes before "a.part/x" and a folder exists before a file
      // is written into it.
      for (const auto& [name, what] : c.before) {
        if (what == "dir") fs::create_directory(dir / name);
        else if (what.starts_with("link:")) fs::create_symlink(what.substr(5), dir / name);
        else test::write_file(dir / name, what.substr(5));
      }
      auto folder = OpenFolder::open(dir.path(), false);
      ASSERT_TRUE(folder) << folder.error();
      auto moved = folder->rename_if_free("a.part", "a.jar");
      // A taken name is an answer, not an error: the result must hold a value, and that value says
      // whether the entry moved.
      ASSERT_TRUE(moved) << moved.error();
      EXPECT_EQ(*moved, c.moved);
      EXPECT_EQ(test::tree_listing(dir.path()), c.after);
    }
  }
}

// Into another folder (a mods folder linked to a shared one) the same.
TEST(NoReplaceMove, IntoAnotherFolderOnlyOntoAFreeName) {
  const Refusing refusing({.rename_flag = true});
  test::TempDir dir, shared;
  test::write_file(dir / "a.jar", "new");
  test::write_file(dir / "b.jar", "new");
  // The two b.jar files differ in contents, so a replaced one would read "new" in the shared
  // folder's listing below.
  test::write_file(shared / "b.jar", "player's");
  auto from = OpenFolder::open(dir.path(), false);
  auto into = OpenFolder::open(shared.path(), false);
  ASSERT_TRUE(from && into);
  auto a = from->move_into("a.jar", *into);
  auto b = from->move_into("b.jar", *into);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(*a);
  EXPECT_FALSE(*b);
  EXPECT_EQ(test::tree_listing(dir.path()), (Listing{{"b.jar", "file:new"}}));
  EXPECT_EQ(test::tree_listing(shared.path()), (Listing{{"a.jar", "file:new"}, {"b.jar", "file:player's"}}));
}

}  // namespace
}  // namespace launcher::platform
