#include "folders/folder_moving_event.h"

#include <gtest/gtest.h>

#include "support/recording_event_sink.h"

namespace launcher::folders {
namespace {

using namespace std::chrono_literals;

TEST(FolderMovingEvent, SendsAtMostOncePerIntervalAndAlwaysTheLast) {
  RecordingEventSink sink;
  Clock::time_point now{};
  FolderMovingThrottle throttle(sink, MoveClock{120ms, [&] { return now; }});
  const struct {
    Clock::duration at;
    std::uint64_t done;
    bool sent;
  } calls[] = {
      {50ms, 10, false},   // too soon after the start
      {119ms, 20, false},  // still too soon
      {120ms, 30, true},   // one interval after the start
      {200ms, 40, false},  // too soon after the last event
      {240ms, 50, true},
      {250ms, 100, true},  // the last call always goes out
  };
  std::vector<std::uint64_t> expected;
  for (const auto& c : calls) {
    now = Clock::time_point{} + c.at;
    emit_folder_moving(throttle, c.done, 100);
    if (c.sent) expected.push_back(c.done);
  }
  std::vector<std::uint64_t> sent;
  for (const auto& e : sink.events()) {
    EXPECT_EQ(e.name, "folder:moving");
    EXPECT_EQ(e.payload, (nlohmann::json{{"done", e.payload["done"]}, {"total", 100}}));
    sent.push_back(e.payload["done"].get<std::uint64_t>());
  }
  EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace launcher::folders
