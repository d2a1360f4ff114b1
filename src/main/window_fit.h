// The window's size and page zoom as the setup step fits them to the screen.
// Sizes come in physical pixels with the monitor's scale factor beside them
// (1 at 96 dots per inch); answers are in logical pixels.
#pragma once

#include <optional>

namespace launcher {

struct WindowFit {
  static constexpr double design_width = 1120;  // the pages are laid out for this size at zoom 1
  static constexpr double design_height = 720;
  static constexpr double screen_share = 0.94;  // of the monitor's work area
  static constexpr double smallest_scale = 0.6; // 672 x 432
  static constexpr double min_zoom = 0.6;
  static constexpr double max_zoom = 1.5;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// The size to shrink the window to when 94 % of the work area cannot hold the
// design size; none when it can (the window then keeps its size and place).
std::optional<LogicalSize> fitted_window_size(double work_width, double work_height, double scale);

// The page zoom for the window's inner size; none while the window is
// minimised (a side of 0) or the scale is unusable.
std::optional<double> fitted_zoom(double inner_width, double inner_height, double scale);

}  // namespace launcher
