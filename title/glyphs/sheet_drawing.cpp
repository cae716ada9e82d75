/*
 * Draws the key sheet by magnifying the game's picture and then replacing chosen cells. DrawSheet
 * walks the layout and the cell table in step, has DrawCell paint each replaced cell on a canvas
 * of its own, and copies that canvas over the magnified sheet. Canvas colours are premultiplied by
 * alpha while Image colours are not, so the copy divides them. All sizes scale with m, the width
 * of one game pixel in output pixels.
 */
#include "title/glyphs/sheet_drawing.h"

#include <algorithm>
#include <cmath>

#include "title/glyphs/canvas.h"

namespace corvale::glyphs {

// The position in this table is the index into SheetLayout, so reordering entries moves every
// binding to another picture.
const std::array<SheetCell, kSheetCells> kSheetCellTable = {{
    {"A", 0, 0, 46, 44},          {"X", 48, 0, 94, 45},        {"B", 97, 0, 143, 45},
    {"Y", 146, 0, 192, 45},       {"BACK", 0, 53, 47, 92},     {"START", 50, 53, 96, 92},
    {"LS", 99, 48, 147, 92},      {"RS", 150, 48, 197, 92},    {"LB", 0, 107, 48, 129},
    {"RB", 50, 107, 96, 128},     {"RT", 99, 98, 145, 138},    {"LT", 147, 98, 193, 138},
    {"RIGHT", 0, 141, 46, 187},   {"LEFT", 50, 141, 96, 187},  {"DOWN", 100, 141, 146, 187},
    {"UP", 149, 141, 195, 187},   {"L3", 2, 191, 50, 239},     {"R3", 52, 191, 99, 239},
    {"LEFT/RIGHT", 105, 192, 151, 238}, {"UP/DOWN", 153, 192, 199, 238},
}};

namespace {

uint8_t ToByte(double v) {
  return v > 255 ? 255 : v < 0 ? 0 : static_cast<uint8_t>(static_cast<int>(v + 0.5));
}

uint8_t UnitToByte(float v) { return static_cast<uint8_t>(static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f)); }

void DrawCell(Canvas& canvas, const SheetSlot& slot, const Font& font, float m) {
  const auto w = static_cast<float>(canvas.width);
  const auto h = static_cast<float>(canvas.height);
  switch (slot.kind) {
    case kOneKey: {
      Box cap{0.5f * m, 0.5f * m, w - 0.5f * m, h - 0.5f * m};
      // A short label gets a centred cap 1.25 times as wide as it is high, if the cell has room.
      // In the 48 x 22 LB cell at scale 2, e = 1.25 * 42 = 52.5, so the cap runs from 21.75 to
      // 74.25. Labels of three or more bytes take the full width.
      float e = 1.25f * (h - m);
      if (slot.labels[0].size() >= 3) {
        e = std::max(e, w - m);
      }
      if (w - m > e) {
        cap.x0 = w / 2 - e / 2;
        cap.x1 = w / 2 + e / 2;
      }
      Keycap(canvas, cap, slot.labels[0], font, m);
      break;
    }
    case kMouseButton:
      MouseIcon(canvas, {0.5f * m, 1.5f * m, w - 0.5f * m, h - 1.5f * m}, slot.button, 0, m);
      break;
    case kMouseWheel:
      MouseIcon(canvas, {0.5f * m, 1.5f * m, w - 0.5f * m, h - 1.5f * m}, 2, slot.wheel, m);
      break;
    case kKeyPair: {
      // Two caps of width c leave half an m at each side and 2m between them. A 46 x 46 cell at
      // scale 2 gives c = 43 and height 49.45, centred vertically at t = 21.275.
      const float c = (w - 3 * m) / 2;
      const float g = std::min(1.15f * c, h - m);
      const float t = 0.5f * m + (h - m - g) / 2;
      Keycap(canvas, {0.5f * m, t, 0.5f * m + c, t + g}, slot.labels[0], font, m);
      Keycap(canvas, {w - 0.5f * m - c, t, w - 0.5f * m, t + g}, slot.labels[1], font, m);
      break;
    }
    case kKeyCluster: {
      const bool single = std::all_of(slot.labels.begin(), slot.labels.end(),
                                      [](const std::string& l) { return l.size() == 1; });
      // Four one-byte labels are joined into the text of a single wide cap; one longer label is
      // enough to switch to four separate caps.
      if (single) {
        const float g = std::min(0.62f * (w - m), h - m);
        const float t = 0.5f * m + (h - m - g) / 2;
        Keycap(canvas, {0.5f * m, t, w - 0.5f * m, t + g},
               slot.labels[0] + slot.labels[1] + slot.labels[2] + slot.labels[3], font, m);
        break;
      }
      // The square side p must fit two rows and three columns with gaps of m. A 92 x 92 canvas
      // with m = 2 gives min(44, 28.67), so the width decides. Label 0 goes above, and 1 to 3 fill
      // the lower row from left to right.
      const float p = std::min((h - 2 * m) / 2, (w - 3 * m) / 3);
      const float l = 0.5f * m + (w - 3 * m - 3 * p) / 2;
      const float t = 0.5f * m + (h - 2 * m - 2 * p) / 2;
      Keycap(canvas, {l + p + m, t, l + 2 * p + m, t + p}, slot.labels[0], font, m);
      const float row0 = t + p + m;
      const float row1 = t + 2 * p + m;
      Keycap(canvas, {l, row0, l + p, row1}, slot.labels[1], font, m);
      Keycap(canvas, {l + p + m, row0, l + 2 * p + m, row1}, slot.labels[2], font, m);
      Keycap(canvas, {l + 2 * p + 2 * m, row0, l + 3 * p + 2 * m, row1}, slot.labels[3], font, m);
      break;
    }
    case kMouseMovement: {
      // The arrow size, never below 4m so that arrows stay legible in low cells. The mouse box is
      // then inset by it on all four sides to leave them room.
      const float a = std::max(0.16f * (h - m), 4 * m);
      const Box mouse{2 * m + a, m + a, w - 2 * m - a, h - m - a};
      MouseIcon(canvas, mouse, -1, 0, m);
      // Half the width kept clear for the mouse, which may be narrower than its box; the side
      // arrows start m beyond it instead of at the box edge.
      const float s = std::min(0.66f * mouse.height(), mouse.width()) / 2;
      Arrow(canvas, {w / 2 - a / 2, 0.5f * m, w / 2 + a / 2, 0.5f * m + a}, "UP", kInk);
      Arrow(canvas, {w / 2 - a / 2, h - 0.5f * m - a, w / 2 + a / 2, h - 0.5f * m}, "DOWN", kInk);
      Arrow(canvas, {w / 2 - s - m - a, h / 2 - a / 2, w / 2 - s - m, h / 2 + a / 2}, "LEFT", kInk);
      Arrow(canvas, {w / 2 + s + m, h / 2 - a / 2, w / 2 + s + m + a, h / 2 + a / 2}, "RIGHT", kInk);
      break;
    }
    default:
      break;  // an unknown kind leaves the cell transparent
  }
}

}  // namespace

