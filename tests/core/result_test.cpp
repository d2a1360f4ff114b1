#include "core/result.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace launcher {
namespace {

Result<int> half(int n) {
  if (n % 2) return fail(fmt::format("{} is odd", n));
  return n / 2;
}

Result<int> quarter(int n) {
  int h = TRY(half(n));
  return TRY(half(h));
}

TEST(Result, TryPassesValuesAndStopsAtTheFirstFailure) {
  EXPECT_EQ(quarter(8), 2);
  EXPECT_EQ(quarter(6).error(), "3 is odd");
  EXPECT_EQ(quarter(5).error(), "5 is odd");
}

}  // namespace
}  // namespace launcher
