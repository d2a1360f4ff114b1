/*
 * Tests the choice of the earliest candidate in list order that succeeds, first as plain state fed
 * with finish reports, then as a coroutine racing tasks that really wait. The timed tests go
 * through race(), which builds the candidates with after(), starts the clock and blocks on the
 * runtime until first_success_in_order answers. The atomic counter they share tells candidates
 * that ran to their end from those stopped during their wait.
 */
#include "server/first_in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "support/block_on.h"

namespace launcher::server {
namespace {

TEST(FirstInOrder, PrefersTheEarliestSuccessInListOrder) {
  struct Case {
    const char* name;
    std::size_t candidates;
    std::vector<std::pair<std::size_t, bool>> finishes;  // in the order they arrive
    bool decided;
    std::optional<std::size_t> winner;
  };
  const std::vector<Case> cases = {
      {"nothing finished yet", 2, {}, false, std::nullopt},
      {"fast second waits for slow first", 2, {{1, true}}, false, std::nullopt},
      {"slow first still beats fast second", 2, {{1, true}, {0, true}}, true, 0},
      {"failing first hands the turn on", 2, {{0, false}, {1, true}}, true, 1},
      {"second done before first fails", 2, {{1, true}, {0, false}}, true, 1},
      {"first success decides without waiting for the rest", 3, {{0, true}}, true, 0},
      {"a gap keeps it open", 3, {{2, true}, {0, false}}, false, std::nullopt},
      {"everything failed", 3, {{2, false}, {0, false}, {1, false}}, true, std::nullopt},
      {"no candidates at all", 0, {}, true, std::nullopt},
      {"a repeated report changes nothing", 2, {{0, false}, {0, true}, {1, true}}, true, 1},
  };
  for (const auto& c : cases) {
    FirstInOrder race(c.candidates);
    // The state is checked once, after the last report. In the repeated-report row, 0 fails and
    // then reports success; the first report must stand, so 1 wins.
    for (auto [i, ok] : c.finishes) race.finished(i, ok);
    EXPECT_EQ(race.decided(), c.decided) << c.name;
    EXPECT_EQ(race.winner(), c.winner) << c.name;
  }
}

using namespace std::chrono_literals;
using runtime::Task;

// A candidate that answers its value, or fails, after a wait; it counts the
// candidates that ran to their end.
Task<Result<int>> after(std::chrono::milliseconds wait, std::optional<int> value, std::atomic<int>* ended) {
  co_await runtime::sleep_for(wait);
  // Counted after the wait but before the failure check: a failing candidate counts as ended, one
  // aborted in its sleep does not.
  ++*ended;
  if (!value) co_return fail("down");
  co_return *value;
}

struct Race {
  // The winner's list index and value; empty when every candidate failed.
  std::optional<std::pair<std::size_t, int>> answer;
  runtime::Duration took;
};

Race race(runtime::Runtime& rt, std::vector<std::pair<std::chrono::milliseconds, std::optional<int>>> plan,
          std::atomic<int>& ended) {
  return launcher::test::block_on(rt, [&]() -> Task<Race> {
    std::vector<Task<Result<int>>> candidates;
    for (auto [wait, value] : plan) candidates.push_back(after(wait, value, &ended));
    auto start = runtime::Clock::now();
    auto answer = co_await first_success_in_order(std::move(candidates));
    co_return Race{answer, runtime::Clock::now() - start};
  });
}

TEST(FirstSuccessInOrder, ASlowFirstCandidateBeatsAFastSecond) {
  runtime::Runtime rt(2);
  std::atomic<int> ended{0};
  auto result = race(rt, {{150ms, 1}, {5ms, 2}}, ended);
  EXPECT_EQ(result.answer, (std::pair<std::size_t, int>{0, 1}));
  EXPECT_GE(result.took, 150ms);
}

TEST(FirstSuccessInOrder, AFailingFirstHandsTheTurnToTheSecond) {
  runtime::Runtime rt(2);
  std::atomic<int> ended{0};
  // The third candidate is done at 10 ms, before the second at 20 ms, yet the answer must be index
  // 1: once the first has failed, the turn goes by list position, not by arrival.
  auto result = race(rt, {{0ms, std::nullopt}, {20ms, 2}, {10ms, 3}}, ended);
  EXPECT_EQ(result.answer, (std::pair<std::size_t, int>{1, 2}));
}

TEST(FirstSuccessInOrder, TheLosersStillRunningAreAborted) {
  runtime::Runtime rt(2);
  std::atomic<int> ended{0};
  auto result = race(rt, {{5ms, 1}, {30s, 2}, {30s, std::nullopt}}, ended);
  EXPECT_EQ(result.answer, (std::pair<std::size_t, int>{0, 1}));
  // The losers sleep for 30 s, so an answer that waited for either of them would break this bound.
  EXPECT_LT(result.took, 5s);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ended.load(), 1);
}

TEST(FirstSuccessInOrder, AllFailingAnswersNoneAfterTheSlowest) {
  runtime::Runtime rt(2);
  std::atomic<int> ended{0};
  std::vector<std::pair<std::chrono::milliseconds, std::optional<int>>> plan(5, {200ms, std::nullopt});
  auto result = race(rt, plan, ended);
  EXPECT_EQ(result.answer, std::nullopt);
  EXPECT_GE(result.took, 200ms);
  EXPECT_LT(result.took, 800ms);  // all ran at once: one after another would take 1 s
  EXPECT_EQ(ended.load(), 5);
}

}  // namespace
}  // namespace launcher::server
