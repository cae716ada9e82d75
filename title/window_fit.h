#pragma once

#include <cstdint>

namespace corvale::launcher {

// A window rectangle: position as the window's position takes it, size as
// its client size takes it.
struct WindowRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;

  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// The frame around a window's client area.
struct WindowBorders {
  int32_t top = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
};

// The client size `base_width` by `base_height` scaled by `scale` (1 when it
// is not a finite number above 0), shrunk to what the work area leaves beside
// the borders, and placed so that the whole window, frame included, is
// centred in the work area and never starts left of or above it.
WindowRect FitWindowRect(WindowRect work_area, double scale, WindowBorders borders, int32_t base_width,
                         int32_t base_height);

}  // namespace corvale::launcher
