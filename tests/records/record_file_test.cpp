#include "records/record_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace filetest {

struct Entry {
  std::string id;
  std::vector<std::string> items;
};

}  // namespace filetest

template <>
inline constexpr auto launcher::records::describe<filetest::Entry> =
    record<filetest::Entry>("Entry", required("id", &filetest::Entry::id), member("items", &filetest::Entry::items));

namespace launcher::records {
namespace {

using filetest::Entry;
using test::TempDir;

void put(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string get(const std::filesystem::path& path) { return read_file_bytes(path).value_or("<missing>"); }

TEST(RecordFiles, MissingOrBrokenFilesReadAsAbsent) {
  TempDir dir;
  EXPECT_FALSE(read_record_file<Entry>(dir / "missing.json"));
  put(dir / "broken.json", R"({"id":"a")");
  EXPECT_FALSE(read_record_file<Entry>(dir / "broken.json"));
  put(dir / "wrong.json", R"({"items":[]})");
  EXPECT_FALSE(read_record_file<Entry>(dir / "wrong.json"));
  std::filesystem::create_directory(dir / "folder.json");
  EXPECT_FALSE(read_record_file<Entry>(dir / "folder.json"));
  put(dir / "good.json", R"({"id":"a","items":["x"]})");
  auto good = read_record_file<Entry>(dir / "good.json");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->items, std::vector<std::string>{"x"});
}

TEST(RecordFiles, WritesThePrettyFormAndLeavesNoTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(write_record_file(dir / "e.json", Entry{"a", {"x", "y"}}));
  EXPECT_EQ(get(dir / "e.json"), "{\n  \"id\": \"a\",\n  \"items\": [\n    \"x\",\n    \"y\"\n  ]\n}");
  ASSERT_TRUE(write_record_file(dir / "e.json", Entry{"b", {}}));
  EXPECT_EQ(get(dir / "e.json"), "{\n  \"id\": \"b\",\n  \"items\": []\n}");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"e.json"});
}

TEST(RecordFiles, ABrokenFileIsKeptOnceBeforeItIsOverwritten) {
  TempDir dir;
  put(dir / "list.json", R"({"id":"a","items":["one", "two" BROKEN)");
  ASSERT_TRUE(write_record_file(dir / "list.json", Entry{"new", {}}));
  EXPECT_EQ(get(dir / "list.json.bad"), R"({"id":"a","items":["one", "two" BROKEN)");
  EXPECT_EQ(read_record_file<Entry>(dir / "list.json")->id, "new");

  // A good file is replaced without a copy; a later broken one does not
  // replace the copy kept first.
  ASSERT_TRUE(write_record_file(dir / "list.json", Entry{"newer", {}}));
  put(dir / "list.json", "second breakage");
  ASSERT_TRUE(write_record_file(dir / "list.json", Entry{"newest", {}}));
  EXPECT_EQ(get(dir / "list.json.bad"), R"({"id":"a","items":["one", "two" BROKEN)");
  EXPECT_EQ(read_record_file<Entry>(dir / "list.json")->id, "newest");

  // Writing where nothing was keeps nothing.
  ASSERT_TRUE(write_record_file(dir / "fresh.json", Entry{"a", {}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "fresh.json.bad"));
}

TEST(RecordFiles, ReplacingKeepsPermissionsAndLinks) {
  TempDir dir;
  put(dir / "secret.json", R"({"id":"a"})");
  std::filesystem::permissions(dir / "secret.json", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(write_record_file(dir / "secret.json", Entry{"b", {}}));
  EXPECT_EQ(std::filesystem::status(dir / "secret.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  put(dir / "real.json", R"({"id":"a"})");
  std::filesystem::create_symlink("real.json", dir / "link.json");
  ASSERT_TRUE(write_record_file(dir / "link.json", Entry{"c", {}}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
  EXPECT_EQ(read_record_file<Entry>(dir / "real.json")->id, "c");
}

TEST(RecordFiles, AWriteIntoAMissingFolderFailsWithTheSystemsWords) {
  TempDir dir;
  auto written = write_file_atomic(dir / "no" / "such.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory");
}

// A writer killed at any moment leaves the old file or the new one whole.
TEST(RecordFiles, AKilledWriterNeverLeavesATornFile) {
  TempDir dir;
  const auto path = dir / "entry.json";
  auto entry_of = [](int n) { return Entry{std::to_string(n), std::vector<std::string>(n % 50 * 40, std::string(n % 7 + 1, 'x'))}; };
  ASSERT_TRUE(write_record_file(path, entry_of(0)));

  for (int round = 0; round < 30; ++round) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      for (int n = 1;; ++n) {
        if (!write_record_file(path, entry_of(n))) _exit(3);
        char tick = 1;
        if (::write(progress[1], &tick, 1) != 1) _exit(4);
      }
    }
    close(progress[1]);
    // Let the child finish a varying number of writes, then kill it while it
    // is in the middle of the next one.
    for (int i = 0; i < 1 + round % 5; ++i) {
      char tick;
      ASSERT_EQ(read(progress[0], &tick, 1), 1);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own with " << status;

    auto read = read_record_file<Entry>(path);
    ASSERT_TRUE(read) << "round " << round << ": " << get(path).substr(0, 200);
    EXPECT_EQ(to_pretty(*read), to_pretty(entry_of(std::stoi(read->id))));
    EXPECT_FALSE(std::filesystem::exists(dir / "entry.json.bad"));
  }
}

}  // namespace
}  // namespace launcher::records
