#include "minecraft/process/game_log.h"

#include <gtest/gtest.h>

#include "platform/open_folder.h"
#include "support/file_tree.h"
#include "support/temp_home.h"

namespace launcher::process {
namespace {

std::string marker(std::uint64_t left_out) {
  return "----- " + std::to_string(left_out) + " bytes of the game's output left out here -----\n";
}

std::string numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line" + std::to_string(100 + i) + "\n";
  return text;
}

// The whole file once the log is closed, with bounds small enough to show
// every edge; the bytes counted are those of whole lines, breaks included.
TEST(GameLog, KeepsTheHeadAndTheLastWholeLinesWithOneCountOfWhatWasLeftOut) {
  struct Case {
    const char* shows;
    LogBounds bounds;
    std::vector<std::string> lines;
    std::string file;
  };
  std::vector<std::string> hundred;  // "line101" .. "line200", 8 bytes each
  for (int i = 1; i <= 100; ++i) hundred.push_back("line" + std::to_string(100 + i));
  const Case cases[] = {
      {"everything within the head", {.head = 100, .tail = 100}, {"a", "b", "c"}, "a\nb\nc\n"},
      {"the middle left out", {.head = 20, .tail = 80}, hundred,
       numbered(1, 2) + marker(800 - 16 - 80) + numbered(91, 100)},
      {"a tail that rolls many times", {.head = 30, .tail = 20}, hundred,
       numbered(1, 3) + marker(800 - 24 - 16) + numbered(99, 100)},
      {"a tail just over its bound at the close", {.head = 16, .tail = 65},
       std::vector<std::string>(hundred.begin(), hundred.begin() + 11),
       numbered(1, 2) + marker(8) + numbered(4, 11)},
      {"a line longer than the tail", {.head = 10, .tail = 20}, {"a", std::string(50, 'x'), "b"},
       "a\n" + marker(51) + "b\n"},
      {"a line longer than the head opens the tail", {.head = 10, .tail = 100}, {std::string(30, 'x'), "b"},
       std::string(30, 'x') + "\nb\n"},
      {"a line longer than the tail at the very end", {.head = 4, .tail = 20}, {"a", "b", std::string(50, 'x')},
       "a\nb\n" + marker(51)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    test::TempDir dir;
    auto folder = platform::OpenFolder::open(dir.path(), false);
    ASSERT_TRUE(folder) << folder.error();
    {
      auto log = GameLog::create(*folder, "game.log", c.bounds);
      ASSERT_TRUE(log) << log.error();
      // As a reader does after each read: the tail rolls while lines come.
      for (const auto& line : c.lines) {
        (*log)->write_line(line);
        (*log)->trim_tail();
      }
    }
    EXPECT_EQ(test::read_file(dir / "game.log"), c.file);
  }
}

// The readers flush once per read, not per line: what is held until then
// is in the file after it.
TEST(GameLog, HoldsLinesUntilAFlush) {
  test::TempDir dir;
  auto folder = platform::OpenFolder::open(dir.path(), false);
  ASSERT_TRUE(folder) << folder.error();
  auto log = GameLog::create(*folder, "game.log");
  ASSERT_TRUE(log) << log.error();
  (*log)->write_line("first");
  (*log)->write_line("second");
  EXPECT_EQ(test::read_file(dir / "game.log"), "");
  (*log)->flush();
  EXPECT_EQ(test::read_file(dir / "game.log"), "first\nsecond\n");
  (*log)->write_line(std::string(kLogBufferBytes, 'x'));
  EXPECT_EQ(test::read_file(dir / "game.log").size(), 13 + kLogBufferBytes + 1) << "a full buffer goes out at once";
}

}  // namespace
}  // namespace launcher::process
