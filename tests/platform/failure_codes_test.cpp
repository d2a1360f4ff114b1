// The platform layer's failures carry the system's code beside the
// sentence, and TRY and CO_TRY pass it on, so a caller tells a cause (a name
// already taken, a folder not there) without reading errno.
#include <cerrno>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "core/result.h"
#include "platform/open_folder.h"
#include "platform/path_changes.h"
#include "platform/temporary_name.h"
#include "platform/whole_file.h"
#include "runtime/runtime.h"
#include "support/block_on.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// Takes a result of any type and drops its value, so calls that yield folders, files or nothing
// fit the one signature the table needs. On failure TRY returns early with the error, which is the
// hand-over under test.
template <class T>
Result<void> code_tried(Result<T> made) {
  TRY(std::move(made));
  return {};
}

// The same hand-over inside a coroutine. The result is taken by value, so it lives in the
// coroutine's frame however late the body runs.
runtime::Task<Result<void>> code_co_tried(Result<void> made) {
  CO_TRY(std::move(made));
  co_return Result<void>{};
}

TEST(FailureCodes, ASystemCallsRefusalCarriesItsCodeThroughTryAndCoTry) {
  runtime::Runtime rt(1);
  test::TempDir dir;
  test::write_file(dir / "file", "x");
  test::write_file(dir / "full/file", "y");
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "gone");
  auto folder = OpenFolder::open(dir.path(), false);
  ASSERT_TRUE(folder) << folder.error();
  auto gone = OpenFolder::open(dir / "gone", false);
  ASSERT_TRUE(gone) << gone.error();
  // The open descriptor outlives the folder's name, so making a file through it fails with ENOENT
  // although gone itself was opened without trouble.
  fs::remove(dir / "gone");
  // May yield nothing where no second file system is at hand; far then stays empty and the last
  // check is left out.
  const auto other = test::other_file_system_folder();
  std::optional<test::TempDir> far;
  if (other) far.emplace(*other);

  struct Case {
    const char* shows;
    std::function<Result<void>()> call;
    int code;
  };
  // Every row must fail, and the rows share one tree, so none may change what a later one relies
  // on: "empty" has to stay empty and "full" has to keep its file.
  const Case cases[] = {
      {"a folder that is not there, opened", [&] { return code_tried(OpenFolder::open(dir / "missing", false)); },
       ENOENT},
      {"a folder reached through a file", [&] { return code_tried(folder->folder("file/inner", true)); }, ENOTDIR},
      {"a file made new where one is", [&] { return code_tried(folder->create_new_file("file", 0600)); }, EEXIST},
      {"a temporary file in a folder removed meanwhile",
       [&] { return code_tried(create_temporary_file(*gone, "name", 0600)); }, ENOENT},
      {"a temporary folder in a folder that is not there",
       [&] { return code_tried(create_temporary_folder(dir / "missing", "name", 0700)); }, ENOENT},
      {"an open folder's rename of a name not there", [&] { return folder->rename("missing", "moved"); }, ENOENT},
      {"a folder renamed onto one that holds a file", [&] { return rename_path(dir / "empty", dir / "full"); },
       ENOTEMPTY},
      {"a path not there, renamed", [&] { return rename_path(dir / "missing", dir / "moved"); }, ENOENT},
      {"a tree removed from beneath a file", [&] { return remove_tree(dir / "file/inner"); }, ENOTDIR},
      {"a tree removed by a name that is not plain", [&] { return folder->remove_tree(".."); }, EINVAL},
      {"a whole file written into a folder that is not there",
       [&] { return write_file_atomic(dir / "missing/file", "x"); }, ENOENT},
      {"a whole file written where a folder is", [&] { return write_file_atomic(dir / "full", "x"); }, EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    const auto failed = c.call();
    ASSERT_FALSE(failed);
    // Compares number and category together, so the right errno under another category would not
    // pass.
    EXPECT_EQ(failed.error().code(), std::error_code(c.code, std::generic_category())) << failed.error();
    // The result is copied in, which leaves failed whole for the comparisons after it.
    const auto passed = code_tried(failed);
    ASSERT_FALSE(passed);
    EXPECT_EQ(passed.error(), failed.error());
    // The code is compared by itself too, so a hand-over that kept the sentence but lost the code
    // shows up here.
    EXPECT_EQ(passed.error().code(), failed.error().code());
    const auto co_passed = test::block_on(rt, code_co_tried(failed));
    ASSERT_FALSE(co_passed);
    EXPECT_EQ(co_passed.error(), failed.error());
    EXPECT_EQ(co_passed.error().code(), failed.error().code());
  }
  if (far) {
    SCOPED_TRACE("a rename across file systems");
    const auto crossed = rename_path(dir / "file", *far / "file");
    ASSERT_FALSE(crossed);
    // Comparing with std::errc tests for the portable condition, which EXDEV maps to.
    EXPECT_EQ(crossed.error().code(), std::errc::cross_device_link) << crossed.error();
  }
}

}  // namespace
}  // namespace launcher::platform
