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

}  // namespace
}  // namespace launcher
