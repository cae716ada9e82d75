// Separating axes against convex hulls: a hull's interval along a world axis,
// a triangle against a hull, a sphere against a hull, and the separation
// vector of two objects that are apart.
#include <algorithm>
#include <array>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/kit/varargs.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/world/collision_geometry.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/collision_volumes.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::collision {

namespace {

namespace cl = contact_list;

bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }

constexpr u32 kStackArguments = 64;  // the callee's spill area and up to eight stacked words

void Negate(Guest& g, u32 at) { math::Store(g, at, math::Xor(math::Load(g, at), math::Load(g, guest::core::title::kSignMask))); }

}  // namespace

bool CallIntervalOverlap(Guest& g, const GuestFrame& frame, float c, float min_a, float max_a, float min_b,
                         float max_b, u32 axis, u32 depth, u32 least_axis, u32 result) {
  WriteStackArgument<u32>(g, frame, 8, least_axis);
  WriteStackArgument<u32>(g, frame, 9, result);
  WriteStackArgument<u32>(g, frame, 10, 1);
  // The test takes its float arguments in either mode: a caller's vector
  // work goes on without a switch.
  return IsSet(g.CallBodyInEitherMode<&TestAxisIntervals>(
      guest::render::routine::TestAxisIntervals, c, min_a, max_a, g.Read<float>(guest::core::title::kFloatZero), min_b,
      max_b, axis, depth));
}

// ---- A hull along a world axis -------------------------------------------------

void ProjectHullOntoAxis(Guest& g, u32 hull, u32 axis, u32 frame, u32 out_min, u32 out_max) {
  GuestFrame f(g, 16);
  const u32 local = f.Locals();
  const Vec128 a = math::Load(g, axis);
  Vec128 dots[4];
  for (u32 row = 0; row < 4; ++row) dots[row] = VectorDotProduct3(g.ctx, a, math::Load(g, frame + 16 * row));
  const float x = FloatElement(dots[0], 0), y = FloatElement(dots[1], 0), z = FloatElement(dots[2], 0),
              offset = FloatElement(dots[3], 0);
  WriteV3(g, local, {x, y, z});
  // Still in the vector mode, which the interval computes in: the call takes
  // only addresses, so no switch is made for it.
  g.Call(guest::render::routine::HullProjectInterval, hull, local, out_min, out_max);
  // The offset added in the vector mode with the scalar mode's bits
  // (ScalarStep); the ends are left in the vector mode, callers switch
  // before scalar work of their own.
  const auto ends = ScalarStep(
      g.ctx, [](float low, float high, float o) { return std::array<float, 2>{low + o, high + o}; },
      g.Read<float>(out_min), g.Read<float>(out_max), offset);
  g.Write<float>(out_min, ends[0]);
  g.Write<float>(out_max, ends[1]);
}
GUEST_FUNCTION(0x820F4CD0, ProjectHullOntoAxis);

// ---- A triangle against a hull ------------------------------------------------

namespace {

struct Interval {
  float low = 0, high = 0, centre = 0;
};

// The triangle's interval along an axis; its centre is the centroid's value,
// held inside the interval.
Interval TriangleInterval(Guest& g, u32 triangle, V3 axis) {
  const float d0 = Dot(ReadV3(g, triangle), axis), d1 = Dot(ReadV3(g, triangle + 16), axis),
              d2 = Dot(ReadV3(g, triangle + 32), axis);
  Interval i{std::min({d0, d1, d2}), std::max({d0, d1, d2}), 0};
  i.centre = std::clamp((d0 + d1 + d2) / 3.0f, i.low, i.high);
  return i;
}

// The triangle-hull overlap rule: a gap below the zero level on either side
// separates (the axis goes to the separating-axis record); else a smaller
// overlap becomes the depth, its axis pointed from the hull to the triangle,
// or the fallback for an axis that is no real edge of the surface.
struct OverlapCells {
  u32 depth, least_axis, separating, fallback;
};
bool TriangleIntervalsOverlap(Guest& g, const OverlapCells& cells, V3 axis, Interval hull, Interval triangle,
                              bool usable) {
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float o1 = hull.high - triangle.low, o2 = triangle.high - hull.low;
  if (o1 < zero || o2 < zero) {
    WriteV3(g, cells.separating + offsetof(ContactList, axis), axis);
    g.Write<u8>(cells.separating + offsetof(ContactList, separated), 1);
    return false;
  }
  const float least = std::min(o1, o2);
  if (least < g.Read<float>(cells.depth)) {
    g.Write<float>(cells.depth, least);
    if (!usable) {
      std::memmove(g.Host(cells.least_axis), g.Host(cells.fallback), 16);
    } else {
      WriteV3(g, cells.least_axis, hull.centre < triangle.centre ? axis : axis * -1.0f);
    }
  }
  return true;
}

}  // namespace

