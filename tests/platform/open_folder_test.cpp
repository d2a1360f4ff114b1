#include "platform/open_folder.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace launcher::platform
