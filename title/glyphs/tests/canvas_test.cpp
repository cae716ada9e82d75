#include "title/glyphs/canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <tuple>

namespace corvale::glyphs {
namespace {

Paint Constant(Color c) {
  return [c](float, float) { return c; };
}

TEST(CanvasTest, CoverageAndSourceOver) {
  Canvas canvas(2, 1);
  int calls = 0;
  // The left half of pixel 0: 8 of its 16 samples.
  FillShape(canvas, [](float x, float) { return x < 0.5f; },
            [&calls](float, float) {
              ++calls;
              return Color{1, 0, 0, 1};
            });
  EXPECT_EQ(calls, 1);  // the paint is not asked for uncovered pixels
  EXPECT_FLOAT_EQ(canvas.At(0, 0)[3], 0.5f);
  EXPECT_FLOAT_EQ(canvas.At(0, 0)[0], 0.5f);
  EXPECT_EQ(canvas.At(1, 0)[3], 0.0f);

  // Opaque over opaque leaves the second colour; half coverage over opaque keeps alpha 1.
  const Shape all = [](float, float) { return true; };
  FillShape(canvas, all, Constant({1, 0, 0, 1}));
  FillShape(canvas, all, Constant({0, 1, 0, 1}));
  EXPECT_EQ(std::vector<float>(canvas.pixels.begin(), canvas.pixels.begin() + 4), (std::vector<float>{0, 1, 0, 1}));
  FillShape(canvas, [](float x, float) { return x - static_cast<int>(x) < 0.5f; }, Constant({0, 0, 1, 1}));
  EXPECT_FLOAT_EQ(canvas.At(1, 0)[3], 1.0f);
  EXPECT_FLOAT_EQ(canvas.At(1, 0)[2], 0.5f);

  // A paint whose alpha is 0 or less draws nothing.
  Canvas empty(1, 1);
  FillShape(empty, all, Constant({1, 1, 1, -0.5f}));
  EXPECT_EQ(empty.At(0, 0)[3], 0.0f);
}

TEST(CanvasTest, ShapesAndPaints) {
  const Shape plain = RoundRect({1, 1, 5, 5}, 0);
  const Shape round = RoundRect({1, 1, 5, 5}, 2);
  EXPECT_TRUE(plain(1, 1));
  EXPECT_TRUE(plain(5, 5));  // edges belong to the box
  EXPECT_FALSE(plain(5.01f, 3));
  EXPECT_FALSE(round(1.2f, 1.2f));
  EXPECT_TRUE(round(3, 1));
  EXPECT_TRUE(round(1.6f, 1.6f));

  const Shape cw = Triangle(0, 0, 4, 0, 0, 4);
  const Shape ccw = Triangle(0, 0, 0, 4, 4, 0);
  for (const auto& [x, y, inside] : {std::tuple{1.0f, 1.0f, true}, std::tuple{2.0f, 2.0f, true},
                                      std::tuple{2.1f, 2.1f, false}, std::tuple{0.0f, 0.0f, true}}) {
    EXPECT_EQ(cw(x, y), inside) << x << "," << y;
    EXPECT_EQ(ccw(x, y), inside) << x << "," << y;
  }

  const Paint v = Vertical({0, 10, 0, 20}, {0, 0, 0, 1}, {1, 1, 1, 0});
  EXPECT_FLOAT_EQ(v(99, 15).r, 0.5f);
  EXPECT_FLOAT_EQ(v(99, 15).a, 0.5f);
  EXPECT_FLOAT_EQ(v(0, 0).r, 0.0f);
  EXPECT_FLOAT_EQ(v(0, 30).r, 1.0f);
  EXPECT_FLOAT_EQ(Vertical({0, 3, 0, 3}, {0, 0, 0, 1}, {1, 1, 1, 1})(0, 3.5f).r, 0.5f);  // height below 1
}

TEST(CanvasTest, ArrowsPointRightForEveryOtherText) {
  auto draw = [](std::string_view direction) {
    Canvas canvas(24, 24);
    Arrow(canvas, {2, 2, 22, 22}, direction, kInk);
    return canvas.pixels;
  };
  const auto right = draw("RIGHT");
  EXPECT_EQ(draw("right"), right);
  EXPECT_EQ(draw("up"), right);
  EXPECT_EQ(draw(""), right);
  EXPECT_NE(draw("UP"), right);
  EXPECT_NE(draw("DOWN"), draw("UP"));
  EXPECT_NE(draw("LEFT"), right);
  // Right points right: the tip's row is inked at x 21, the back's is not.
  Canvas canvas(24, 24);
  Arrow(canvas, {2, 2, 22, 22}, "RIGHT", kInk);
  EXPECT_GT(canvas.At(20, 12)[3], 0.0f);
  EXPECT_EQ(canvas.At(20, 3)[3], 0.0f);
  EXPECT_GT(canvas.At(6, 3)[3], 0.0f);
}

bool HasHighlight(const Canvas& canvas, int32_t x0, int32_t x1) {
  for (int32_t y = 0; y < canvas.height; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const float* p = canvas.At(x, y);
      if (p[3] > 0.99f && p[0] / p[3] > 0.9f && p[2] / p[3] < 0.4f) {  // orange
        return true;
      }
    }
  }
  return false;
}

TEST(CanvasTest, MouseIcons) {
  auto draw = [](int button, int wheel) {
    Canvas canvas(96, 80);
    MouseIcon(canvas, {1, 3, 95, 77}, button, wheel, 2);
    return canvas;
  };
  const Canvas none = draw(-1, 0);
  EXPECT_FALSE(HasHighlight(none, 0, 96));
  EXPECT_EQ(draw(3, 0).pixels, none.pixels);
  EXPECT_EQ(draw(4, 0).pixels, none.pixels);

  const Canvas left = draw(0, 0);
  EXPECT_TRUE(HasHighlight(left, 0, 44));
  EXPECT_FALSE(HasHighlight(left, 52, 96));
  const Canvas right = draw(1, 0);
  EXPECT_FALSE(HasHighlight(right, 0, 44));
  EXPECT_TRUE(HasHighlight(right, 52, 96));

  // The body is 0.66 x 74 = 48.84 wide, centred at 48; an arrow needs 4m = 8 pixels beside it.
  const Canvas middle = draw(2, 0);
  const Canvas up = draw(2, 1);
  const Canvas down = draw(0, -1);
  EXPECT_TRUE(HasHighlight(middle, 44, 52));
  auto ink_right_of_body = [](const Canvas& c) {
    float ink = 0;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 76; x < c.width; ++x) {
        ink += c.At(x, y)[3];
      }
    }
    return ink;
  };
  EXPECT_EQ(ink_right_of_body(middle), 0.0f);
  EXPECT_GT(ink_right_of_body(up), 0.0f);
  EXPECT_GT(ink_right_of_body(down), 0.0f);
  EXPECT_NE(up.pixels, down.pixels);

  // No room beside a narrow box: no arrow.
  Canvas narrow(40, 80);
  MouseIcon(narrow, {0, 0, 40, 80}, 2, 1, 2);
  Canvas narrow_middle(40, 80);
  MouseIcon(narrow_middle, {0, 0, 40, 80}, 2, 0, 2);
  EXPECT_EQ(narrow.pixels, narrow_middle.pixels);
}