u32 TriangleHullSeparation(Guest& g, u32 triangle, u32 scratch, u32 edge_mask, u32 normal, u32 hull, u32 frame,
                           u32 face_count, u32 edge_count) {
  const u32 normals = ReadStackArgument(g, 8), edges = ReadStackArgument(g, 9);
  OverlapCells cells{ReadStackArgument(g, 10), ReadStackArgument(g, 11), ReadStackArgument(g, 12), 0};
  GuestFrame f(g, 16 + 16 + 16);
  const u32 axis = f.Locals(), ends = axis + 16;
  cells.fallback = ends + 16;
  const V3 n = ReadV3(g, normal);
  WriteV3(g, cells.fallback, n * -1.0f);
  const V3 position = ReadV3(g, frame + 48);

  // One axis in `axis`: the hull's interval and centre value against the
  // triangle's; false when it separates.
  const auto overlaps = [&](Interval tri, bool usable) {
    math::Call(g, guest::world::routine::ProjectHullOntoAxis, hull, axis, frame, ends, ends + 4);
    const V3 a = ReadV3(g, axis);
    const Interval h{g.Read<float>(ends), g.Read<float>(ends + 4), Dot(a, position)};
    return TriangleIntervalsOverlap(g, cells, a, h, tri, usable);
  };

  WriteV3(g, axis, n);
  const float plane = Dot(n, ReadV3(g, triangle));
  if (!overlaps({plane, plane, plane}, true)) return 0;
  for (s32 i = 0; i < s32(face_count); ++i) {
    std::memmove(g.Host(axis), g.Host(normals + 16 * u32(i)), 16);
    if (!overlaps(TriangleInterval(g, triangle, ReadV3(g, axis)), true)) return 0;
  }
  for (u32 k = 0; k < 3; ++k) {
    WriteV3(g, scratch + 16 * k, ReadV3(g, triangle + 16 * k) - ReadV3(g, triangle + 16 * ((k + 1) % 3)));
    math::Normalize(g, scratch + 16 * k);
  }
  if (s32(edge_count) <= 0) return 1;
  const float parallel = g.Read<float>(guest::core::title::kFloatZero);
  const math::CrossProduct cross(g);
  for (u32 j = 0; j < edge_count; ++j) {
    const Vec128 h = math::Load(g, edges + 16 * j);
    for (u32 k = 0; k < 3; ++k) {
      math::Store(g, axis, cross(math::Load(g, scratch + 16 * k), h));
      if (math::Normalize(g, axis) == parallel) continue;
      if (!overlaps(TriangleInterval(g, triangle, ReadV3(g, axis)), ((edge_mask >> k) & 1) != 0)) return 0;
    }
  }
  return 1;
}
GUEST_FUNCTION(0x820F5670, TriangleHullSeparation);

// ---- Two objects apart ------------------------------------------------------------

u32 SeparationVector(Guest& g, u32 a, u32 b, u32 transform_a, u32 transform_b, u32 out) {
  constexpr u32 kIterationLimit = 100, kScratchSize = 512;
  GuestFrame frame(g, kStackArguments + 16 + 16 + 8 + kScratchSize);
  const u32 start = frame.Locals() + kStackArguments, vector = start + 16, values = vector + 16,
            scratch = values + 8;
  std::memmove(g.Host(start), g.Host(guest::core::title::kStartDirection), 16);
  std::memset(g.Host(vector), 0, 16);  // a solver that writes nothing reports no vector
  WriteStackArgument<u32>(g, frame, 8, vector);
  WriteStackArgument<u32>(g, frame, 9, values);
  WriteStackArgument<u32>(g, frame, 10, values + 4);
  // The closest-points solver is the intersection query out of its distance
  // mode: the scratch takes the simplex, the vector its last search direction
  // when the two are apart, the two words the simplex's count and the passes.
  if (IsSet(g.Call(guest::world::routine::GjkIntersect, a, b, transform_a, transform_b, start, 0u,
                   s32{kIterationLimit}, scratch))) {
    return 0;
  }
  const V3 v = ReadV3(g, vector);
  if (!(Dot(v, v) > g.Read<float>(guest::core::title::kFloatZero))) return 0;
  std::memmove(g.Host(out), g.Host(vector), 16);
  return 1;
}
GUEST_FUNCTION(0x820F59B0, SeparationVector);

// ---- A sphere against a hull --------------------------------------------------------

