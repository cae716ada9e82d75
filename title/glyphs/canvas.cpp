/*
 * Draws key caps, mice and arrows by stacking filled shapes, later ones covering earlier ones, so
 * the order of the calls makes the picture. Shapes and paints are closures: FillShape asks the
 * shape about 16 points in each pixel and the paint for one colour, and Blend lays the result over
 * the canvas. Keycap and MouseIcon build their pictures from the outer rim inwards. Label text
 * comes from the font as an image and passes through the same Blend.
 */
#include "title/glyphs/canvas.h"

#include <algorithm>
#include <cmath>

namespace corvale::glyphs {
namespace {

// The centres of four equal quarters of a pixel, used in both directions, so coverage moves in
// steps of 1/16.
constexpr float kSamples[4] = {0.125f, 0.375f, 0.625f, 0.875f};

Paint Solid(Color c) {
  return [c](float, float) { return c; };
}

// A box narrower than twice `by` comes out inverted; RoundRect then contains no point, so nothing
// is drawn.
Box Shrink(Box b, float by) { return {b.x0 + by, b.y0 + by, b.x1 - by, b.y1 - by}; }

float Radius(float r, Box b) { return std::min({r, b.width() / 2, b.height() / 2}); }

// Source-over of an unpremultiplied colour at coverage k onto a premultiplied pixel.
void Blend(float* p, Color c, float k) {
  // The colour is multiplied by k here, which keeps the canvas premultiplied: white at k 0.5 over
  // an empty pixel leaves 0.5 in all four channels.
  p[0] = k * c.r + (1 - k) * p[0];
  p[1] = k * c.g + (1 - k) * p[1];
  p[2] = k * c.b + (1 - k) * p[2];
  p[3] = k + (1 - k) * p[3];
}

}  // namespace

Canvas::Canvas(int32_t w, int32_t h)
    : width(std::max(w, 0)), height(std::max(h, 0)), pixels(static_cast<size_t>(width) * height * 4) {}

void FillShape(Canvas& canvas, const Shape& shape, const Paint& paint) {
  // The whole canvas is visited, so a shape needs no bounds of its own, but a call costs 16 shape
  // tests per pixel.
  for (int32_t y = 0; y < canvas.height; ++y) {
    for (int32_t x = 0; x < canvas.width; ++x) {
      int n = 0;
      for (float fy : kSamples) {
        for (float fx : kSamples) {
          n += shape(static_cast<float>(x) + fx, static_cast<float>(y) + fy) ? 1 : 0;
        }
      }
      if (n == 0) {
        continue;
      }
      const Color c = paint(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      // Eight of 16 samples under a paint of alpha 0.45 give 0.225.
      const float k = static_cast<float>(n) * c.a / 16;
      if (k > 0) {
        Blend(canvas.At(x, y), c, k);
      }
    }
  }
}

Shape RoundRect(Box b, float r) {
  return [b, r](float x, float y) {
    if (x < b.x0 || x > b.x1 || y < b.y0 || y > b.y1) {
      return false;
    }
    if (r <= 0) {
      return true;
    }
    // The nearest point of the box inset by r; the sample is inside when it lies within r of that
    // point. In a box from 0 to 10 with r 2, (0.2, 0.2) is measured from (2, 2): 6.48 exceeds 4,
    // so it is outside. The radius must not exceed half a side, which the callers see to.
    const float qx = x > b.x1 - r ? b.x1 - r : std::max(b.x0 + r, x);
    const float qy = y > b.y1 - r ? b.y1 - r : std::max(b.y0 + r, y);
    const float dx = x - qx;
    const float dy = y - qy;
    return dx * dx + dy * dy <= r * r;
  };
}

Paint Vertical(Box b, Color top, Color bottom) {
  return [b, top, bottom](float, float y) {
    // The divisor is at least 1, so a box of no height does not divide by zero.
    const float t = std::clamp((y - b.y0) / std::max(b.y1 - b.y0, 1.0f), 0.0f, 1.0f);
    return Color{top.r + t * (bottom.r - top.r), top.g + t * (bottom.g - top.g), top.b + t * (bottom.b - top.b),
                 top.a + t * (bottom.a - top.a)};
  };
}

Shape Triangle(float ax, float ay, float bx, float by, float cx, float cy) {
  return [=](float x, float y) {
    // Each value tells on which side of an edge the point lies. Accepting all of one sign, either
    // one, makes the order of the corners irrelevant.
    const float e0 = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    const float e1 = (cx - bx) * (y - by) - (cy - by) * (x - bx);
    const float e2 = (ax - cx) * (y - cy) - (ay - cy) * (x - cx);
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
  };
}

void Arrow(Canvas& canvas, Box box, std::string_view direction, Color colour) {
  const float cx = (box.x0 + box.x1) / 2;
  const float cy = (box.y0 + box.y1) / 2;
  // Half the shorter side keeps the arrow within the box: in a 10 by 10 box at the origin, UP has
  // its tip at y 0 and its base at y 8.5.
  const float s = std::min(box.width(), box.height()) / 2;
  Shape shape;
  if (direction == "UP") {
    shape = Triangle(cx, cy - s, cx + s, cy + 0.7f * s, cx - s, cy + 0.7f * s);
  } else if (direction == "DOWN") {
    shape = Triangle(cx, cy + s, cx - s, cy - 0.7f * s, cx + s, cy - 0.7f * s);
  } else if (direction == "LEFT") {
    shape = Triangle(cx - s, cy, cx + 0.7f * s, cy - s, cx + 0.7f * s, cy + s);
  } else {
    shape = Triangle(cx + s, cy, cx - 0.7f * s, cy + s, cx - 0.7f * s, cy - s);
  }
  FillShape(canvas, shape, Solid(colour));
}

void Keycap(Canvas& canvas, Box box, std::string_view label, const Font& font, float m) {
  const float w = box.width();
  const float h = box.height();
  const float r = 0.22f * std::min(w, h);
  FillShape(canvas, RoundRect(box, std::min({r, w / 2, h / 2})), Solid(kInk));

  // The inset leaves a rim of the ink drawn just before.
  const Box body = Shrink(box, 1.2f * m);
  FillShape(canvas, RoundRect(body, Radius(r - m, body)), Vertical(body, Rgb(150, 153, 162), Rgb(96, 99, 108)));

  // The bottom inset is the largest, so a darker strip of the body shows below the face: with h 50
  // and m 2 it is 6 against 2 at the top.
  const Box face{body.x0 + 1.6f * m, body.y0 + m, body.x1 - 1.6f * m, body.y1 - std::max(0.12f * h, 2 * m)};
  FillShape(canvas, RoundRect(face, Radius(r - 1.5f * m, face)),
            Vertical(face, Rgb(252, 252, 252), Rgb(200, 203, 212)));

  const Box gloss{face.x0 + m, face.y0 + 0.5f * m, face.x1 - m, face.y1 - 0.55f * face.height()};
  // The gloss fades downwards; below its box the alpha turns negative, which draws nothing.
  FillShape(canvas, RoundRect(gloss, Radius(r - 2 * m, gloss)), [gloss](float, float y) {
    return Color{1, 1, 1, 0.45f * (1 - (y - gloss.y0) / std::max(gloss.height(), 1.0f))};
  });

  if (label.empty()) {
    return;
  }
  const float fx = (face.x0 + face.x1) / 2;
  const float fy = (face.y0 + face.y1) / 2;
  if (label == "UP" || label == "DOWN" || label == "LEFT" || label == "RIGHT") {
    const float q = std::min(face.width(), face.height()) / 4;
    Arrow(canvas, {fx - q, fy - q, fx + q, fy + q}, label, kLabelInk);
    return;
  }
  float p = face.height() * (label.size() == 1 ? 0.55f : 0.42f);
  const float room = face.width() - 3 * m;
  Image text;
  RenderTextImage(font, text, label, p);
  // Narrows the label until it fits, in at most 12 tries. A width of 100 with room for 80 scales p
  // by 0.784; one step never goes below 0.49. At 4 * m the shrinking stops, even if the text is
  // still too wide.
  for (int i = 0; i < 12; ++i) {
    const float used = static_cast<float>(text.width - 2);
    if (!(p > 4 * m && used > room)) {
      break;
    }
    p = p * std::max(room / used, 0.5f) * 0.98f;
    RenderTextImage(font, text, label, p);
  }

  // Finds the box of the pixels that hold ink, so that the label is centred by what is seen and
  // not by the image's margins.
  int32_t minx = text.width, miny = text.height, maxx = -1, maxy = -1;
  for (int32_t y = 0; y < text.height; ++y) {
    for (int32_t x = 0; x < text.width; ++x) {
      if (text.At(x, y)[3] != 0) {
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
      }
    }
  }
  if (maxx < 0) {
    return;
  }
  // The +1 is there because the maximum is inclusive. With ink in columns 1 to 10 and fx 20, ox is
  // 14 and the ink covers 15 to 25. Whole offsets mean the glyphs are not resampled.
  const auto ox = static_cast<int32_t>(std::round(fx - static_cast<float>(minx + maxx + 1) / 2));
  const auto oy = static_cast<int32_t>(std::round(fy - static_cast<float>(miny + maxy + 1) / 2));
  for (int32_t y = miny; y <= maxy; ++y) {
    for (int32_t x = minx; x <= maxx; ++x) {
      const float a = static_cast<float>(text.At(x, y)[3]) / 255.0f;
      const int64_t tx = int64_t{ox} + x;
      const int64_t ty = int64_t{oy} + y;
      // A label that did not shrink enough can reach past the canvas; those pixels are dropped.
      if (a > 0 && tx >= 0 && ty >= 0 && tx < canvas.width && ty < canvas.height) {
        Blend(canvas.At(static_cast<int32_t>(tx), static_cast<int32_t>(ty)), kLabelInk, a);
      }
    }
  }
}

void MouseIcon(Canvas& canvas, Box box, int button, int wheel, float m) {
  static constexpr Color kHighTop = Rgb(255, 205, 80);
  static constexpr Color kHighBottom = Rgb(236, 140, 20);
  const float bh = box.height();
  const float bw = std::min(0.66f * bh, box.width());
  const float cx = (box.x0 + box.x1) / 2;
  const Box body{cx - bw / 2, box.y0, cx + bw / 2, box.y1};
  FillShape(canvas, RoundRect(body, std::min({0.48f * bw, bw / 2, bh / 2})), Solid(kInk));

  const Box inner = Shrink(body, 1.3f * m);
  const float ri = std::min({0.48f * bw - 1.3f * m, inner.width() / 2, inner.height() / 2});
  FillShape(canvas, RoundRect(inner, ri), Vertical(inner, Rgb(252, 252, 252), Rgb(200, 203, 212)));

  const float sy = inner.y0 + 0.44f * inner.height();
  if (button == 0 || button == 1) {
    const Shape inside = RoundRect(inner, ri);
    // Painted before the two dividing lines, which then cover the highlight's straight edges. The
    // references captured last long enough because FillShape finishes with the shape before it
    // returns.
    FillShape(
        canvas,
        [&](float x, float y) { return inside(x, y) && y < sy && (button == 1 ? x > cx : x < cx); },
        Vertical(inner, kHighTop, kHighBottom));
  }
  FillShape(
      canvas, [&](float x, float y) { return inner.y0 < y && y < sy && std::abs(x - cx) < 0.6f * m; }, Solid(kInk));
  FillShape(
      canvas,
      [&](float x, float y) {
        return std::abs(y - sy) < 0.6f * m && inner.x0 + 0.5f * m < x && x < inner.x1 - 0.5f * m;
      },
      Solid(kInk));

  const float ww = std::max(0.2f * bw, 3 * m) / 2;
  const Box wheel_box{cx - ww, inner.y0 + 0.12f * inner.height(), cx + ww, inner.y0 + 0.36f * inner.height()};
  FillShape(canvas, RoundRect(wheel_box, std::min(ww, 0.12f * inner.height())), Solid(kInk));
  if (button == 2 || wheel != 0) {
    const Box lit = Shrink(wheel_box, 0.8f * m);
    FillShape(canvas, RoundRect(lit, std::min({ww - 0.8f * m, lit.width() / 2, lit.height() / 2})),
              Vertical(wheel_box, kHighTop, kHighBottom));
  }
  if (wheel != 0) {
    // The body is centred, so half of the spare width lies to its right. In a 100 by 60 box with m
    // 2 that leaves 28.2 after the gap, and the arrow takes its full 18.
    const float a = std::min(0.3f * bh, box.x1 - (cx + bw / 2) - m);
    if (a >= 4 * m) {
      const float ax = cx + bw / 2 + m + a / 2;
      const float ay = inner.y0 + 0.24f * inner.height();
      Arrow(canvas, {ax - a / 2, ay - a / 2, ax + a / 2, ay + a / 2}, wheel > 0 ? "UP" : "DOWN", kInk);
    }
  }
}

}  // namespace corvale::glyphs
