#include "records/record_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "platform/open_folder.h"
#include "platform/temporary_name.h"
#include "support/forked_jobs.h"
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

void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string get(const std::filesystem::path& path) { return read_file_bytes(path).value_or("<missing>"); }

TEST(RecordFiles, MissingOrBrokenFilesReadAsAbsent) {
  TempDir dir;
  EXPECT_FALSE(read_record_file<Entry>(dir / "missing.json"));
  put_file(dir / "broken.json", R"({"id":"a")");
  EXPECT_FALSE(read_record_file<Entry>(dir / "broken.json"));
  put_file(dir / "wrong.json", R"({"items":[]})");
  EXPECT_FALSE(read_record_file<Entry>(dir / "wrong.json"));
  std::filesystem::create_directory(dir / "folder.json");
  EXPECT_FALSE(read_record_file<Entry>(dir / "folder.json"));
  put_file(dir / "good.json", R"({"id":"a","items":["x"]})");
  auto good = read_record_file<Entry>(dir / "good.json");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->items, std::vector<std::string>{"x"});
}

// Opening a pipe for reading waits for a writer: a pipe put in place of a
// record must read as absent at once, and be left where it is.
TEST(RecordFiles, AnythingButARegularFileReadsAsAbsentWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "pipe.json", dir / "link-to-pipe.json");
  std::filesystem::create_symlink("/dev/zero", dir / "device.json");
  std::filesystem::create_directory(dir / "folder.json");
  for (const char* name : {"pipe.json", "link-to-pipe.json", "device.json", "folder.json"}) {
    SCOPED_TRACE(name);
    auto read = std::async(std::launch::async, [&] { return read_record_file<Entry>(dir / name); });
    if (read.wait_for(std::chrono::seconds(2)) == std::future_status::timeout) {
      ADD_FAILURE() << "the reader is still waiting";
      int writer = ::open((dir / "pipe.json").c_str(), O_WRONLY | O_NONBLOCK);  // lets it go
      if (writer >= 0) ::close(writer);
    }
    EXPECT_FALSE(read.get());
  }
  // A record written over the pipe replaces it.
  ASSERT_TRUE(write_record_file(dir / "pipe.json", Entry{"a", {}}));
  EXPECT_EQ(read_record_file<Entry>(dir / "pipe.json")->id, "a");
  EXPECT_FALSE(std::filesystem::exists(dir / "pipe.json.bad"));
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

// Each write over a broken file keeps it; the last three different ones stay.
TEST(RecordFiles, TheLastFewBrokenFilesAreKeptBeforeTheyAreOverwritten) {
  TempDir dir;
  const auto path = dir / "list.json";
  struct Step {
    const char* shows;
    std::optional<std::string> before;  // put in place before the write; none: the last write stays
    std::vector<std::string> kept;      // list.json.bad, .bad.1, .bad.2 afterwards
  };
  const Step steps[] = {
      {"a first breakage is kept", R"({"id":"a","items":["one" BROKEN)", {R"({"id":"a","items":["one" BROKEN)"}},
      {"a good file is replaced without a copy", std::nullopt, {R"({"id":"a","items":["one" BROKEN)"}},
      {"a second breakage keeps the first", "second", {"second", R"({"id":"a","items":["one" BROKEN)"}},
      {"the same breakage again adds nothing", "second", {"second", R"({"id":"a","items":["one" BROKEN)"}},
      {"a third", "third", {"third", "second", R"({"id":"a","items":["one" BROKEN)"}},
      {"a fourth drops the oldest", "fourth", {"fourth", "third", "second"}},
  };
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shows);
    if (step.before) put_file(path, *step.before);
    ASSERT_TRUE(write_record_file(path, Entry{std::to_string(++n), {}}));
    EXPECT_EQ(read_record_file<Entry>(path)->id, std::to_string(n));
    std::vector<std::string> kept;
    for (const char* suffix : {".bad", ".bad.1", ".bad.2", ".bad.3"}) {
      auto copy = path;
      copy += suffix;
      if (auto bytes = read_file_bytes(copy)) kept.push_back(*bytes);
    }
    EXPECT_EQ(kept, step.kept);
  }
  // Writing where nothing was keeps nothing.
  ASSERT_TRUE(write_record_file(dir / "fresh.json", Entry{"a", {}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "fresh.json.bad"));
}

