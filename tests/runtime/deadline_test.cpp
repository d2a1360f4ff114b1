#include "runtime/deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "runtime/no_throw.h"
#include "support/block_on.h"

namespace launcher::runtime {
namespace {

using namespace std::chrono_literals;
using test::block_on;
using test::eventually;

// What became of an operation handed to before().
struct Seen {
  std::atomic<bool> started{false};
  std::atomic<bool> cancelled{false};
};

// Answers at once, without waiting.
Task<int> ready(Seen& seen) {
  seen.started = true;
  co_return 7;
}

// Waits an hour, and answers its cancellation with a value, as every
// operation that reports its failures as values does (kNoThrow).
Task<int> slow(Seen& seen) {
  seen.started = true;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 1h);
  auto [error] = co_await timer.async_wait(kNoThrow);
  seen.cancelled = static_cast<bool>(error);
  co_return -1;
}

TEST(Before, AnswersTheOperationOrNoneOnceTheDeadlineHasCome) {
  struct Case {
    const char* shows;
    Task<int> (*operation)(Seen&);
    Duration deadline_from_now;
    std::optional<int> answer;
    bool started;
    bool cancelled;
  };
  const Case cases[] = {
      {"an operation that ends in time gives its value", ready, 1h, 7, true, false},
      // Far enough off that a busy machine still starts the operation before it.
      {"a deadline that comes first gives none and cancels the operation", slow, 200ms, std::nullopt, true, true},
      // A peer whose data is always there would otherwise win every race.
      {"a deadline already past gives none, even for an operation that is ready", ready, -1ms, std::nullopt, false,
       false},
  };
  Runtime rt(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    Seen seen;
    auto answer = block_on(rt, before(Clock::now() + c.deadline_from_now, c.operation(seen)));
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.started.load(), c.started);
    EXPECT_EQ(seen.cancelled.load(), c.cancelled);
  }
}

// An aborted task stops at a bounded wait as at any other, even though the
// operation answers the abort with a value: the task must not go on as if
// the operation had failed (or succeeded) by itself.
TEST(Before, AnAbortEndsTheTaskWhereItWaits) {
  Runtime rt(2);
  Seen seen;
  std::atomic<bool> went_on{false};
  auto handle = spawn(rt.executor(), [&]() -> Task<void> {
    [[maybe_unused]] auto answer = co_await within(1h, slow(seen));
    went_on = true;
  });
  ASSERT_TRUE(eventually([&] { return seen.started.load(); }));
  handle.abort();
  ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
  EXPECT_TRUE(seen.cancelled) << "the operation is cancelled with the task";
  EXPECT_FALSE(went_on);
}

}  // namespace
}  // namespace launcher::runtime
