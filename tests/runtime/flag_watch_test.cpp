/*
 * Checks unless_set, which awaits a task while polling a flag and answers the task's value, or
 * nullopt if the flag is set first. The tests drive it with sleep_then, whose pause decides
 * whether the task or the flag wins. The flags and counters are locals shared by reference, so the
 * tasks must be over before a test returns.
 */
#include "runtime/flag_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/block_on.h"

namespace launcher::runtime {
namespace {

using namespace std::chrono_literals;
using test::block_on;
using test::eventually;

// went_on is written only after the pause, so a task stopped at its wait leaves it false.
Task<int> sleep_then(Duration pause, int value, std::atomic<bool>* went_on = nullptr) {
  co_await sleep_for(pause);
  if (went_on) *went_on = true;
  co_return value;
}

TEST(FlagWatch, ATaskThatEndsFirstGivesItsValue) {
  Runtime rt(4);
  std::atomic<bool> flag{false};
  auto value = block_on(rt, [&]() -> Task<std::optional<int>> {
    auto task = sleep_then(5ms, 7);
    co_return co_await unless_set(flag, 10ms, std::move(task));
  });
  EXPECT_EQ(value, 7);
}

TEST(FlagWatch, AFlagSetWhileTheTaskWaitsStopsItWithinThePoll) {
  Runtime rt(4);
  std::atomic<bool> flag{false}, went_on{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(50ms);
    flag = true;
  });
  auto start = Clock::now();
  auto value = block_on(rt, [&]() -> Task<std::optional<int>> {
    // The task alone would take 30s, so an answer within 1s can only come from the flag, set after
    // about 50ms.
    auto task = sleep_then(30s, 7, &went_on);
    co_return co_await unless_set(flag, 10ms, std::move(task));
  });
  setter.join();
  EXPECT_EQ(value, std::nullopt);
  EXPECT_FALSE(went_on);
  EXPECT_LT(Clock::now() - start, 1s);
}

// Many watches at once, each with its own flag: only those whose flag is set
// stop, and the poller keeps serving the others.
TEST(FlagWatch, OnlyTheWatchesOfASetFlagStop) {
  Runtime rt(4);
  std::atomic<bool> raised{false}, quiet{false};
  std::atomic<int> stopped{0}, finished{0};
  std::vector<AbortHandle> tasks;
  for (int i = 0; i < 20; ++i)
    tasks.push_back(spawn(rt.executor(), [&, i]() -> Task<void> {
      // Odd i watch raised with a 30s pause, even i watch quiet with 300ms. Within the 5s allowed,
      // task 3 can end only by its flag and task 4 only by its value, ten of each kind.
      auto& flag = i % 2 ? raised : quiet;
      auto task = sleep_then(i % 2 ? 30s : 300ms, i);
      auto value = co_await unless_set(flag, 5ms, std::move(task));
      ++(value ? finished : stopped);
    }));
  std::this_thread::sleep_for(20ms);
  raised = true;
  ASSERT_TRUE(eventually([&] { return stopped + finished == 20; }, 5s));
  EXPECT_EQ(stopped.load(), 10);
  EXPECT_EQ(finished.load(), 10);
}

TEST(FlagWatch, AbortingTheCallerStopsTheWatchedTask) {
  Runtime rt(4);
  std::atomic<bool> flag{false}, went_on{false}, caller_went_on{false}, waiting{false};
  auto caller = spawn(rt.executor(), [&]() -> Task<void> {
    waiting = true;
    auto task = sleep_then(30s, 7, &went_on);
    co_await unless_set(flag, 10ms, std::move(task));
    caller_went_on = true;
  });
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  // waiting is set before unless_set is entered, so this pause lets the caller reach the wait that
  // the abort is meant to interrupt.
  std::this_thread::sleep_for(20ms);
  caller.abort();
  ASSERT_TRUE(eventually([&] { return caller.is_finished(); }, 2s));
  EXPECT_FALSE(went_on);
  EXPECT_FALSE(caller_went_on);
}

}  // namespace
}  // namespace launcher::runtime