// A link in place of a record is replaced by the record: nothing is written,
// kept or left behind in the folder it pointed into, and record files are
// the user's alone.
TEST(RecordFiles, AWriteReplacesALinkItselfAndMakesAPrivateFile) {
  struct Case {
    const char* name;
    std::optional<std::string> elsewhere;  // what the link names holds; none: nothing there
  };
  const Case cases[] = {
      {"a link to a record", R"({"id":"outside"})"},
      {"a link to a broken file", "not a record"},
      {"a dangling link", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, outside;
    if (c.elsewhere) put_file(outside / "target.json", *c.elsewhere);
    std::filesystem::create_symlink(outside / "target.json", dir / "entry.json");
    ASSERT_TRUE(write_record_file(dir / "entry.json", Entry{"mine", {}}));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "entry.json"));
    EXPECT_EQ(read_record_file<Entry>(dir / "entry.json")->id, "mine");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outside.path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, c.elsewhere ? std::vector<std::string>{"target.json"} : std::vector<std::string>{});
    if (c.elsewhere) {
      EXPECT_EQ(get(outside / "target.json"), *c.elsewhere);
    }
    EXPECT_EQ(std::filesystem::status(dir / "entry.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  TempDir dir;
  put_file(dir / "open.json", R"({"id":"a"})");
  std::filesystem::permissions(dir / "open.json", std::filesystem::perms::all);
  ASSERT_TRUE(write_record_file(dir / "open.json", Entry{"b", {}}));
  EXPECT_EQ(std::filesystem::status(dir / "open.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The player reads which file and why. The sentence is logged once, by
// whoever the failure ends with: a write that logged it too doubled the line.
TEST(RecordFiles, AWriteIntoAMissingFolderNamesTheFileAndLeavesTheLogToItsCaller) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  auto written = platform::write_file_atomic(dir / "no" / "such.json", "x");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Couldn't write " + (dir / "no" / "such.json").string() + ": No such file or directory");
  EXPECT_EQ(log, "");
}

// A file that cannot be read may still hold everything the player had: it is
// moved aside whole before a write, and never written over when it cannot be.
TEST(RecordFiles, AFileThatCannotBeReadIsMovedAsideBeforeAWrite) {
  struct Case {
    const char* shows;
    std::function<void(const std::filesystem::path&)> make_unreadable;
    RecordFileOptions options;
  };
  const std::string good = R"({"id":"old","items":["everything"]})";
  std::vector<Case> cases = {
      {"a file past the size cap", [](const auto&) {}, {.max_bytes = 16}},
      {"a file past the cap that also does not parse", [](const auto& p) { put_file(p, std::string(40, '{')); },
       {.max_bytes = 16}},
  };
  // Root reads every file whatever its mode; another user cannot read this one.
  if (::geteuid() != 0)
    cases.push_back({"a file this user may not read", [](const auto& p) { ::chmod(p.c_str(), 0); }, {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    TempDir dir;
    const auto path = dir / "entry.json";
    put_file(path, good);
    c.make_unreadable(path);
    const std::string before = std::to_string(std::filesystem::file_size(path));
    EXPECT_FALSE(read_record_file<Entry>(path, c.options.max_bytes));
    ASSERT_TRUE(write_record_file(path, Entry{"new", {}}, c.options));
    EXPECT_EQ(read_record_file<Entry>(path)->id, "new");
    auto kept = dir / "entry.json.bad";
    ASSERT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(std::to_string(std::filesystem::file_size(kept)), before);
  }
}

TEST(RecordFiles, AFileThatCannotBeMovedAsideIsNotWrittenOver) {
  TempDir dir;
  const auto path = dir / "entry.json";
  const std::string old = R"({"id":"old","items":["everything"]})";
  put_file(path, old);
  // Every place a copy could go is taken by a folder that is not empty.
  for (const char* suffix : {".bad", ".bad.1", ".bad.2"}) {
    auto taken = path;
    taken += suffix;
    std::filesystem::create_directories(taken / "inside");
  }
  auto written = write_record_file(path, Entry{"new", {}}, {.max_bytes = 16});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Couldn't set aside " + path.string() + ": Is a directory");
  EXPECT_EQ(get(path), old);
}

// Temporaries of writes cut short (files, and folders alike) are recognised
// by their pattern, the names their writers write and their age; nothing
// else in the folder is touched.
TEST(RecordFiles, StaleTemporaryFilesOfCutShortWritesAreRemoved) {
  TempDir dir;
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool old;
    bool removed;
  };
  auto file = [](const std::filesystem::path& p) { put_file(p, "partial"); };
  const Case cases[] = {
      {".settings.json.tmp-0123456789ab", file, true, true},
      {".catalog.json.tmp-ffffffffffff", file, true, true},
      {".notes.json.tmp-0123456789ab", file, true, false},  // not a name written here
      {".session.json.tmp-0123456789ab", file, false, false},  // a write may be running now
      {".settings.json.tmp-0123", file, true, false},
      {".settings.json.tmp-0123456789AB", file, true, false},
      {"settings.json.tmp-0123456789ab", file, true, false},
      {"settings.json", file, true, false},
      {".folder.tmp-0123456789ab", [](const auto& p) { std::filesystem::create_directory(p); }, true, true},
      {".link.json.tmp-0123456789ab", [](const auto& p) { std::filesystem::create_symlink("settings.json", p); },
       false, false},
  };
  for (const auto& c : cases) {
    c.make(dir / c.name);
    if (c.old) std::filesystem::last_write_time(dir / c.name, old_time);
  }
  EXPECT_EQ(
      platform::remove_abandoned_temporaries(
          *platform::OpenFolder::open(dir.path(), false),
          {.min_age = std::chrono::minutes(1),
           .names = std::vector<std::string>{"settings.json", "catalog.json", "session.json", "folder", "link.json"}}),
      3u);
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir / c.name)), !c.removed) << c.name;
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
  // Kills leave temporary files behind; the start-up clean-up takes them.
  platform::remove_abandoned_temporaries(
      *platform::OpenFolder::open(dir.path(), false),
      {.min_age = std::chrono::seconds(0), .names = std::vector<std::string>{"entry.json"}});
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"entry.json"});
}


