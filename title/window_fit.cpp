/*
 * Fits a window into a work area, one axis at a time. The base length is scaled and rounded, cut
 * to the room beside the borders and centred in what is left. The sums run in 64 bits and narrow
 * to 32 at the end.
 */
#include "title/window_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvale::launcher {

namespace {

constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin = std::numeric_limits<int32_t>::min();

int32_t Narrow(int64_t value) { return static_cast<int32_t>(std::clamp(value, kMin, kMax)); }

// The base length times the scale, rounded half away from zero.
int64_t Wanted(int32_t base, double scale) {
  const double scaled = std::round(static_cast<double>(std::max(base, int32_t{1})) * scale);
  // Capped before the cast, since converting a double too large for the integer type is undefined.
  return scaled >= static_cast<double>(kMax) ? kMax : static_cast<int64_t>(scaled);
}

// One axis: the length and the start of the window.
void FitAxis(int64_t start, int64_t length, int64_t border_before, int64_t border_after, int64_t wanted,
             int32_t& out_start, int32_t& out_length) {
  const int64_t room = length - border_before - border_after;
  const int64_t available = std::max<int64_t>(room, 1);
  const int64_t size = available < wanted ? available : std::max<int64_t>(wanted, 1);
  out_length = Narrow(size);
  // Length 1040, borders 30 and 10, wanted 720: room is 1000, so the start moves by 30 + 140 =
  // 170. A negative room adds nothing after the border.
  out_start = Narrow(start + border_before + std::max<int64_t>(0, (room - size) / 2));
}

}  // namespace

WindowRect FitWindowRect(WindowRect work_area, double scale, WindowBorders borders, int32_t base_width,
                         int32_t base_height) {
  if (!std::isfinite(scale) || !(scale > 0.0)) scale = 1.0;
  WindowRect rect;
  FitAxis(work_area.x, work_area.w, borders.left, borders.right, Wanted(base_width, scale), rect.x, rect.w);
  FitAxis(work_area.y, work_area.h, borders.top, borders.bottom, Wanted(base_height, scale), rect.y, rect.h);
  return rect;
}

}  // namespace corvale::launcher
