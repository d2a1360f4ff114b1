/*
 * Pins down the launcher's window sizing with two tables of cases: the size a window gets for a
 * work area, and the zoom that suits a window's size. An empty result means leave things as they
 * are.
 */
#include "main/window_fit.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(WindowFit, ShrinksOnlyWhenTheWorkAreaCannotHoldTheDesignSize) {
  struct Case {
    const char* name;
    double work_w, work_h, scale;
    std::optional<LogicalSize> expected;
  };
  // The expected sizes follow from 94 % of the work area, divided by the scale, with 1120 x 720
  // kept in proportion: 728 * 0.94 = 684.3 high, and 684.3 * 1120 / 720 = 1064.5 wide.
  const Case cases[] = {
      {"full HD keeps the design size", 1920, 1040, 1, std::nullopt},
      {"1366 x 768 laptop shrinks", 1366, 728, 1, LogicalSize{1064.5, 684.3}},
      {"full HD at 150 % shrinks", 1920, 1040, 1.5, LogicalSize{1013.8, 651.7}},
      {"below the smallest scale stops at 672 x 432", 1024, 728, 1.5, LogicalSize{672, 432}},
      {"exactly enough room keeps the size", 1120 / 0.94, 720 / 0.94, 1, std::nullopt},
      {"height alone can decide", 3840, 700, 1, LogicalSize{1023.56, 658.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = fitted_window_size(c.work_w, c.work_h, c.scale);
    // Must stop the test on a mismatch, since the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->width, c.expected->width, 0.1);
    EXPECT_NEAR(got->height, c.expected->height, 0.1);
  }
}

TEST(WindowFit, ZoomFollowsTheSmallerRatioWithinItsRange) {
  struct Case {
    const char* name;
    double w, h, scale;
    std::optional<double> expected;
  };
  // Sizes are physical pixels: 2520 / 1.5 / 1120 = 1.5. The smaller ratio is then held within 0.6
  // to 1.5.
  const Case cases[] = {
      {"design size", 1120, 720, 1, 1.0},
      {"largest window", 1680, 1080, 1, 1.5},
      {"smallest window", 672, 432, 1, 0.6},
      {"narrow window: width decides", 1000, 720, 1, 1000.0 / 1120},
      {"physical pixels at scale 1.5", 2520, 1620, 1.5, 1.5},
      {"beyond the range is capped", 4000, 4000, 1, 1.5},
      {"below the range is raised", 300, 200, 1, 0.6},
      {"minimised window leaves the zoom alone", 0, 0, 1, std::nullopt},
      {"zero height alone also counts as minimised", 1120, 0, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = fitted_zoom(c.w, c.h, c.scale);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 0.001);
    }
  }
}

}  // namespace
}  // namespace launcher
