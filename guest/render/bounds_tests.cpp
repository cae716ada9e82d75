// Scalar queries and bounds tests of the render side: a view's distance
// scale, sphere against sphere and against box, rectangle clipping, the last
// float of an array, the box round a node's sphere, a triangle's interval on
// an axis, a point's side of a plane, a sphere against a node's segment and
// a screen offset carried into a view's world frame. Single precision, each
// step rounded on its own unless a step says it is fused.
#include <cmath>
#include <cstddef>

#include "guest/core/memory.h"
#include "guest/math/vector_unit.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {
using math::Dot3;
using math::Load;
using math::LoadFloat;
using math::Scalar;
using math::Splat;
using math::Store;
using math::StoreFloat;

constexpr u32 kRows = offsetof(CameraView, local_volume);
constexpr u32 kDistanceScale = offsetof(CameraView, zoom_ratio);
constexpr u32 kCamera = offsetof(CameraView, world_matrix);
constexpr u32 kPosition = kCamera + 48;

float Zero(Guest& g) { return LoadFloat(g, guest::core::title::kFloatZero); }
float Square(float x) { return static_cast<float>(MultiplySingle(x, x)); }

// The distance from the view's position to a point, single precision.
float DistanceFromView(Guest& g, u32 view, u32 point) {
  const Vec128 d = math::Sub(g, Load(g, view + kPosition), Load(g, point));
  return static_cast<float>(SquareRootSingle(Dot3(g, d, d)));
}
}  // namespace

// ---------------------------------------------------------------------------
// Views

// (view): +224 = the first half-angle of the view's rows over the display
// record's reference angle; the title's 1 for a box volume or without a
// display record.
void RenderViewUpdateDistanceScale(Guest& g, u32 view) {
  const bool box = g.Call(guest::render::routine::Mat44RowDotNear, view + kRows) != 0;
  const u32 display = g.Read<u32>(guest::core::title::kCameraSettings);
  if (box || display == 0) {
    g.Write<u32>(view + kDistanceScale, g.Read<u32>(guest::core::title::kFloatOne));
    return;
  }
  GuestFrame frame(g, 16);
  const u32 angles = frame.Locals();
  g.Call(guest::math::routine::FrustumViewAngles, view + kRows, angles, angles + 4);
  Scalar(g);
  StoreFloat(g, view + kDistanceScale,
             static_cast<float>(DivideSingle(LoadFloat(g, angles), g.At<CameraSettings>(display).reference_angle)));
}
GUEST_FUNCTION(0x820B6160, RenderViewUpdateDistanceScale);

// (view, point): the distance from the view's position times its distance
// scale; the title's 0 for a box volume.
float EvaluateMatrixCase(Guest& g, u32 view, u32 point) {
  if (g.Call(guest::render::routine::Mat44RowDotNear, view + kRows) != 0) return Zero(g);
  const float distance = DistanceFromView(g, view, point);
  return static_cast<float>(MultiplySingle(distance, LoadFloat(g, view + kDistanceScale)));
}
GUEST_FUNCTION(0x820B4D20, EvaluateMatrixCase);

// (view, point): the same without the scale.
float EvaluateMatrixCaseUnscaled(Guest& g, u32 view, u32 point) {
  if (g.Call(guest::render::routine::Mat44RowDotNear, view + kRows) != 0) return Zero(g);
  return DistanceFromView(g, view, point);
}
GUEST_FUNCTION(0x820B4DA0, EvaluateMatrixCaseUnscaled);

