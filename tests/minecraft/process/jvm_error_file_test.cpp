#include "minecraft/process/jvm_error_file.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::process {
namespace {

namespace fs = std::filesystem;

TEST(JvmErrorFile, TheCrashFolderIsThePlayersAloneAndNeverALink) {
  test::TempDir dir;
  const auto instance = dir / "instance";

  auto made = private_crash_folder(instance);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, instance / "logs" / "jvm-crashes");
  EXPECT_EQ(fs::status(*made).permissions(), fs::perms::owner_all);

  // A folder an older launch made with the usual mode is narrowed.
  fs::permissions(*made, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(private_crash_folder(instance));
  EXPECT_EQ(fs::status(*made).permissions(), fs::perms::owner_all);

  // A link in its place, to a folder others can read, is refused and the
  // folder it points to keeps its mode.
  fs::remove(*made);
  const auto shared = dir / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  fs::create_directory_symlink(shared, *made);
  auto refused = private_crash_folder(instance);
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(fs::status(shared).permissions(), fs::perms::all);

  // A link planted at the profile's folder or at its logs leads nowhere:
  // nothing is made or narrowed where it points.
  for (const auto& at : {instance / "logs", instance}) {
    SCOPED_TRACE(at.string());
    fs::remove_all(instance);
    fs::remove_all(shared);
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all);
    fs::create_directories(at.parent_path());
    fs::create_directory_symlink(shared, at);
    EXPECT_FALSE(private_crash_folder(instance).has_value());
    EXPECT_TRUE(fs::is_empty(shared));
    EXPECT_EQ(fs::status(shared).permissions(), fs::perms::all);
  }

  EXPECT_EQ(jvm_error_file_option("/games/p/logs/jvm-crashes"),
            "-XX:ErrorFile=/games/p/logs/jvm-crashes/hs_err_pid%p.log");
}

}  // namespace
}  // namespace launcher::process