Image MagnifySheet(const Image& game, int scale) {
  if (scale == 1 || game.width <= 0 || game.height <= 0) {
    return game;
  }
  scale = std::max(scale, 1);
  Image out(game.width * scale, game.height * scale);
  const int32_t w = game.width;
  const int32_t h = game.height;
  for (int32_t oy = 0; oy < out.height; ++oy) {
    // Maps output pixel centres to source coordinates. At scale 2, row 0 gives sy = -0.25, so y0 =
    // -1 and fy = 0.75; clamping then makes both rows 0 and the edge pixel is repeated. Row 1
    // gives 0.25, a blend of rows 0 and 1.
    const double sy = (oy + 0.5) / scale - 0.5;
    const double y0 = std::floor(sy);
    const double fy = sy - y0;
    const int32_t ya = std::clamp(static_cast<int32_t>(y0), 0, h - 1);
    const int32_t yb = std::min(static_cast<int32_t>(y0) + 1, h - 1);
    for (int32_t ox = 0; ox < out.width; ++ox) {
      const double sx = (ox + 0.5) / scale - 0.5;
      const double x0 = std::floor(sx);
      const double fx = sx - x0;
      const int32_t xa = std::clamp(static_cast<int32_t>(x0), 0, w - 1);
      const int32_t xb = std::min(static_cast<int32_t>(x0) + 1, w - 1);
      const uint8_t* p00 = game.At(xa, ya);
      const uint8_t* p10 = game.At(xb, ya);
      const uint8_t* p01 = game.At(xa, yb);
      const uint8_t* p11 = game.At(xb, yb);
      const double a00 = p00[3] / 255.0, a10 = p10[3] / 255.0, a01 = p01[3] / 255.0, a11 = p11[3] / 255.0;
      // The interpolated alpha, which is also the divisor for the colours: those are blended
      // weighted by alpha, so transparent neighbours add no dark fringe. Where it is zero the
      // pixel stays transparent black.
      const double c = (a00 * (1 - fx) + a10 * fx) * (1 - fy) + (a01 * (1 - fx) + a11 * fx) * fy;
      uint8_t* d = out.At(ox, oy);
      if (c > 0) {
        for (int k = 0; k < 3; ++k) {
          d[k] = ToByte(((a00 * p00[k] * (1 - fx) + a10 * p10[k] * fx) * (1 - fy) +
                         (a01 * p01[k] * (1 - fx) + a11 * p11[k] * fx) * fy) /
                        c);
        }
      }
      d[3] = static_cast<uint8_t>(static_cast<int>(std::clamp(c, 0.0, 1.0) * 255 + 0.5));
    }
  }
  return out;
}

void DrawSheet(Image& result, const Image& game, const SheetLayout& layout, const Font& font, int scale) {
  result = MagnifySheet(game, scale);
  // The same lower bound as in MagnifySheet, so cell positions match the magnified picture for a
  // scale below 1 too.
  const int32_t s = std::max(scale, 1);
  const auto m = static_cast<float>(s);
  for (int i = 0; i < kSheetCells; ++i) {
    if (layout[i].kind == kKeepGamePicture) {
      continue;
    }
    const SheetCell& cell = kSheetCellTable[i];
    const int32_t x0 = cell.x0 * s;
    const int32_t y0 = cell.y0 * s;
    Canvas canvas((cell.x1 - cell.x0) * s, (cell.y1 - cell.y0) * s);
    DrawCell(canvas, layout[i], font, m);
    for (int32_t y = 0; y < canvas.height; ++y) {
      for (int32_t x = 0; x < canvas.width; ++x) {
        // A game sheet smaller than the cell table leaves the cell's outside part alone.
        if (x0 + x >= result.width || y0 + y >= result.height) {
          continue;
        }
        const float* c = canvas.At(x, y);
        uint8_t* d = result.At(x0 + x, y0 + y);
        const float a = c[3];
        for (int k = 0; k < 3; ++k) {
          // The canvas replaces the cell instead of being blended over it, so pixels it left empty
          // also erase the game's picture. A premultiplied 0.25 at alpha 0.5 becomes 0.5, stored
          // as 128.
          d[k] = a > 0 ? UnitToByte(c[k] / a) : 0;
        }
        d[3] = UnitToByte(a);
      }
    }
  }
}

}  // namespace corvale::glyphs