// (view, offset {x, y}, out): the offset scaled to the view's extents (read
// from the projection's terms for a box volume, else from its frustum
// values) and carried along the camera's rows from its origin:
// out = R3 + sx R0, then + sy R2, then + d R1, stored after each step.
void ViewUnprojectOffset(Guest& g, u32 view, u32 offset, u32 out) {
  const bool box = g.Call(guest::render::routine::Mat44RowDotNear, view + kRows) != 0;
  const CameraView& v = g.At(Ptr<CameraView>(view));
  const s32 width = v.viewport.width, height = v.viewport.height;
  float sx, sy, d;
  if (box) {
    Scalar(g);
    const auto term = [&](u32 at) { return LoadFloat(g, view + at); };
    const float x = LoadFloat(g, offset), y = LoadFloat(g, offset + 4);
    sx = static_cast<float>(DivideSingle(MultiplySingle(-static_cast<float>(AddSingle(term(92), term(76))), x),
                                         static_cast<float>(width)));
    sy = static_cast<float>(DivideSingle(MultiplySingle(-static_cast<float>(AddSingle(term(108), term(124))), y),
                                         static_cast<float>(height)));
    d = term(44);
  } else {
    GuestFrame frame(g, 32);
    const u32 q = frame.Locals();
    g.Call(guest::math::routine::FrustumExtentsPerspective, view + kRows, q, q + 4, q + 8, q + 12, q + 16, q + 20);
    Scalar(g);
    const float k = LoadFloat(g, guest::core::title::kFloatHalf);
    const float x = LoadFloat(g, offset), y = LoadFloat(g, offset + 4);
    const auto extent = [&](float a, float b, float along, s32 size) {
      const double scaled = MultiplySingle(MultiplySingle(SubtractSingle(a, b), k), along);
      return static_cast<float>(DivideSingle(scaled, static_cast<float>(size / 2)));
    };
    sx = extent(LoadFloat(g, q + 12), LoadFloat(g, q + 8), x, width);
    sy = extent(LoadFloat(g, q + 16), LoadFloat(g, q + 20), y, height);
    d = LoadFloat(g, q);
  }
  Store(g, out, math::MulAdd(g, Splat(sx), Load(g, view + kCamera), Load(g, view + kPosition)));
  Store(g, out, math::MulAdd(g, Splat(sy), Load(g, view + kCamera + 32), Load(g, out)));
  Store(g, out, math::MulAdd(g, Splat(d), Load(g, view + kCamera + 16), Load(g, out)));
}
GUEST_FUNCTION(0x820B61C8, ViewUnprojectOffset);

// ---------------------------------------------------------------------------
// Spheres and boxes

// (sphere A, sphere B): 0 apart (or B without a radius above the title's
// 0), 2 when B lies inside A, else 1; touching counts as overlapping.
u32 ClassifySpherePair(Guest& g, u32 a, u32 b) {
  const Vec128 d = math::Sub(g, Load(g, a), Load(g, b));
  const float s2 = Dot3(g, d, d);
  const float zero = Zero(g), ra = LoadFloat(g, a + 12), rb = LoadFloat(g, b + 12);
  if (!(rb > zero)) return 0;
  const float r = static_cast<float>(AddSingle(ra, rb));
  if (s2 > Square(r)) return 0;
  const float q = static_cast<float>(SubtractSingle(ra, rb));
  if (!(q > zero)) return 1;
  return s2 > Square(q) ? 1 : 2;
}
GUEST_FUNCTION(0x820B36A0, ClassifySpherePair);

// (sphere, box): 0 when one axis alone puts the box beyond the radius, 2
// when the box's farthest corner lies within the sphere, else 1. The
// farthest-corner sum takes the far side's square fused into it when the
// centre lies outside the slab, the larger rounded square when inside.
u32 ClassifyBoxAgainstSphere(Guest& g, u32 sphere, u32 box) {
  Scalar(g);
  const float zero = Zero(g), r = LoadFloat(g, sphere + 12), r2 = Square(r);
  float sum = zero;
  for (u32 axis = 0; axis < 3; ++axis) {
    const float c = LoadFloat(g, sphere + 4 * axis);
    const float d1 = static_cast<float>(SubtractSingle(LoadFloat(g, box + 4 * axis), c));
    const float d2 = static_cast<float>(SubtractSingle(c, LoadFloat(g, box + 16 + 4 * axis)));
    if (d1 > zero) {
      if (Square(d1) > r2) return 0;
      sum = math::Fma(d2, d2, sum);
    } else if (d2 > zero) {
      if (Square(d2) > r2) return 0;
      sum = math::Fma(d1, d1, sum);
    } else {
      const float a = Square(d1), b = Square(d2);
      sum = static_cast<float>(AddSingle(sum, a > b ? a : b));
    }
  }
  return sum > r2 ? 1 : 2;
}
GUEST_FUNCTION(0x820B3C38, ClassifyBoxAgainstSphere);

// (node, out box): the node's position (+176) widened by the larger of its
// radius (+248) and the title's floor, over all four lanes. r3 could be read
// as the address of a word holding the node; the tree nodes that call it
// hand it the ring item itself, whose +176 and +248 are the sphere, so the
// item is read directly.
void BuildRadiusBounds(Guest& g, u32 node, u32 out) {
  Scalar(g);
  const float radius = LoadFloat(g, node + 248), floor = LoadFloat(g, guest::core::title::kCubeNear);
  const Vec128 m = Splat(radius > floor ? radius : floor), c = Load(g, node + 176);
  Store(g, out, math::Sub(g, c, m));
  Store(g, out + 16, math::Add(g, c, m));
}
GUEST_FUNCTION(0x820B5570, BuildRadiusBounds);

