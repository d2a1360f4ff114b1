/*
 * Checks how errors travel through Result, TRY and CO_TRY: the first failure ends the function and
 * reaches the caller unchanged. A cancel keeps its kind along the way, apart from its wording.
 */
#include "core/result.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "runtime/runtime.h"
#include "support/block_on.h"

namespace launcher {
namespace {

Result<int> half(int n) {
  if (n % 2) return fail(fmt::format("{} is odd", n));
  return n / 2;
}

// For 8 the halves are 4 and 2. For 6 the first half is 3, so the second call fails with "3 is
// odd"; for 5 the first call fails and the second never runs.
Result<int> quarter(int n) {
  int h = TRY(half(n));
  return TRY(half(h));
}

TEST(Result, TryPassesValuesAndStopsAtTheFirstFailure) {
  EXPECT_EQ(quarter(8), 2);
  EXPECT_EQ(quarter(6).error(), "3 is odd");
  EXPECT_EQ(quarter(5).error(), "5 is odd");
}

Result<int> passed_on(Result<int> inner) { return TRY(std::move(inner)); }

runtime::Task<Result<int>> co_passed_on(Result<int> inner) {
  int value = CO_TRY(std::move(inner));
  co_return value;
}

// A cancel is told apart by its kind, whatever it says and however far it is
// passed on; a failure that merely reads like one is still a failure.
TEST(Result, ACancelIsToldApartByItsKindNotItsWords) {
  runtime::Runtime rt(1);
  struct Case {
    const char* shows;
    std::function<Result<int>()> error;
    const char* sentence;
    bool cancel;
  };
  // Handing fail() the error object itself keeps the cancel kind. Formatting the error into a new
  // sentence leaves only text, so the result is an ordinary failure.
  const Case cases[] = {
      {"a cancel", [] { return Result<int>(cancelled()); }, "cancelled", true},
      {"a cancel passed on by TRY", [] { return passed_on(cancelled()); }, "cancelled", true},
      {"a cancel passed on by CO_TRY", [&] { return test::block_on(rt, co_passed_on(cancelled())); }, "cancelled",
       true},
      {"a cancel passed on by fail() as it is",
       [] {
         Result<int> inner = cancelled();
         return Result<int>(fail(std::move(inner).error()));
       },
       "cancelled", true},
      {"a failure that reads like a cancel", [] { return passed_on(fail("cancelled")); }, "cancelled", false},
      {"a failure worded around a cancel",
       [] { return Result<int>(fail(fmt::format("Couldn't go on: {}", cancelled().error()))); },
       "Couldn't go on: cancelled", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    auto result = c.error();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.sentence) << "the player reads the same sentence";
    // The sentence alone cannot decide this: two rows both read "cancelled" yet expect opposite
    // answers.
    EXPECT_EQ(is_cancel(result.error()), c.cancel);
  }
}

}  // namespace
}  // namespace launcher