TEST(CanvasTest, KeycapLabels) {
  const Font pixel_font;  // exact sizes: 7 font pixels of P / 7 image pixels
  auto draw = [&](std::string_view label) {
    Canvas canvas(92, 88);
    Keycap(canvas, {1, 1, 91, 87}, label, pixel_font, 2);
    return canvas;
  };
  const Canvas blank = draw("");
  // The label's extent: the pixels that differ from the blank cap.
  auto extent = [&](std::string_view label) {
    const Canvas c = draw(label);
    int32_t x0 = 99, y0 = 99, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        for (int k = 0; k < 4; ++k) {
          if (std::abs(c.At(x, y)[k] - blank.At(x, y)[k]) > 1e-6f) {
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
          }
        }
      }
    }
    return std::array<int32_t, 4>{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  };
  // The face is 78.8 x 68.88: one byte at 0.55 of its height, longer labels at 0.42.
  EXPECT_NEAR(extent("E")[3], 0.55 * 68.88, 1.0);
  EXPECT_NEAR(extent("EE")[3], 0.42 * 68.88, 1.0);
  // A long label shrinks to the face width less 3m.
  EXPECT_LE(extent("SHIFTLOCK")[2], 78.8 - 6 + 1);
  EXPECT_GT(extent("SHIFTLOCK")[2], 60);
  // Centred on the face centre (46, 39.84).
  const auto e = extent("E");
  EXPECT_NEAR(e[0] + e[2] / 2.0, 46, 1.0);
  EXPECT_NEAR(e[1] + e[3] / 2.0, 39.84, 1.0);

  // "UP" is an arrow, "Up" text (its lower-case byte a blank cell of the pixel font).
  EXPECT_NE(draw("UP").pixels, draw("Up").pixels);
  EXPECT_NE(draw("UP").pixels, blank.pixels);
  EXPECT_NE(draw("Up").pixels, blank.pixels);
  EXPECT_EQ(draw("up").pixels, blank.pixels);  // no glyph has ink: nothing drawn
}

}  // namespace
}  // namespace corvale::glyphs
