/*
 * Draws the icon by testing points against shapes on a fixed canvas and averaging 16 tests into
 * each pixel. GameWindowIcon maps the pixel grid onto the canvas, so the shapes need no change for
 * another size. InSquare decides whether a point counts at all, and InGold then picks between gold
 * and a blue that darkens from top to bottom.
 */
#include "title/window_icon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvale {

namespace {

// The icon's drawing on its 256 x 256 canvas.
constexpr double kCanvas = 256.0;
constexpr double kSquareMin = 8.0, kSquareMax = 248.0, kCorner = 44.0;
// The C: an arc of radius 72 from (176, 78) round the left to (176, 178),
// 30 wide with round ends; its centre lies left of the chord between them.
constexpr double kArcRadius = 72.0, kArcHalfWidth = 15.0;
constexpr double kArcEndX = 176.0, kArcTopY = 78.0, kArcBottomY = 178.0, kArcMidY = 128.0;
constexpr double kDotX = 176.0, kDotY = 128.0, kDotRadius = 14.0;

struct Colour {
  double r, g, b;
};
constexpr Colour kGold{0xf2, 0xc1, 0x4e};
constexpr Colour kSkyTop{0x2b, 0x3a, 0x67};
constexpr Colour kSkyBottom{0x0f, 0x16, 0x30};

bool InSquare(double x, double y) {
  // Clamping gives the nearest point of the inner square spanned by the corner centres, 52 to 204
  // on both axes. Point (10, 10) is about 59 away from (52, 52), more than 44, so it is cut off.
  const double cx = std::clamp(x, kSquareMin + kCorner, kSquareMax - kCorner);
  const double cy = std::clamp(y, kSquareMin + kCorner, kSquareMax - kCorner);
  return x >= kSquareMin && x <= kSquareMax && y >= kSquareMin && y <= kSquareMax &&
         std::hypot(x - cx, y - cy) <= kCorner;
}

bool InGold(double x, double y) {
  if (std::hypot(x - kDotX, y - kDotY) <= kDotRadius) return true;
  const double half_chord = (kArcBottomY - kArcTopY) / 2.0;
  // Pythagoras on half the chord: the root of 72 * 72 - 50 * 50 is about 51.8, which puts the
  // centre near x = 124.2.
  const double centre_x = kArcEndX - std::sqrt(kArcRadius * kArcRadius - half_chord * half_chord);
  const double distance = std::hypot(x - centre_x, y - kArcMidY);
  // The arc is the part of the circle left of its two ends.
  if (std::abs(distance - kArcRadius) <= kArcHalfWidth && x <= kArcEndX) return true;
  return std::hypot(x - kArcEndX, y - kArcTopY) <= kArcHalfWidth ||
         std::hypot(x - kArcEndX, y - kArcBottomY) <= kArcHalfWidth;
}

}  // namespace

qel::ui::WindowIcon GameWindowIcon(int size) {
  size = std::clamp(size, 4, 512);
  qel::ui::WindowIcon icon;
  icon.width = icon.height = size;
  icon.rgba.resize(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
  constexpr int kSamples = 4;  // per axis, per pixel
  const double step = kCanvas / size;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit mid-cell: at size 64 a pixel spans 4 canvas units, and pixel 0 is tested
          // at 0.5, 1.5, 2.5 and 3.5.
          const double x = (px + (sx + 0.5) / kSamples) * step;
          const double y = (py + (sy + 0.5) / kSamples) * step;
          if (!InSquare(x, y)) continue;
          const double t = (y - kSquareMin) / (kSquareMax - kSquareMin);
          const Colour c = InGold(x, y) ? kGold
                                        : Colour{kSkyTop.r + (kSkyBottom.r - kSkyTop.r) * t,
                                                 kSkyTop.g + (kSkyBottom.g - kSkyTop.g) * t,
                                                 kSkyTop.b + (kSkyBottom.b - kSkyTop.b) * t};
          r += c.r;
          g += c.g;
          b += c.b;
          covered += 1;
        }
      }
      uint8_t* out = icon.rgba.data() + (static_cast<size_t>(py) * static_cast<size_t>(size) + px) * 4;
      // Colour is averaged over the covered samples alone, so edges don't darken; alpha carries
      // the coverage. With none covered there is nothing to divide by.
      if (covered > 0) {
        out[0] = static_cast<uint8_t>(std::lround(r / covered));
        out[1] = static_cast<uint8_t>(std::lround(g / covered));
        out[2] = static_cast<uint8_t>(std::lround(b / covered));
      }
      // 8 of 16 samples covered give 127.5, rounded to 128.
      out[3] = static_cast<uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
    }
  }
  return icon;
}

}  // namespace corvale