using Names = std::vector<std::string>;

// Instances sharing a data folder change one record at the same moment;
// each change is made to what the one before it wrote.
TEST(RecordFiles, UpdatesFromProcessesAtOnceKeepEveryChange) {
  TempDir dir;
  const auto path = dir / "list.json";
  constexpr int kProcesses = 8;
  constexpr int kChangesEach = 5;
  const int succeeded = test::run_forked_at_once(kProcesses, [&](int process) {
    for (int change = 0; change < kChangesEach; ++change) {
      auto updated = update_record_file<Names>(path, [&](Names& names) -> Result<bool> {
        names.push_back(std::to_string(process) + "-" + std::to_string(change));
        return true;
      });
      if (!updated) return false;
    }
    return true;
  });
  EXPECT_EQ(succeeded, kProcesses);
  auto names = read_record_file<Names>(path);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  Names expected;
  for (int process = 0; process < kProcesses; ++process)
    for (int change = 0; change < kChangesEach; ++change)
      expected.push_back(std::to_string(process) + "-" + std::to_string(change));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*names, expected);
}

TEST(RecordFiles, AnUpdateWritesOnlyWhatItsChangeAsks) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // list.json before; none: missing
    std::function<Result<bool>(Names&)> change;
    Result<Names> answer;
    std::optional<std::string> after;  // list.json after
    std::optional<std::string> kept;   // list.json.bad after
  };
  auto add_b = [](Names& names) -> Result<bool> {
    names.push_back("b");
    return true;
  };
  const Case cases[] = {
      {"a change is written pretty", R"(["a"])", add_b, Names{"a", "b"}, "[\n  \"a\",\n  \"b\"\n]", std::nullopt},
      {"no change leaves the bytes", R"(["a"])", [](Names&) -> Result<bool> { return false; }, Names{"a"}, R"(["a"])",
       std::nullopt},
      {"a failed change leaves the bytes", R"(["a"])",
       [](Names& names) -> Result<bool> {
         names.clear();
         return fail("refused");
       },
       fail("refused"), R"(["a"])", std::nullopt},
      {"a broken file reads as empty and is kept aside", R"({"a":1})", add_b, Names{"b"}, "[\n  \"b\"\n]",
       R"({"a":1})"},
      {"no change to a missing file makes none", std::nullopt, [](Names&) -> Result<bool> { return false; }, Names{},
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto path = dir / "list.json";
    if (c.before) put_file(path, *c.before);
    auto updated = update_record_file<Names>(path, c.change);
    if (c.answer) {
      ASSERT_TRUE(updated) << updated.error();
      EXPECT_EQ(updated->value, *c.answer);
      EXPECT_EQ(updated->stamp.has_value(), c.after.has_value());
    } else {
      EXPECT_EQ(updated.has_value() ? std::string("ok") : updated.error(), c.answer.error());
    }
    EXPECT_EQ(read_file_bytes(path), c.after);
    EXPECT_EQ(read_file_bytes(dir / "list.json.bad"), c.kept);
  }
}

// The lock file lies beside the record, in a folder others may fill too: it
// is never opened through a link, and a pipe there never holds a save up.
TEST(RecordFiles, AnUpdateNeverLocksThroughALinkOrAnythingButAFile) {
  TempDir dir;
  const auto path = dir / "list.json";
  put_file(path, R"(["a"])");
  const auto lock = dir / "list.json.lock";
  struct Case {
    const char* what;
    std::function<void()> put_in_place;
  };
  const Case cases[] = {
      {"a link to a file that is not there", [&] { std::filesystem::create_symlink(dir / "elsewhere", lock); }},
      {"a link to a file", [&] {
         put_file(dir / "elsewhere", "theirs");
         std::filesystem::create_symlink(dir / "elsewhere", lock);
       }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"a folder", [&] { std::filesystem::create_directory(lock); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.put_in_place();
    auto update = std::async(std::launch::async, [&] {
      return update_record_file<Names>(path, [](Names& names) -> Result<bool> {
        names.push_back("b");
        return true;
      });
    });
    ASSERT_EQ(update.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "still waiting";
    const auto updated = update.get();
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), "Couldn't lock " + lock.string() + ": something other than a plain file is in its place");
    EXPECT_EQ(get(path), R"(["a"])");
    const bool theirs = std::filesystem::exists(dir / "elsewhere");
    if (theirs) EXPECT_EQ(get(dir / "elsewhere"), "theirs");
    std::filesystem::remove(lock);
    std::filesystem::remove(dir / "elsewhere");
  }
}

}  // namespace
}  // namespace launcher::records
