// Plane layout: keypad anchors of a box in a rectangle, the global screen
// rectangle, tangent headings past a circle, merged sizes with whole cells,
// a rectangle's corners by orientation and the scale that covers a box.
#include <cmath>

#include "guest/core/title_data.h"
#include "guest/objects/objects_internal.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::objects {

namespace {

// The order matters: AnchorInRect casts the values to the number Place expects, 0 for the start, 1
// for the middle and 2 for the end. Row must keep the same order.
enum class Column { kLeft, kCentre, kRight };
enum class Row { kTop, kMiddle, kBottom };

// Keypad layout: 7 8 9 on top, 1 2 3 at the bottom.
Column ColumnOf(s32 mode) {
  switch (mode) {
    case 2: case 5: case 8: return Column::kCentre;
    case 3: case 6: case 9: return Column::kRight;
    // Takes 1, 4 and 7, and also any mode outside the keypad.
    default: return Column::kLeft;
  }
}
Row RowOf(s32 mode) {
  switch (mode) {
    case 4: case 5: case 6: return Row::kMiddle;
    case 1: case 2: case 3: return Row::kBottom;
    // Takes 7, 8 and 9, and also any mode outside the keypad, so an unknown mode anchors at the
    // top left.
    default: return Row::kTop;
  }
}

// The position along one axis: start, start + (extent - size) H (fused), or
// (start + extent) - size.
double Place(int where, double start, double extent, double size, double half) {
  // With start 10, extent 100, size 20 and half 0.5 the middle is 80 * 0.5 + 10 = 50, and the end
  // below is 110 - 20 = 90. The fused form rounds once; a separate multiply and add could differ
  // in the last bit.
  if (where == 1) return MultiplyAddSingle(SubtractSingle(extent, size), half, start);
  if (where == 2) return SubtractSingle(AddSingle(start, extent), size);
  return start;
}

struct Bounds {
  double x, y, width, height;
};

// The two corners may come in any order: (5, 8) and (2, 10) give x 2, y 8, width 3 and height 2.
// Callers enter the scalar float mode first.
Bounds ScreenRectBounds(const Guest& g) {
  const u32 record = guest::core::title::kGlobalStateRecord;
  const double x0 = g.Read<float>(record + kScreenRectFirst), y0 = g.Read<float>(record + kScreenRectFirst + 4);
  const double x1 = g.Read<float>(record + kScreenRectSecond), y1 = g.Read<float>(record + kScreenRectSecond + 4);
  return {x1 < x0 ? x1 : x0, y1 < y0 ? y1 : y0, std::fabs(SubtractSingle(x1, x0)), std::fabs(SubtractSingle(y1, y0))};
}

// Takes the direction from p to q in the first two lanes and turns it by the angle between that
// line and a tangent to a circle around q. Side 0 adds the angle, any other side subtracts it. The
// distance, unlike the direction, uses all three lanes.
float Heading(Guest& g, u32 circle, u32 p, u32 q, u32 side, bool scaled) {
  EnterScalarFloatMode(g.ctx);
  const double zero = g.Read<float>(guest::core::title::kFloatZero);
  const double unit = g.Read<float>(guest::core::title::kFloatOne);
  // Only the squares of these differences are used, so their sign does not matter; the arc tangent
  // below subtracts the other way round, where it does.
  const double dx = SubtractSingle(g.Read<float>(p), g.Read<float>(q));
  const double dy = SubtractSingle(g.Read<float>(p + 4), g.Read<float>(q + 4));
  const double dz = SubtractSingle(g.Read<float>(p + 8), g.Read<float>(q + 8));
  // The length of the three lanes: a dot product rounded to single, its root.
  const double d = SquareRootSingle(MultiplyAddSingle(dz, dz, MultiplyAddSingle(dy, dy, MultiplySingle(dx, dx))));
  const double k = scaled ? MultiplySingle(d, g.Read<float>(guest::core::title::kFloatHalf)) : d;
  // Only the radius is read from the circle; the point q stands in for its centre.
  const double r = g.Read<float>(circle + 16);
  const double l = MultiplySubtractSingle(k, k, MultiplySingle(r, r));
  // The tangent's length by Pythagoras: distance 5 and radius 3 give a root of 16, so 4, and an
  // angle of atan(3 / 4). When p is on or inside the circle there is no tangent, and the unit
  // avoids the root of a negative number and a divide by zero.
  const double t = l > zero ? SquareRootSingle(l) : unit;
  // The C runtime's routines at their guest addresses; each result rounds to
  // single.
  const double a = RoundToSingle(g.Call(guest::console::routine::ArcTangent, DivideSingle(r, t)));
  const double h = RoundToSingle(g.Call(guest::console::routine::ArcTangent2, SubtractSingle(g.Read<float>(q + 4), g.Read<float>(p + 4)),
                                                       SubtractSingle(g.Read<float>(q), g.Read<float>(p))));
  double result = side == 0 ? AddSingle(h, a) : SubtractSingle(h, a);
  const double turn = g.Read<float>(guest::core::title::kFullTurn);
  // At most one turn is added or taken. A result equal to the high limit stays, while one equal to
  // the low limit gets a turn added, so the two ends do not both stand for one heading.
  if (result > g.Read<float>(guest::core::title::kWrapHigh)) {
    result = SubtractSingle(result, turn);
  } else if (!(result > g.Read<float>(guest::core::title::kWrapLow))) {
    result = AddSingle(result, turn);
  }
  return static_cast<float>(result);
}

}  // namespace

