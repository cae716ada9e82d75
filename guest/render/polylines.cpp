// Polylines: a counted array of 32-byte points (a position, and at +20 the
// length from the first point) and the total length. A parameter t names
// segment (int)t and the fraction along it. Lengths are filled in, a
// parameter becomes a length and back, a point is taken at a parameter and
// the parameter nearest a point is found in a window. Indices are held to the
// array; a polyline with no points answers the title's zero and writes no
// point. A key path is the same record read as keys with a roll angle at
// +16: orientations are sampled along it and cursors stepped.
#include <algorithm>
#include <cmath>

#include "guest/console/routines.h"
#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::render {

namespace {

namespace ct = guest::core::title;

constexpr u32 kPoints = 88, kTotal = 92;
constexpr u32 kPointSize = 32, kCumulative = 20;

// A view built afresh by each routine. It copies the array address and count once, so it goes
// stale if the array is replaced or resized. Callers must test last < 0 before using Point or
// Length, because std::clamp needs its lower bound not to exceed its upper one.
struct Polyline {
  Guest& g;
  u32 points;
  s32 last;  // count - 1; -1 without points

  Polyline(Guest& guest, u32 object)
      : g(guest), points(g.Read<u32>(object + kPoints)), last(static_cast<s32>(core::CountedArrayCount(g, points)) - 1) {}
  u32 Point(s32 k) const { return points + kPointSize * static_cast<u32>(std::clamp(k, 0, last)); }
  float Length(s32 k) const { return g.Read<float>(Point(k) + kCumulative); }
};

// Cuts toward zero, so 2.9 gives 2 and -0.5 gives 0, not -1.
s32 Truncate(float x) { return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(x))); }
float Ceiling(Guest& g, float x) { return static_cast<float>(g.Call(guest::console::routine::Ceiling, static_cast<double>(x))); }
float Zero(Guest& g) { return g.Read<float>(ct::kFloatZero); }

// The segment ends of parameter t: i = (int)t and j = (int)(t + 1) held to
// [0, last], both kept to the array.
void Ends(Guest& g, const Polyline& p, float t, s32& i, s32& j) {
  math::Scalar(g);
  const float zero = Zero(g), n = static_cast<float>(p.last);
  float x = t + g.Read<float>(ct::kFloatOne);
  // The bound is applied while x is still a float, and the negated test sends NaN to zero as well.
  // With three points (last = 2), t = 1.25 gives i = 1 and j = 2, while t = 2 gives x = 3, held to
  // 2, so i and j are both 2.
  if (!(x > zero)) {
    x = zero;
  } else if (!(x < n)) {
    x = n;
  }
  i = std::clamp(Truncate(t), 0, p.last);
  j = std::clamp(Truncate(x), 0, p.last);
}

}  // namespace

// Must run again after points move, since the distance routines read the stored lengths and total
// rather than the positions. Points (0,0,0), (3,4,0) and (3,4,12) get lengths 0, 5 and 17 and a
// total of 17. Without points only a zero total is written.
void PolylineComputeLengths(Guest& g, u32 object) {
  const Polyline p(g, object);
  math::Scalar(g);
  const float zero = Zero(g);
  float total = zero;
  if (p.last >= 0) g.Write<float>(p.Point(0) + kCumulative, zero);
  for (s32 k = 1; k <= p.last; ++k) {
    const u32 a = p.Point(k), b = p.Point(k - 1);
    const float dx = g.Read<float>(a) - g.Read<float>(b), dy = g.Read<float>(a + 4) - g.Read<float>(b + 4),
                dz = g.Read<float>(a + 8) - g.Read<float>(b + 8);
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    g.Write<float>(a + kCumulative, g.Read<float>(b + kCumulative) + d);
    total = total + d;
  }
  g.Write<float>(object + kTotal, total);
}
GUEST_FUNCTION(0x820BAD70, PolylineComputeLengths);

