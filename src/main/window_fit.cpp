/*
 * Works out how far the design size must shrink for a monitor, and which zoom suits a window; the
 * tighter of width and height decides both.
 */
#include "main/window_fit.h"

#include <algorithm>

namespace launcher {

std::optional<LogicalSize> fitted_window_size(double work_width, double work_height, double scale) {
  // Written as !(x > 0) so that NaN is refused along with zero and negatives.
  if (!(scale > 0) || !(work_width > 0) || !(work_height > 0)) return std::nullopt;
  // A 1024 x 768 area at scale 1 gives min(0.859, 1.003), so a window of about 963 x 619.
  const double s = std::min(work_width / scale * WindowFit::screen_share / WindowFit::design_width,
                            work_height / scale * WindowFit::screen_share / WindowFit::design_height);
  if (s >= 1) return std::nullopt;
  const double f = std::max(s, WindowFit::smallest_scale);
  return LogicalSize{WindowFit::design_width * f, WindowFit::design_height * f};
}

std::optional<double> fitted_zoom(double inner_width, double inner_height, double scale) {
  if (!(scale > 0) || !(inner_width > 0) || !(inner_height > 0)) return std::nullopt;
  const double z = std::min(inner_width / scale / WindowFit::design_width,
                            inner_height / scale / WindowFit::design_height);
  return std::clamp(z, WindowFit::min_zoom, WindowFit::max_zoom);
}

}  // namespace launcher