// (node, sphere): the node's segment (+176) against the sphere grown by the
// node's radius (+224).
u32 TestSphereAgainstSegment(Guest& g, u32 node, u32 sphere) {
  GuestFrame frame(g, 16);
  const u32 grown = frame.Locals();
  Store(g, grown, Load(g, sphere));
  Scalar(g);
  StoreFloat(g, grown + 12, static_cast<float>(AddSingle(LoadFloat(g, sphere + 12), LoadFloat(g, node + 224))));
  return g.Call(guest::math::routine::RayHitsSphere, node + 176, grown) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820B8190, TestSphereAgainstSegment);

// ---------------------------------------------------------------------------
// Rectangles, arrays, axes and planes

// (A {x, y, width, height}, B): each edge of A clamped into B's span
// (strict comparisons); A outside B collapses onto B's nearest edge.
void ClipRectToRect(Guest& g, u32 a, u32 b) {
  Scalar(g);
  const float ax = LoadFloat(g, a), ay = LoadFloat(g, a + 4), bx = LoadFloat(g, b), by = LoadFloat(g, b + 4);
  const float a_right = static_cast<float>(AddSingle(ax, LoadFloat(g, a + 8)));
  const float a_bottom = static_cast<float>(AddSingle(ay, LoadFloat(g, a + 12)));
  const float b_right = static_cast<float>(AddSingle(bx, LoadFloat(g, b + 8)));
  const float b_bottom = static_cast<float>(AddSingle(by, LoadFloat(g, b + 12)));
  const float left = ax > bx ? (b_right > ax ? ax : b_right) : bx;
  const float top = ay > by ? (b_bottom > ay ? ay : b_bottom) : by;
  const float right = a_right > bx ? (a_right < b_right ? a_right : b_right) : bx;
  const float bottom = a_bottom > by ? (a_bottom < b_bottom ? a_bottom : b_bottom) : by;
  StoreFloat(g, a, left);
  StoreFloat(g, a + 4, top);
  StoreFloat(g, a + 8, static_cast<float>(SubtractSingle(right, left)));
  StoreFloat(g, a + 12, static_cast<float>(SubtractSingle(bottom, top)));
}
GUEST_FUNCTION(0x820B3CE8, ClipRectToRect);

// (object): the last element of the float array at +8; the title's 0 for
// no array or an empty one.
float GetLastArrayFloat(Guest& g, u32 object) {
  const u32 data = g.Read<u32>(object + 8);
  const u32 count = core::CountedArrayCount(g, data);
  if (count == 0) return Zero(g);
  return LoadFloat(g, data + 4 * (count - 1));
}
GUEST_FUNCTION(0x820B3F30, GetLastArrayFloat);

// (triangle, axis, min, max, mid or 0): the interval of the three vertices'
// projections (strict comparisons, so a NaN changes nothing); mid their sum
// times the title's mean factor, clamped into the interval.
void ProjectTriangleOnAxis(Guest& g, u32 triangle, u32 axis_at, u32 min_at, u32 max_at, u32 mid_at) {
  const Vec128 axis = Load(g, axis_at);
  float lo = Dot3(g, Load(g, triangle), axis), hi = lo, mid = lo;
  StoreFloat(g, min_at, lo);
  StoreFloat(g, max_at, hi);
  if (mid_at != 0) StoreFloat(g, mid_at, mid);
  for (u32 k = 1; k < 3; ++k) {
    const float p = Dot3(g, Load(g, triangle + 16 * k), axis);
    if (mid_at != 0) {
      mid = static_cast<float>(AddSingle(mid, p));
      StoreFloat(g, mid_at, mid);
    }
    if (p > hi) StoreFloat(g, max_at, hi = p);
    if (p < lo) StoreFloat(g, min_at, lo = p);
  }
  if (mid_at == 0) return;
  mid = static_cast<float>(MultiplySingle(mid, LoadFloat(g, title::kMeanFactor)));
  if (!(mid > lo)) {
    mid = lo;
  } else if (!(hi > mid)) {
    mid = hi;
  }
  StoreFloat(g, mid_at, mid);
}
GUEST_FUNCTION(0x820B7CC0, ProjectTriangleOnAxis);

// (node, point, flag): the point's signed distance from the node's plane
// (+160 normal, +172 offset); with the flag 1 when it lies below the title's
// 0, without it 1 when it does not (a NaN distance: 0 and 1).
u32 TestPointPlaneSide(Guest& g, u32 node, u32 point, u8 flag) {
  const float dot = Dot3(g, Load(g, node + 160), Load(g, point));
  const float distance = static_cast<float>(SubtractSingle(dot, LoadFloat(g, node + 172)));
  const bool below = distance < Zero(g);
  return (flag != 0 ? below : !below) ? 1 : 0;
}
GUEST_FUNCTION(0x820B7818, TestPointPlaneSide);

}  // namespace corvale::guest::render