float PolylineDistanceAtParam(Guest& g, u32 object, float t) {
  const Polyline p(g, object);
  if (p.last < 0) return Zero(g);
  s32 i, j;
  Ends(g, p, t, i, j);
  const float a = p.Length(i), b = p.Length(j);
  // With lengths 0, 5 and 17, t = 1.5 gives 5 + 12 * 0.5 = 11. Past either end i equals j, so the
  // difference is zero and the end length comes back however far out t lies.
  return a + (b - a) * (t - static_cast<float>(i));
}
GUEST_FUNCTION(0x820BB0B0, PolylineDistanceAtParam);

void PolylinePointAtParam(Guest& g, u32 object, u32 out, float t) {
  const Polyline p(g, object);
  if (p.last < 0) return;
  s32 i, j;
  Ends(g, p, t, i, j);
  const Vec128 a = math::Load(g, p.Point(i));
  // At the ends of the array the point is copied as stored, with no arithmetic on it. Otherwise
  // all four lanes are interpolated, the fourth included.
  if (i == j) {
    math::Store(g, out, a);
    return;
  }
  const float f = t - static_cast<float>(i);
  math::Store(g, out, math::MulAdd(g, math::Sub(g, math::Load(g, p.Point(j)), a), math::Splat(f), a));
}
GUEST_FUNCTION(0x820BB360, PolylinePointAtParam);

// The inverse of PolylineDistanceAtParam, searched from start toward end; the order of the two
// bounds sets the direction. The distance is first held to the range from zero to the stored
// total.
float PolylineParamAtDistance(Guest& g, u32 object, float distance, float start, float end) {
  const Polyline p(g, object);
  const float zero = Zero(g);
  if (p.last < 0) return zero;
  const float total = g.Read<float>(object + kTotal);
  math::Scalar(g);
  if (!(distance > zero)) {
    distance = zero;
  } else if (!(distance < total)) {
    distance = total;
  }
  if (start <= end) {
    const s32 j = std::min(Truncate(Ceiling(g, end)), p.last);
    math::Scalar(g);
    for (s32 k = std::max(Truncate(start), 0); k < j; ++k) {
      const float a = p.Length(k), b = p.Length(k + 1);
      // With lengths 0, 5 and 17, distance 11 passes segment 0 (5 is not greater) and gives 1 +
      // (11 - 5) / 12 = 1.5. The strict test means a distance equal to the total matches no
      // segment, and the held end index is returned.
      if (b > distance) return static_cast<float>(k) + (distance - a) / (b - a);
    }
    return static_cast<float>(j);
  }
  const float n = static_cast<float>(p.last);
  // One is added so that the segment containing start is examined first. For distance 3 from start
  // 1.5, k begins at 2, whose lower length 5 is too far; k = 1 then gives 0 + 3 / 5 = 0.6.
  float from = start + g.Read<float>(ct::kFloatOne);
  if (from > n) from = n;
  const s32 j = std::max(Truncate(end), 0);
  for (s32 k = std::min(Truncate(from), p.last); k > j; --k) {
    const float a = p.Length(k - 1), b = p.Length(k);
    if (a <= distance) return static_cast<float>(k - 1) + (distance - a) / (b - a);
  }
  return zero;
}
GUEST_FUNCTION(0x820BB170, PolylineParamAtDistance);

