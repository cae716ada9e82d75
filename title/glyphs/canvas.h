#pragma once

// The small floating-point canvas the prompt sheet's cells are drawn on, its
// one primitive (a shape filled with a paint at 16 samples per pixel) and the
// pictures built from it: key caps, mice and arrows. Used by the sheet drawing.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "title/glyphs/font.h"

namespace corvale::glyphs {

// Not premultiplied, nominally 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};

// Canvas pixel units, x to the right, y downwards.
struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
};

// Premultiplied RGBA floats, rows top to bottom; a new canvas is all zero.
struct Canvas {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> pixels;  // width * height * 4

  Canvas() = default;
  Canvas(int32_t w, int32_t h);
  float* At(int32_t x, int32_t y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const float* At(int32_t x, int32_t y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

using Shape = std::function<bool(float, float)>;
using Paint = std::function<Color(float, float)>;

// A colour from byte values, alpha 255 unless given.
constexpr Color Rgb(int r, int g, int b, int a = 255) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
          static_cast<float>(a) / 255.0f};
}

inline constexpr Color kInk = Rgb(24, 26, 32);         // rims, mouse outline and lines, arrows
inline constexpr Color kLabelInk = Rgb(34, 38, 56);    // key cap labels and label arrows

void FillShape(Canvas& canvas, const Shape& shape, const Paint& paint);
Shape RoundRect(Box box, float radius);
Paint Vertical(Box box, Color top, Color bottom);
Shape Triangle(float ax, float ay, float bx, float by, float cx, float cy);
// "UP", "DOWN" and "LEFT" point that way; every other text points right.
void Arrow(Canvas& canvas, Box box, std::string_view direction, Color colour);
// `scale` is the sheet's magnification: rims, insets and lines are multiples of it.
void Keycap(Canvas& canvas, Box box, std::string_view label, const Font& font, float scale);
// button 0 left, 1 right highlighted; 2 or a non-zero wheel highlights the wheel,
// and a wheel direction adds an arrow beside the body when there is room.
void MouseIcon(Canvas& canvas, Box box, int button, int wheel, float scale);

}  // namespace corvale::glyphs
