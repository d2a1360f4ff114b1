#include "folders/move_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace launcher::folders {
namespace {

TEST(MoveErrorText, NamesTheFolderWithTheSentenceForTheKindOfError) {
  const struct {
    const char* name;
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
    EXPECT_EQ(move_error_text(std::error_code(c.error, std::generic_category()), "/mnt/games"), c.message)
        << c.name;
  }
}

}  // namespace
}  // namespace launcher::folders
