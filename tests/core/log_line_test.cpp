#include "core/log_line.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(LogLine, OutsideTextStaysOnItsOwnEscapedLine) {
  ::testing::internal::CaptureStderr();
  log_line("friends", "They're offline\nfriends: forged\x1b[2J");
  log_line("discord", "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "friends: They're offline\\nfriends: forged\\u001b[2J\ndiscord: \n");
}

// A start-up that cannot go on says why on one line, however the library's
// own text reads, and ends with status 1.
TEST(LogLineDeathTest, AStartUpThatCannotGoOnEndsWithOneEscapedLine) {
  EXPECT_EXIT(exit_at_start("failed to build the HTTP client", "curl: bad\nfatal: forged\x1b[2J"),
              ::testing::ExitedWithCode(1),
              "^failed to build the HTTP client: curl: bad\\\\nfatal: forged\\\\u001b\\[2J\n$");
}

}  // namespace
}  // namespace launcher
