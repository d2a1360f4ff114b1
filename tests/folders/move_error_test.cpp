/*
 * Checks the sentences a failed move shows the player, by running tables of errno values through
 * move_error_text and copy_error_text and comparing the whole text. No files are touched: the
 * paths are only words in the messages.
 */
#include "folders/move_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace launcher::folders {
namespace {

TEST(MoveErrorText, NamesTheFolderWithTheSentenceForTheKindOfError) {
  const struct {
    const char* name;
    // Wrapped in the generic category below, so EIO's message ends in the C library's own text for
    // it, "Input/output error".
    int error;
    const char* message;
  } cases[] = {
      {"access denied", EACCES, "Hearthlode isn't allowed to write to /mnt/games"},
      {"not permitted", EPERM, "Hearthlode isn't allowed to write to /mnt/games"},
      {"read-only file system", EROFS, "/mnt/games is on a read-only drive"},
      {"disk full", ENOSPC, "There isn't enough space for the game files in /mnt/games"},
      {"quota exceeded", EDQUOT, "There isn't enough space for the game files in /mnt/games"},
      {"anything else", EIO, "Couldn't move the game files to /mnt/games: Input/output error"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    EXPECT_EQ(move_error_text(std::error_code(c.error, std::generic_category()), "/mnt/games"), c.message)
        << c.name;
  }
}

// A copy that could not read a game file names that file; one that could not
// write names the target as any other step does.
TEST(MoveErrorText, ACopyNamesTheGameFileItCouldNotRead) {
  const struct {
    const char* name;
    int error;
    // Empty when no game file failed to read: EACCES with "" blames writing to /mnt/games, while
    // EACCES with options.txt blames reading that file.
    const char* unreadable;
    const char* message;
  } cases[] = {
      {"read access denied", EACCES, "/home/p/mc/options.txt", "Hearthlode isn't allowed to read /home/p/mc/options.txt"},
      {"read not permitted", EPERM, "/home/p/mc/saves", "Hearthlode isn't allowed to read /home/p/mc/saves"},
      {"a failed read", EIO, "/home/p/mc/options.txt", "Couldn't read /home/p/mc/options.txt: Input/output error"},
      {"a failed write", EACCES, "", "Hearthlode isn't allowed to write to /mnt/games"},
  };
  for (const auto& c : cases) {
    const platform::CopyError error(std::error_code(c.error, std::generic_category()), c.unreadable);
    EXPECT_EQ(copy_error_text(error, "/mnt/games"), c.message) << c.name;
  }
}

}  // namespace
}  // namespace launcher::folders