// The rectangle is x, y, width and height, and the result is the corner where a box of the given
// size starts.
void AnchorInRect(Guest& g, s32 mode, u32 size, u32 rect, u32 out) {
  EnterScalarFloatMode(g.ctx);
  const double half = g.Read<float>(guest::core::title::kFloatHalf);
  const double x = Place(static_cast<int>(ColumnOf(mode)), g.Read<float>(rect), g.Read<float>(rect + 8),
                         g.Read<float>(size), half);
  const double y = Place(static_cast<int>(RowOf(mode)), g.Read<float>(rect + 4), g.Read<float>(rect + 12),
                         g.Read<float>(size + 4), half);
  // Both lanes are computed before either is written, so out may overlap the rectangle or the
  // size.
  g.Write<float>(out, static_cast<float>(x));
  g.Write<float>(out + 4, static_cast<float>(y));
}
GUEST_FUNCTION(0x820A4C80, AnchorInRect);

// Gives an offset in proportion to the size, without a rectangle. Mode 4 writes width times half
// and a zero y; mode 3 scales both lanes by the opposite factor.
void AnchorOffset(Guest& g, s32 mode, u32 size, u32 out) {
  EnterScalarFloatMode(g.ctx);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const double half = g.Read<float>(guest::core::title::kFloatHalf);
  const double opposite = g.Read<float>(guest::core::title::kDepthBias1);
  // An unknown mode is the centre (mode 5) and reads no size.
  const bool known = mode >= 1 && mode <= 9;
  const Column column = known ? ColumnOf(mode) : Column::kCentre;
  const Row row = known ? RowOf(mode) : Row::kMiddle;
  float fx = zero, fy = zero;
  if (column != Column::kCentre) {
    fx = static_cast<float>(MultiplySingle(g.Read<float>(size), column == Column::kLeft ? half : opposite));
  }
  if (row != Row::kMiddle) {
    fy = static_cast<float>(MultiplySingle(g.Read<float>(size + 4), row == Row::kTop ? half : opposite));
  }
  g.Write<float>(out, fx);
  g.Write<float>(out + 4, fy);
}
GUEST_FUNCTION(0x820A4E38, AnchorOffset);

// Starts the rectangle with both corners on one point, so its width and height are zero until
// ScreenRectSetCorner moves the second corner.
void ScreenRectBegin(Guest& g, u32 point, u32 a, u32 b) {
  const u32 record = guest::core::title::kGlobalStateRecord;
  // The point's two floats travel as one 64-bit word, which keeps their bits exactly.
  const u64 corner = g.Read<u64>(point);
  g.Write<u64>(record + kScreenRectFirst, corner);
  g.Write<u64>(record + kScreenRectSecond, corner);
  g.Write<u32>(record + kScreenRectValues, a);
  g.Write<u32>(record + kScreenRectValues + 4, b);
  g.Write<u8>(record + kScreenRectActive, 1);
  g.Write<u8>(guest::core::title::kScreenRectByte, 0);
}
GUEST_FUNCTION(0x820A2788, ScreenRectBegin);

// Moves the second corner only. It may lie on any side of the first, since the bounds are put in
// order when read.
void ScreenRectSetCorner(Guest& g, u32 point) {
  g.Write<u64>(guest::core::title::kGlobalStateRecord + kScreenRectSecond, g.Read<u64>(point));
}
GUEST_FUNCTION(0x820A27D0, ScreenRectSetCorner);

void ScreenRectGetBounds(Guest& g, u32 out) {
  EnterScalarFloatMode(g.ctx);
  const Bounds bounds = ScreenRectBounds(g);
  g.Write<float>(out, static_cast<float>(bounds.x));
  g.Write<float>(out + 4, static_cast<float>(bounds.y));
  g.Write<float>(out + 8, static_cast<float>(bounds.width));
  g.Write<float>(out + 12, static_cast<float>(bounds.height));
}
GUEST_FUNCTION(0x820A27F0, ScreenRectGetBounds);

u32 ScreenRectIsSmall(Guest& g) {
  EnterScalarFloatMode(g.ctx);
  const Bounds bounds = ScreenRectBounds(g);
  const double limit = g.Read<float>(guest::core::title::kFloatOne);
  // A side exactly at the limit still counts as small; one longer side is enough to answer 0.
  return bounds.width > limit || bounds.height > limit ? 0 : 1;
}
GUEST_FUNCTION(0x820A2858, ScreenRectIsSmall);

// Halves the distance before the tangent angle is found: points 10 apart with radius 3 use 5,
// hence atan(3 / 4). The direction from p to q is unchanged.
float TangentHeadingScaled(Guest& g, u32 circle, u32 p, u32 q, u32 side) {
  return Heading(g, circle, p, q, side, true);
}
GUEST_FUNCTION(0x820A3718, TangentHeadingScaled);

