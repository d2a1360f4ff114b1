#include "runtime/throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/block_on.h"

namespace launcher::runtime {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// What the sends saw: how many there were and the value the last one read.
struct Sends {
  std::atomic<int> value{0};
  std::atomic<int> count{0};
  std::atomic<int> last_seen{0};
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  std::function<void()> send() {
    return [this] {
      if (++inside > 1) overlapped = true;
      last_seen = value.load();
      ++count;
      --inside;
    };
  }
};

// A burst of requests, each after a change of the value, all within one
// interval: one send at once, then one at the end of the interval with the
// last value; a send asked for at once takes the waiting one's place.
TEST(Throttle, ABurstCostsOneSendAtOnceAndOneWithItsLastValue) {
  struct Case {
    const char* shows;
    Duration interval;
    int burst;
    bool send_now_after;
    int sends_at_once;
    int sends_in_the_end;
  };
  const Case cases[] = {
      {"one request after quiet", 300ms, 1, false, 1, 1},
      {"a burst", 300ms, 500, false, 1, 2},
      {"a burst without an interval", Duration::zero(), 500, false, 500, 500},
      {"a burst ended by a send now", 300ms, 500, true, 2, 2},
  };
  Runtime rt(2);
  for (const auto& c : cases) {
    Throttle throttle(c.interval);
    Sends sends;
    for (int i = 1; i <= c.burst; ++i) {
      sends.value = i;
      throttle.request(rt.executor(), sends.send());
    }
    if (c.send_now_after) throttle.send_now(sends.send());
    EXPECT_EQ(sends.count.load(), c.sends_at_once) << c.shows;
    EXPECT_TRUE(eventually([&] { return sends.count == c.sends_in_the_end && sends.last_seen == c.burst; }))
        << c.shows << ": the last send carries the last value";
    std::this_thread::sleep_for(c.interval + 100ms);
    EXPECT_EQ(sends.count.load(), c.sends_in_the_end) << c.shows << ": nothing more once the burst is told";
  }
}

// Requests from two threads without a pause: sends never overlap, come at
// most once an interval, and the last carries the last value.
TEST(Throttle, ASteadyStreamIsSentAtMostOnceAnIntervalAndEndsWithTheLastValue) {
  Runtime rt(2);
  constexpr auto kInterval = 20ms;
  Throttle throttle(kInterval);
  Sends sends;
  const auto start = Clock::now();
  auto requests = [&] {
    while (Clock::now() - start < 400ms) {
      ++sends.value;
      throttle.request(rt.executor(), sends.send());
    }
  };
  std::thread other(requests);
  requests();
  other.join();
  const auto elapsed = Clock::now() - start;
  const int final_value = sends.value;
  ASSERT_TRUE(eventually([&] { return sends.last_seen == final_value; }));
  EXPECT_FALSE(sends.overlapped.load());
  EXPECT_LE(sends.count.load(), 3 + elapsed / kInterval) << "at most one send an interval, and one at each end";
  EXPECT_GE(sends.count.load(), 2);
}

// A stop forgets the send that waits, and the owner's end stops it too.
TEST(Throttle, AStoppedOrEndedThrottleSendsNoMore) {
  Runtime rt(2);
  for (bool end_owner : {false, true}) {
    Sends sends;
    {
      Throttle throttle(50ms);
      throttle.request(rt.executor(), sends.send());
      throttle.request(rt.executor(), sends.send());
      if (!end_owner) throttle.stop();
    }
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(sends.count.load(), 1) << (end_owner ? "ended" : "stopped");
  }
}

}  // namespace
}  // namespace launcher::runtime
