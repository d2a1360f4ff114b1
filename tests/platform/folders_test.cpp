#include "platform/folders.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/random.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

TEST(PlatformFolders, DataFolderFollowsXdgDataHome) {
  test::TempHome home;
  struct Row {
    const char* what;
    std::optional<std::string> xdg;
    std::filesystem::path expected;
  };
  const std::vector<Row> rows = {
      {"absolute XDG_DATA_HOME", "/srv/data", "/srv/data/Hearthlode"},
      {"unset", std::nullopt, home.home() / ".local/share/Hearthlode"},
      {"empty", "", home.home() / ".local/share/Hearthlode"},
      {"relative is ignored", "relative/data", home.home() / ".local/share/Hearthlode"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.xdg) setenv("XDG_DATA_HOME", row.xdg->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(app_data_folder().value(), row.expected);
  }
  EXPECT_EQ(home_folder().value(), home.home());
}

TEST(PlatformFolders, HomeFallsBackToTheUserDatabase) {
  test::TempHome home;
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  auto folder = home_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(app_data_folder().value(), *folder / ".local/share/Hearthlode");
}

TEST(PlatformRandom, GivesFreshBytesOfTheAskedLength) {
  EXPECT_TRUE(random_bytes(0).empty());
  auto a = random_bytes(32), b = random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace launcher::platform