float TangentHeading(Guest& g, u32 circle, u32 p, u32 q, u32 side) { return Heading(g, circle, p, q, side, false); }
GUEST_FUNCTION(0x820A3818, TangentHeading);

// Takes the larger of the two sizes on each axis, but no less than one cell, and on request rounds
// up to whole cells. Sizes 30 and 45 with a cell of 20 give 45 / 20 = 2.25, so 3 cells and 60.
void SizedElementMergeSize(Guest& g, u32 element, u32 a, u32 b, u32 round, u32 out) {
  EnterScalarFloatMode(g.ctx);
  for (u32 axis = 0; axis < 2; ++axis) {
    const float av = g.Read<float>(a + 4 * axis);
    float v = g.Read<float>(b + 4 * axis);
    if (v < av) v = av;
    const float cell = g.Read<float>(element + kCellWidth + 4 * axis);
    if (cell > v) v = cell;
    // Only the low byte is the flag, so 0x100 means no rounding.
    if ((round & 0xFF) != 0) {
      const double cells = g.Call(guest::console::routine::Ceiling, DivideSingle(v, cell));
      v = static_cast<float>(MultiplySingle(cell, cells));
    }
    // Each axis is read before it is written, so out may be the same memory as a or b.
    g.Write<float>(out + 4 * axis, v);
  }
}
GUEST_FUNCTION(0x820A4F40, SizedElementMergeSize);

void RectElementGetCorners(Guest& g, u32 element, u32 p0, u32 p1, u32 p2, u32 p3) {
  // The coordinates are copied as words, with no arithmetic, and all are read before any point is
  // written.
  const u32 x0 = g.Read<u32>(element + kRectX0), y0 = g.Read<u32>(element + kRectY0);
  const u32 x1 = g.Read<u32>(element + kRectX1), y1 = g.Read<u32>(element + kRectY1);
  struct Corner {
    u32 x, y;
  };
  Corner corners[4];
  switch (g.Read<u32>(element + kRectOrientation)) {
    // Orientations 1 and 2 turn this order by a quarter in opposite directions: p0 moves from (x0,
    // y1) to (x1, y1) or to (x0, y0).
    case 0: corners[0] = {x0, y1}; corners[1] = {x1, y1}; corners[2] = {x0, y0}; corners[3] = {x1, y0}; break;
    case 1: corners[0] = {x1, y1}; corners[1] = {x1, y0}; corners[2] = {x0, y1}; corners[3] = {x0, y0}; break;
    case 2: corners[0] = {x0, y0}; corners[1] = {x0, y1}; corners[2] = {x1, y0}; corners[3] = {x1, y1}; break;
    // Any other orientation writes nothing, so the four points keep their old contents.
    default: return;
  }
  const u32 outs[4] = {p0, p1, p2, p3};
  for (u32 i = 0; i < 4; ++i) {
    g.Write<u32>(outs[i], corners[i].x);
    g.Write<u32>(outs[i] + 4, corners[i].y);
  }
}
GUEST_FUNCTION(0x820A5010, RectElementGetCorners);

namespace {
// The guest's word divide: a zero divisor or the one overflowing pair gives 0.
s32 DivideWord(s32 a, s32 b) {
  // Both cases are undefined for signed division in C++, so they are answered before the divide.
  if (b == 0 || (a == INT32_MIN && b == -1)) return 0;
  return a / b;
}
// Multiplies unsigned so that overflow wraps: 65536 * 65536 gives 0.
s32 MultiplyWord(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) * static_cast<u32>(b)); }
}  // namespace

// A zero width or height (which callers must not pass) leaves the size as it
// is rather than scaling by a divide by zero.
void ScaleToCover(Guest& g, s32 box_width, s32 box_height, u32 width_at, u32 height_at) {
  EnterScalarFloatMode(g.ctx);
  const s32 w = g.Read<s32>(width_at), h = g.Read<s32>(height_at);
  if (w == 0 || h == 0) return;
  const float box_ratio = static_cast<float>(DivideSingle(static_cast<float>(box_width), static_cast<float>(box_height)));
  const float ratio = static_cast<float>(DivideSingle(static_cast<float>(w), static_cast<float>(h)));
  // A box of 200 by 100 over a size of 100 by 100 compares 2 with 1, so the width is fitted and
  // the size becomes 200 by 200. A box of 100 by 200 takes the other branch; so do equal ratios.
  if (box_ratio > ratio) {
    // Multiplying first keeps the fraction: 50 * 30 / 100 is 15, while 30 / 100 would already be
    // 0.
    g.Write<s32>(height_at, DivideWord(MultiplyWord(h, box_width), w));
    g.Write<s32>(width_at, box_width);
  } else {
    g.Write<s32>(width_at, DivideWord(MultiplyWord(w, box_height), h));
    g.Write<s32>(height_at, box_height);
  }
}
GUEST_FUNCTION(0x820A52E8, ScaleToCover);

}  // namespace corvale::guest::objects
