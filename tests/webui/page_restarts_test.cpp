/*
 * Feeds made-up end times to PageRestarts and checks after which ends the page may load again.
 * Time is passed in as an argument, so no test sleeps.
 */
#include "webui/page_restarts.h"

#include <gtest/gtest.h>

namespace launcher::webui {
namespace {

using namespace std::chrono_literals;

TEST(PageRestarts, ReloadsUntilTheThirdEndWithinAMinute) {
  struct Row {
    const char* what;
    std::vector<std::chrono::milliseconds> ends;  // since the start
    std::vector<bool> reload;
  };
  // An end exactly a minute old no longer counts: at 60s the one at 0s has dropped out, leaving
  // two.
  const std::vector<Row> rows = {
      {"one end", {0s}, {true}},
      {"three ends within a minute", {0s, 10s, 20s}, {true, true, false}},
      {"three ends in a burst", {0ms, 1ms, 2ms}, {true, true, false}},
      {"the first end has aged out", {0s, 30s, 60s}, {true, true, true}},
      {"spread out over the day", {0s, 50s, 100s, 150s, 200s}, {true, true, true, true, true}},
      {"an old end and then a burst", {0s, 30s, 61s, 62s}, {true, true, true, false}},
      {"once given up, it stays given up", {0s, 1s, 2s, 600s}, {true, true, false, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row needs a fresh object, since a refusal lasts even 598 seconds later.
    PageRestarts restarts;
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    std::vector<bool> reload;
    for (auto at : row.ends) reload.push_back(restarts.may_reload(start + at));
    EXPECT_EQ(reload, row.reload);
  }
}

// The end at 150ms outlives the first one's window; 200ms is only 50ms after it, so it is refused.
TEST(PageRestarts, FollowsTheLimitItIsGiven) {
  PageRestarts restarts({.ends = 2, .within = 100ms});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(restarts.may_reload(start));
  EXPECT_TRUE(restarts.may_reload(start + 150ms));
  EXPECT_FALSE(restarts.may_reload(start + 200ms));
}

}  // namespace
}  // namespace launcher::webui