namespace {

// Projects the query onto each segment of the window and keeps the closest foot. If no segment is
// examined, start is returned and best_out stays zero, so a zero there doesn't prove a hit.
float NearestParam(Guest& g, u32 object, u32 query, u32 mode, u32 best_out, float start, float end, float most) {
  const Polyline p(g, object);
  math::Scalar(g);
  const float zero = Zero(g);
  g.Write<float>(best_out, zero);
  float best = g.Read<float>(ct::kBoxEmptyMin), best_proj = zero, best_len = zero, walked = zero;
  s32 best_index = -1;
  const bool forward = end >= start;
  const s32 step = forward ? 1 : -1;
  // The window is widened to whole segments: 0.5 to 1.2 walks keys 0 to 2, and 2.3 down to 0.7
  // walks keys 3 to 0. The answer can therefore lie a little outside start and end.
  s32 i = forward ? Truncate(start) : Truncate(Ceiling(g, start));
  s32 j = forward ? Truncate(Ceiling(g, end)) : Truncate(end);
  const Vec128 q = math::Load(g, query);
  const float q_z = g.Read<float>(query + 8);
  GuestFrame frame(g, 16);
  const u32 dir_at = frame.Locals();
  if (p.last >= 0) {
    i = std::clamp(i, 0, p.last), j = std::clamp(j, 0, p.last);
    for (s32 k = i; k != j; k += step) {
      Vec128 a = math::Load(g, p.Point(k)), b = math::Load(g, p.Point(k + step));
      if (mode == 0) {
        // Mode 0 gives both ends the query's z, so height drops out of the distance, and of the
        // segment length that counts toward the walk limit.
        a = math::Floats(math::Element(g, a, 0), math::Element(g, a, 1), q_z, math::Element(g, a, 3));
        b = math::Floats(math::Element(g, b, 0), math::Element(g, b, 1), q_z, math::Element(g, b, 3));
      }
      math::Store(g, dir_at, math::Sub(g, b, a));
      const float len = g.Call(guest::math::routine::Vec3Normalize, dir_at);
      const Vec128 dir = math::Load(g, dir_at);
      float proj = math::Dot3(g, dir, math::Sub(g, q, a));
      math::Scalar(g);
      // Holding the projection to the segment makes a query beyond either end measure to that end
      // point rather than to the endless line.
      if (!(proj > zero)) {
        proj = zero;
      } else if (!(proj < len)) {
        proj = len;
      }
      const Vec128 off = math::Sub(g, math::MulAdd(g, dir, math::Splat(proj), a), q);
      const float d2 = math::Dot3(g, off, off);
      math::Scalar(g);
      // The strict comparison lets the first segment walked win a tie.
      if (d2 < best) best = d2, best_index = k, best_proj = proj, best_len = len;
      walked = walked + len;
      // Tested after the segment has been judged, so the one that crosses the limit still counts.
      if (walked > most) break;
    }
  }
  if (best_index < 0) return start;
  g.Write<float>(best_out, best);
  // A segment of no length answers with its key index, which avoids dividing by zero. Walking
  // backward, the fraction is subtracted: a quarter of the way from key 3 toward key 2 is 2.75.
  if (best_len != zero) {
    const float frac = best_proj / best_len;
    return forward ? static_cast<float>(best_index) + frac : static_cast<float>(best_index) - frac;
  }
  return static_cast<float>(best_index);
}

}  // namespace

// (polyline r3, query r4, mode r7, best squared distance out r9; start f1,
// end f2, longest walk f3) -> f1: more arguments than a typed body takes.
void PolylineNearestParam(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const float start = static_cast<float>(ctx.f[1]), end = static_cast<float>(ctx.f[2]), most = static_cast<float>(ctx.f[3]);
  const float t = NearestParam(g, ctx.r3.u32, ctx.r4.u32, ctx.r7.u32, ctx.r9.u32, start, end, most);
  ctx.f[1] = static_cast<double>(t);
}
GUEST_FUNCTION(0x820BAE30, PolylineNearestParam);

namespace {

constexpr u32 kRoll = 16;
constexpr u32 kCursorTarget = 8, kCursorCurrent = 12;

// The roll taken round into the wrapped range.
float WrapRoll(Guest& g, float roll) {
  const float half = g.Read<float>(guest::script::title::kHeadingWrapHigh), turn = g.Read<float>(ct::kMathConstHeadingWrap);
  // At most one turn is added or removed, so a roll must come in less than a turn outside the
  // range to end up inside it.
  if (roll > half) return roll - turn;
  if (roll < g.Read<float>(ct::kMathConstHeadingThreshold)) return roll + turn;
  return roll;
}

}  // namespace