u32 CollideSphereHull(Guest& g, u32 sphere, u32 hull, u32 sphere_matrix, u32 hull_matrix, u32 list) {
  namespace sr = shape_record;
  constexpr u32 kRel = kStackArguments, kCentre = kRel + 64, kLeastAxis = kCentre + 16, kAxis = kLeastAxis + 16,
                kDepth = kAxis + 16, kEnds = kDepth + 16, kRecordA = kEnds + 16, kRecordB = kRecordA + sizeof(ShapeRecord),
                kLocals = kRecordB + sizeof(ShapeRecord);
  GuestFrame frame(g, kLocals);
  const u32 at = frame.Locals();
  math::Call(g, guest::math::routine::Mat44RelativeTransform, at + kRel, sphere_matrix, hull_matrix);
  std::memmove(g.Host(at + kCentre), g.Host(at + kRel + 48), 16);
  g.Write<float>(at + kDepth, g.Read<float>(guest::core::title::kBoxEmptyMin));
  // A hull that offers no axis at all would leave the least-depth axis unset:
  // it starts as the zero vector.
  std::memset(g.Host(at + kLeastAxis), 0, 16);
  const V3 c = ReadV3(g, at + kCentre);
  const float radius = g.Read<float>(sphere + offsetof(CollisionShape, radius)), zero = g.Read<float>(guest::core::title::kFloatZero);

  // The unit axis at `n`: sphere and hull intervals, then the overlap test.
  const auto overlaps = [&](u32 n) {
    math::Scalar(g);
    const float d = Dot(ReadV3(g, n), c);
    math::Call(g, guest::render::routine::HullProjectInterval, hull, n, at + kEnds, at + kEnds + 4);
    return CallIntervalOverlap(g, frame, d, d - radius, d + radius, g.Read<float>(at + kEnds),
                               g.Read<float>(at + kEnds + 4), n, at + kDepth, at + kLeastAxis, list);
  };

  const u32 points = g.Read<u32>(hull + offsetof(ConvexHull, vertices)), normals = g.Read<u32>(hull + offsetof(ConvexHull, normals));
  const u32 point_count = points == 0 ? 0 : core::CountedArrayCount(g, points);
  const u32 normal_count = normals == 0 ? 0 : core::CountedArrayCount(g, normals);
  for (u32 i = 0; i < normal_count; ++i) {
    if (!overlaps(normals + 16 * i)) return 0;
  }

  const u32 edge_count = g.Read<u32>(hull + offsetof(ConvexHull, edge_count)), records = g.Read<u32>(hull + offsetof(ConvexHull, edge_records));
  const math::CrossProduct cross(g);
  for (u32 k = 0; k < edge_count; ++k) {
    const u32 record = records + hull::kEdgeRecordSize * k;
    const u32 i0 = g.Read<u8>(record), i1 = g.Read<u8>(record + 1);
    if (i0 >= point_count || i1 >= point_count) continue;  // an edge naming no point of the hull
    const u32 v0 = points + 16 * i0, v1 = points + 16 * i1;
    math::Call(g, guest::math::routine::TriangleNormal, at + kAxis, at + kCentre, v0, v1);
    const Vec128 e = math::Sub(g, math::Load(g, v1), math::Load(g, v0));
    math::Store(g, at + kAxis, cross(e, math::Load(g, at + kAxis)));
    if (math::Normalize(g, at + kAxis) == zero) continue;  // the centre lies on the edge's line
    if (!overlaps(at + kAxis)) return 0;
  }

  for (u32 i = 0; i < point_count; ++i) {
    math::Store(g, at + kAxis, math::Sub(g, math::Load(g, at + kCentre), math::Load(g, points + 16 * i)));
    if (math::Normalize(g, at + kAxis) == zero) continue;  // the centre on the point
    if (!overlaps(at + kAxis)) return 0;
  }

  for (const u32 record : {at + kRecordA, at + kRecordB}) {
    g.Write<u32>(record + offsetof(ShapeRecord, kind), 0);
    g.Write<u32>(record + offsetof(ShapeRecord, count), 0);
    g.Write<u32>(record + offsetof(ShapeRecord, edge_mask), 0xFFFFFFFF);
  }
  std::memmove(g.Host(at + kAxis), g.Host(at + kLeastAxis), 16);
  Negate(g, at + kAxis);
  g.CallVirtual(sphere, shape::kRecordSlot, at + kAxis, at + kRel, at + kRecordA);
  math::Call(g, guest::world::routine::HullGetLocalContactFeature, hull, at + kLeastAxis, at + kRecordB);
  math::Call(g, guest::world::routine::CollideShapePair, at + kRecordA, at + kRecordB, list, at + kLeastAxis, 0u, 1u, hull_matrix,
             g.Read<float>(at + kDepth));
  return 1;
}
GUEST_FUNCTION(0x820F6518, CollideSphereHull);

}  // namespace corvale::guest::world::collision