// Builds a matrix from the direction between two neighbouring keys and the roll interpolated
// between them; reverse swaps which key is the starting one, so the direction points back along
// the path.
void KeyPathSampleOrientation(Guest& g, u32 path, u32, u32 out, u32 reverse, float t) {
  const Polyline p(g, path);
  const float zero = Zero(g), one = g.Read<float>(ct::kFloatOne);
  if (p.last < 0) {
    // No keys: the identity pattern (the w lanes left as they are).
    for (u32 row = 0; row < 4; ++row) {
      for (u32 lane = 0; lane < 3; ++lane) g.Write<float>(out + 16 * row + 4 * lane, row == lane ? one : zero);
    }
    return;
  }
  const bool backwards = (reverse & 0xFF) != 0;
  math::Scalar(g);
  const s32 whole = Truncate(t);
  s32 i, j;
  if (!backwards) {
    i = whole;
    j = i < p.last - 1 ? i + 1 : p.last;
  } else {
    // For t = 2.25 the pair is key 3 toward key 2, and the roll weight below becomes 1 - 0.25 =
    // 0.75, the share of the way already covered from key 3.
    i = Truncate(Ceiling(g, t));
    j = i <= 0 ? 0 : i - 1;
  }
  GuestFrame frame(g, 32);
  const u32 d_at = frame.Locals(), angles = frame.Locals() + 16;
  const u32 key_i = p.Point(i), key_j = p.Point(j);
  math::Store(g, d_at, math::Sub(g, math::Load(g, key_j), math::Load(g, key_i)));
  const float length = g.Call(guest::math::routine::Vec3Normalize, d_at);
  // The zeros stand when both keys coincide, as they do going forward at the last key, where there
  // is no direction to take angles from.
  g.Write<float>(angles, zero);
  g.Write<float>(angles + 4, zero);
  if (length > zero) g.Call(guest::math::routine::AnglesFromDirection, d_at, angles, angles + 4);
  math::Scalar(g);
  const float a0 = g.Read<float>(key_i + kRoll);
  float delta = g.Read<float>(key_j + kRoll) - a0;
  // Takes the shorter way round. In degrees, with a half turn of 180, going from 170 to -170 is a
  // delta of -340, which becomes 20 instead of spinning almost a full turn.
  if (std::fabs(delta) > g.Read<float>(guest::script::title::kHeadingWrapHigh)) {
    const float turn = g.Read<float>(ct::kMathConstHeadingWrap);
    delta = delta >= zero ? delta - turn : delta + turn;
  }
  const float f = t - static_cast<float>(whole);
  float roll = WrapRoll(g, math::Fma(backwards ? one - f : f, delta, a0));
  // Seen along the opposite direction, the same bank has the opposite sign.
  if (backwards) roll = -roll;
  g.Call(guest::math::routine::MatrixFromThreeAngles, out, g.Read<float>(angles), g.Read<float>(angles + 4), roll);
}
GUEST_FUNCTION(0x820BB450, KeyPathSampleOrientation);

// Returns a key index and leaves the cursor unwritten. With lengths 0, 5 and 17, current 0.5,
// target 2 and step 4, the distance 2.5 grows to 6.5, the parameter is 1.125 and the answer is key
// 2. This needs limit_squared above (4 * 4) squared = 256; otherwise current comes back.
float KeyPathNextKeyAfterStep(Guest& g, u32 cursor, u32 path, float step, float limit_squared) {
  math::Scalar(g);
  const float s = step * g.Read<float>(ct::kFloatFour);
  const float current = g.Read<float>(cursor + kCursorCurrent);
  if (!(limit_squared > s * s)) return current;
  const Polyline p(g, path);
  const float zero = Zero(g);
  const float d0 = g.Call(guest::render::routine::PolylineDistanceAtParam, path, current);
  math::Scalar(g);
  const bool backward = current > g.Read<float>(cursor + kCursorTarget);
  const float bound = backward ? zero : static_cast<float>(p.last);
  const float d = backward ? d0 - step : d0 + step;
  float at = g.Call(guest::render::routine::PolylineParamAtDistance, path, d, current, bound);
  math::Scalar(g);
  // The difference and the sum are each rounded, so the result can differ from at in its last
  // bits, and the rounding to a whole key below can turn that into a different key.
  at = current + (at - current);
  if (!backward) {
    const float k = Ceiling(g, at), n = static_cast<float>(p.last);
    math::Scalar(g);
    return k < n ? k : n;
  }
  const float k = std::floor(at);
  return k > zero ? k : zero;
}
GUEST_FUNCTION(0x820BB630, KeyPathNextKeyAfterStep);

}  // namespace corvale::guest::render
