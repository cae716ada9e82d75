// Separating-axis drivers of spheres, boxes and capsules, their straight and
// swapped entries, and the separating-axis tests of one mesh triangle against
// a box, a sphere or a capsule.
//
// A driver projects both shapes onto each candidate axis and hands the two
// intervals to the interval test, which keeps the least overlap and its
// normal (oriented from A towards B) and caches an axis that separates. When
// no axis separates, each shape gives its contact feature along the best
// normal (A along the negated one) and the pair dispatch clips them.
#include <array>
#include <cstring>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/physics/box_projection.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::collision {

namespace {

namespace ct = guest::core::title;

constexpr u32 kFeatureSlot = 38;
constexpr u32 kLastStackedArgument = 11;  // the interval test's fixed normal

float Zero(Guest& g) { return g.Read<float>(ct::kFloatZero); }

// Normalises the vector at `at` in place and answers its length, back in the
// scalar mode.
float Normalize(Guest& g, u32 at) {
  const float length = g.Call(guest::math::routine::Vec3Normalize, at);
  math::Scalar(g);
  return length;
}
Vec128 SignMask(Guest& g) { return math::Load(g, ct::kSignMask); }

// One shape's interval on an axis and its centre value there.
struct Interval {
  float centre = 0, low = 0, high = 0;
};

enum class Kind { kSphere, kBox, kCapsule };

// The frame every driver and triangle test works in: the stacked arguments
// of the interval test, the candidate axis, the best depth and normal, the
// fixed and negated normals, a few work vectors, the identity matrix and the
// two contact features.
class AxisFrame {
 public:
  static constexpr u32 kArguments = (StackArgumentFrameLocals(kLastStackedArgument) + 15) / 16 * 16;
  static constexpr u32 kAxis = kArguments, kDepth = kAxis + 16, kBest = kDepth + 16, kFixed = kBest + 16,
                       kNegated = kFixed + 16, kEnds = kNegated + 16, kWork = kEnds + 16, kWorkCount = 6,
                       kIdentity = kWork + 16 * kWorkCount, kFeatureA = kIdentity + 64,
                       kFeatureB = kFeatureA + sizeof(ShapeRecord), kSize = kFeatureB + sizeof(ShapeRecord);

  // A driver's frame: its own best depth (from the start constant) and normal.
  explicit AxisFrame(Guest& g) : AxisFrame(g, 0, 0) {
    g.Write<float>(depth_, g.Read<float>(ct::kBoxEmptyMin));
  }
  // A triangle test's frame: the caller's best depth and normal.
  AxisFrame(Guest& g, u32 depth, u32 best)
      : g_(g),
        frame_(g, kSize),
        at_(frame_.Locals()),
        depth_(depth != 0 ? depth : at_ + kDepth),
        best_(best != 0 ? best : at_ + kBest) {
    std::memset(g.Host(at_ + kFixed), 0, 16);
  }

  u32 axis() const { return at_ + kAxis; }
  u32 depth() const { return depth_; }
  u32 best() const { return best_; }
  u32 zero_normal() const { return at_ + kFixed; }
  u32 negated() const { return at_ + kNegated; }
  u32 work(u32 i) const { return at_ + kWork + 16 * i; }
  u32 ends() const { return at_ + kEnds; }

  // The interval test on the axis at axis(); false when the axis separates.
  bool Overlaps(const Interval& a, const Interval& b, u32 list, bool oriented = true, u32 fixed = 0) {
    WriteStackArgument<u32>(g_, frame_, 8, best_);
    WriteStackArgument<u32>(g_, frame_, 9, list);
    WriteStackArgument<u32>(g_, frame_, 10, oriented ? 1u : 0u);
    WriteStackArgument<u32>(g_, frame_, 11, fixed != 0 ? fixed : zero_normal());
    // The test takes the intervals in the mode the projections left.
    const u32 overlap = g_.CallBodyInEitherMode<&TestAxisIntervals>(
        guest::render::routine::TestAxisIntervals, a.centre, a.low, a.high, b.centre, b.low, b.high, axis(), depth_);
    return (overlap & 0xFF) != 0;
  }

  // Normalises the vector at `at`; false when its length is the zero
  // constant (parallel directions), which skips the axis. The length is
  // compared in the mode the normalising left, for the projections after it.
  bool NormalizeOrSkip(u32 at) {
    float length = g_.CallLeavingMode(guest::math::routine::Vec3Normalize, at), zero = Zero(g_);
    EnterScalarModeToCompare(g_.ctx, length, zero);
    return length != zero;
  }

  // Both features along the best normal (A's along the negated one), then the
  // pair dispatch with the identity matrix and the best depth.
  u32 Finish(u32 a, u32 b, u32 ta, u32 tb, u32 list) {
    math::Store(g_, negated(), math::Xor(math::Load(g_, best_), SignMask(g_)));
    for (const u32 feature : {at_ + kFeatureA, at_ + kFeatureB}) {
      g_.Write<u32>(feature + offsetof(ShapeRecord, kind), 0);
      g_.Write<s32>(feature + offsetof(ShapeRecord, count), 0);
      g_.Write<u32>(feature + offsetof(ShapeRecord, edge_mask), 0xFFFFFFFFu);
    }
    g_.CallVirtual(a, kFeatureSlot, negated(), ta, at_ + kFeatureA);
    g_.CallVirtual(b, kFeatureSlot, best_, tb, at_ + kFeatureB);
    g_.Call(guest::render::routine::GetVmxConstants, at_ + kIdentity);
    g_.Call(guest::world::routine::CollideShapePair, at_ + kFeatureA, at_ + kFeatureB, list, best_, 0u, 0u,
            at_ + kIdentity, g_.Read<float>(depth_));
    return 1;
  }

 private:
  Guest& g_;
  GuestFrame frame_;
  u32 at_, depth_, best_;
};

// A shape's interval on the axis at `axis`, its centre the dot product of
// the position with the axis; `ends` takes the projection routines' results.
// The centre is taken on the vector unit before the projection routine, which
// starts with vector work of its own and leaves the vector mode as a rule, so
// projecting both shapes changes the float mode once.
[[gnu::always_inline]] inline Interval Project(Guest& g, Kind kind, u32 shape, u32 transform, u32 axis, u32 ends) {
  Interval out;
  const Vec128 centre = VectorDotProduct3(g.ctx, math::Load(g, transform + 48), math::Load(g, axis));
  out.centre = FloatElement(centre, 0);
  switch (kind) {
    case Kind::kSphere: {
      math::Scalar(g);
      float c = out.centre, r = g.Read<float>(shape + offsetof(CollisionShape, radius));
      detail::FloatModeFence(c, r);
      out.low = c - r;
      out.high = c + r;
      return out;
    }
    case Kind::kBox:
      g.CallBody<&objects::physics::BoxProjectOntoAxis>(guest::objects::routine::BoxProjectOntoAxis, shape, axis,
                                                        transform, ends, ends + 4);
      break;
    case Kind::kCapsule:
      g.Call(guest::render::routine::SegmentProjectInterval, shape, axis, transform, ends, ends + 4);
      break;
  }
  // Reading the ends computes nothing; the interval test's call enters the
  // scalar mode for its float arguments.
  out.low = g.Read<float>(ends);
  out.high = g.Read<float>(ends + 4);
  return out;
}

// The segment parameter clamp: at or below zero (or NaN) gives zero, at or
// past the length the length.
float ClampParameter(Guest& g, float t, float length) {
  if (!(t > Zero(g))) return Zero(g);
  return t < length ? t : length;
}

// The ends of a capsule's core segment: +h along row 2 and -h.
void SegmentEnds(Guest& g, u32 capsule, u32 transform, Vec128& plus, Vec128& minus) {
  const float h = g.Read<float>(capsule + offsetof(CapsuleShape, half_height));
  const Vec128 z = math::Load(g, transform + 32), p = math::Load(g, transform + 48);
  plus = math::MulAdd(g, math::Splat(h), z, p);
  minus = math::MulAdd(g, math::Splat(-h), z, p);
}

// The point of segment start..start+length*u nearest to `x`, with the
// unit direction u at `u_at`.
Vec128 NearestOnSegment(Guest& g, Vec128 start, u32 u_at, float length, Vec128 x) {
  const Vec128 u = math::Load(g, u_at);
  const float t = ClampParameter(g, math::Dot3(g, math::Sub(g, x, start), u), length);
  return math::MulAdd(g, math::Splat(t), u, start);
}

// The axis from the box (transform `tb`'s rows, half extents of `box`) to its
// feature nearest the point c, written to `axis`.
void ClosestBoxFeatureAxis(Guest& g, AxisFrame& f, u32 box, u32 tb, Vec128 c) {
  const Vec128 rows[3] = {math::Load(g, tb), math::Load(g, tb + 16), math::Load(g, tb + 32)};
  const Vec128 position = math::Load(g, tb + 48);
  const Vec128 d = math::Sub(g, c, position);
  s32 code[3];
  float e[3];
  u32 nonzero = 0;
  for (u32 i = 0; i < 3; ++i) {
    e[i] = g.Read<float>(box + offsetof(BoxShape, extents) + 4 * i);
    const float l = math::Dot3(g, d, rows[i]);
    code[i] = -e[i] > l ? -1 : (l > e[i] ? 1 : 0);
    nonzero += code[i] != 0;
  }
  if (nonzero < 2) {
    // A face region, or the point inside: the row as stored.
    math::Store(g, f.axis(), rows[code[0] != 0 ? 0 : (code[1] != 0 ? 1 : 2)]);
    return;
  }
  const auto scaled = [&](u32 i) { return math::Splat(float(code[i]) * e[i]); };
  const Vec128 v = math::Add(
      g, position,
      math::MulAdd(g, scaled(0), rows[0], math::MulAdd(g, scaled(1), rows[1], math::Mul(g, scaled(2), rows[2]))));
  if (nonzero == 3) {
    math::Store(g, f.axis(), math::Sub(g, c, v));
    Normalize(g, f.axis());
    return;
  }
  // An edge region: the perpendicular from the edge towards c in the plane
  // through c and the edge.
  const u32 k = code[0] == 0 ? 0 : (code[1] == 0 ? 1 : 2);
  const u32 e0 = f.work(0), e1 = f.work(1), point = f.work(2), dir = f.work(3), plane = f.work(4);
  math::Store(g, e0, math::MulAdd(g, math::Splat(-e[k]), rows[k], v));
  math::Store(g, e1, math::MulAdd(g, math::Splat(e[k]), rows[k], v));
  math::Store(g, point, c);
  math::Store(g, dir, math::Sub(g, math::Load(g, e0), math::Load(g, e1)));
  Normalize(g, dir);
  g.Call(guest::math::routine::TriangleNormal, plane, point, e1, e0);
  const math::CrossProduct cross(g);
  math::Store(g, f.axis(), cross(math::Load(g, dir), math::Load(g, plane)));
  Normalize(g, f.axis());
}

// The driver whose pair is (A, B) run on (B, A); when it reports contact the
// list's normals (at most its 32) are turned round.
template <class Routine>
u32 Swapped(Guest& g, const Routine& driver, u32 a, u32 b, u32 ta, u32 tb, u32 list) {
  if ((g.Call(driver, b, a, tb, ta, list) & 0xFF) == 0) return 0;
  NegateContactNormals(g, list);
  return 1;
}

}  // namespace

// ---- The interval test ----------------------------------------------------------

// f1 A's centre on the axis, f2/f3 A's interval, f4 B's centre, f5/f6 B's
// interval, r9 the axis, r10 the best depth; stacked: the best normal, the
// list whose separating-axis cache is written, the orientation flag (byte)
// and the fixed normal taken when the flag is 0. Callers that work in B's
// frame pass the zero constant as B's centre, so the normal is the axis when
// A's centre lies below zero.
//
// The two depths and the comparisons run in whichever mode is in force with
// the scalar mode's answers (ScalarStep, EnterScalarModeToCompare), so a
// driver that projects on the vector unit axis after axis stays in its mode.
u32 TestAxisIntervals(Guest& g, float centre_a, float min_a, float max_a, float centre_b, float min_b, float max_b,
                      u32 axis, u32 best_depth) {
  const u32 best_normal = ReadStackArgument(g, 8), list = ReadStackArgument(g, 9);
  const bool oriented = (ReadStackArgument(g, 10) & 0xFF) != 0;
  const u32 fixed_normal = ReadStackArgument(g, 11);
  const auto depths = ScalarStep(
      g.ctx, [](float ha, float lb, float hb, float la) { return std::array<float, 2>{ha - lb, hb - la}; }, max_a,
      min_b, max_b, min_a);
  float d1 = depths[0], d2 = depths[1];
  float zero = g.Read<float>(guest::core::title::kFloatZero), best = g.Read<float>(best_depth);
  EnterScalarModeToCompare(g.ctx, d1, d2, zero, best, centre_a, centre_b);
  if (d1 < zero || d2 < zero) {
    std::memmove(g.Host(list), g.Host(axis), 16);
    g.Write<u8>(list + offsetof(ContactList, separated), 1);
    // The length is not used: the normalising's vector work leaves the
    // vector mode in force, as it would be for the next pair's projections.
    g.CallLeavingMode(guest::math::routine::Vec3Normalize, list);
    return 0;
  }
  const float least = d2 > d1 ? d1 : d2;
  if (least < best) {
    g.Write<float>(best_depth, least);
    if (oriented) {
      const Vec128 v = math::Load(g, axis);
      math::Store(g, best_normal, centre_b > centre_a ? v : math::Xor(v, math::Load(g, guest::core::title::kSignMask)));
    } else {
      std::memmove(g.Host(best_normal), g.Host(fixed_normal), 16);
    }
  }
  return 1;
}
GUEST_FUNCTION(0x820C0F20, TestAxisIntervals);

// ---- Spheres and capsules ------------------------------------------------------

u32 CollideSphereSphere(Guest& g, u32 a, u32 b, u32 ta, u32 tb, u32 list) {
  AxisFrame f(g);
  math::Store(g, f.axis(), math::Sub(g, math::Load(g, tb + 48), math::Load(g, ta + 48)));
  Normalize(g, f.axis());
  if (!f.Overlaps(Project(g, Kind::kSphere, a, ta, f.axis(), f.ends()),
                  Project(g, Kind::kSphere, b, tb, f.axis(), f.ends()), list)) {
    return 0;
  }
  return f.Finish(a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820C5F88, CollideSphereSphere);

u32 CollideSphereCapsule(Guest& g, u32 a, u32 b, u32 ta, u32 tb, u32 list) {
  AxisFrame f(g);
  Vec128 p1, p0;
  SegmentEnds(g, b, tb, p1, p0);
  const u32 u = f.work(5);
  math::Store(g, u, math::Sub(g, p0, p1));
  const float length = Normalize(g, u);
  const Vec128 centre = math::Load(g, ta + 48);
  math::Store(g, f.axis(), math::Sub(g, NearestOnSegment(g, p1, u, length, centre), centre));
  Normalize(g, f.axis());
  const auto overlaps = [&] {
    return f.Overlaps(Project(g, Kind::kSphere, a, ta, f.axis(), f.ends()),
                      Project(g, Kind::kCapsule, b, tb, f.axis(), f.ends()), list);
  };
  if (!overlaps()) return 0;
  std::memmove(g.Host(f.axis()), g.Host(tb + 32), 16);
  if (!overlaps()) return 0;
  return f.Finish(a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820C5788, CollideSphereCapsule);

u32 CollideCapsuleCapsule(Guest& g, u32 a, u32 b, u32 ta, u32 tb, u32 list) {
  AxisFrame f(g);
  const auto overlaps = [&] {
    return f.Overlaps(Project(g, Kind::kCapsule, a, ta, f.axis(), f.ends()),
                      Project(g, Kind::kCapsule, b, tb, f.axis(), f.ends()), list);
  };
  const math::CrossProduct cross(g);
  math::Store(g, f.axis(), cross(math::Load(g, tb + 32), math::Load(g, ta + 32)));
  if (f.NormalizeOrSkip(f.axis()) && !overlaps()) return 0;

  Vec128 a1, a0, b1, b0;
  SegmentEnds(g, a, ta, a1, a0);
  SegmentEnds(g, b, tb, b1, b0);
  const u32 ua = f.work(4), ub = f.work(5);
  math::Store(g, ua, math::Sub(g, a0, a1));
  const float la = Normalize(g, ua);
  math::Store(g, ub, math::Sub(g, b0, b1));
  const float lb = Normalize(g, ub);
  const Vec128 candidates[4] = {
      math::Sub(g, NearestOnSegment(g, a1, ua, la, b1), b1), math::Sub(g, NearestOnSegment(g, a1, ua, la, b0), b0),
      math::Sub(g, NearestOnSegment(g, b1, ub, lb, a1), a1), math::Sub(g, NearestOnSegment(g, b1, ub, lb, a0), a0)};
  // The shortest candidate; on equal lengths the earlier one stays.
  Vec128 choice = candidates[0];
  for (u32 i = 1; i < 4; ++i) {
    if (math::Dot3(g, choice, choice) > math::Dot3(g, candidates[i], candidates[i])) choice = candidates[i];
  }
  math::Store(g, f.axis(), choice);
  Normalize(g, f.axis());
  if (!overlaps()) return 0;
  return f.Finish(a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820C3620, CollideCapsuleCapsule);

u32 CollideSphereCapsuleEntry(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return g.Call(guest::world::routine::CollideSphereCapsule, a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820CF838, CollideSphereCapsuleEntry);

u32 CollideSphereSphereSwapped(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, guest::world::routine::CollideSphereSphere, a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820CF790, CollideSphereSphereSwapped);

// ---- Boxes ---------------------------------------------------------------------

u32 CollideBoxSphere(Guest& g, u32 a, u32 b, u32 ta, u32 tb, u32 list) {
  AxisFrame f(g);
  ClosestBoxFeatureAxis(g, f, a, ta, math::Load(g, tb + 48));
  if (!f.Overlaps(Project(g, Kind::kBox, a, ta, f.axis(), f.ends()),
                  Project(g, Kind::kSphere, b, tb, f.axis(), f.ends()), list)) {
    return 0;
  }
  return f.Finish(a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820C3168, CollideBoxSphere);

u32 CollideBoxBox(Guest& g, u32 a, u32 b, u32 ta, u32 tb, u32 list) {
  AxisFrame f(g);
  // While the box projection's address runs its own body, both boxes' rows
  // and extents are read once and every axis is projected from registers:
  // what is written between the axes (the axis, the stacked arguments, the
  // best depth and normal) lies in this driver's own frame, which no shape
  // or transform can share, and the list is written only by the axis that
  // separates, after which nothing is projected. The intervals are the
  // projection's to the bit, and the centres the dot products it forms.
  if (g.RunsBody<&objects::physics::BoxProjectOntoAxis>(guest::objects::routine::BoxProjectOntoAxis)) {
    const objects::physics::BoxInRegisters boxes[2] = {objects::physics::LoadBox(g, a, ta),
                                                       objects::physics::LoadBox(g, b, tb)};
    const auto project = [&g](const objects::physics::BoxInRegisters& box, Vec128 axis) {
      float centre, low, high;
      objects::physics::ProjectBox(g, box, axis, centre, low, high);
      return Interval{centre, low, high};
    };
    const auto overlaps = [&] [[gnu::flatten]] (Vec128 axis) {
      math::Store(g, f.axis(), axis);
      const Interval first = project(boxes[0], axis), second = project(boxes[1], axis);
      return f.Overlaps(first, second, list);
    };
    for (const objects::physics::BoxInRegisters& box : boxes) {
      for (u32 i = 0; i < 3; ++i) {
        if (!overlaps(_mm_castps_si128(box.rows[i]))) return 0;
      }
    }
    const math::CrossProduct cross(g);
    for (u32 i = 0; i < 3; ++i) {
      for (u32 j = 0; j < 3; ++j) {
        math::Store(g, f.axis(), cross(_mm_castps_si128(boxes[1].rows[j]), _mm_castps_si128(boxes[0].rows[i])));
        if (f.NormalizeOrSkip(f.axis()) && !overlaps(math::Load(g, f.axis()))) return 0;
      }
    }
    return f.Finish(a, b, ta, tb, list);
  }
  // One axis's step, built in whole: both projections (the box projection's
  // body while its address runs that body) and the interval test's call.
  const auto overlaps = [&] [[gnu::flatten]] {
    return f.Overlaps(Project(g, Kind::kBox, a, ta, f.axis(), f.ends()),
                      Project(g, Kind::kBox, b, tb, f.axis(), f.ends()), list);
  };
  for (const u32 row : {ta, ta + 16, ta + 32, tb, tb + 16, tb + 32}) {
    std::memmove(g.Host(f.axis()), g.Host(row), 16);
    if (!overlaps()) return 0;
  }
  const math::CrossProduct cross(g);
  for (u32 i = 0; i < 3; ++i) {
    for (u32 j = 0; j < 3; ++j) {
      math::Store(g, f.axis(), cross(math::Load(g, tb + 16 * j), math::Load(g, ta + 16 * i)));
      if (f.NormalizeOrSkip(f.axis()) && !overlaps()) return 0;
    }
  }
  return f.Finish(a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820C24B8, CollideBoxBox);

u32 CollideBoxCapsule(Guest& g, u32 a, u32 b, u32 ta, u32 tb, u32 list) {
  AxisFrame f(g);
  const auto overlaps = [&] {
    return f.Overlaps(Project(g, Kind::kBox, a, ta, f.axis(), f.ends()),
                      Project(g, Kind::kCapsule, b, tb, f.axis(), f.ends()), list);
  };
  const math::CrossProduct cross(g);
  for (u32 i = 0; i < 3; ++i) {
    math::Store(g, f.axis(), cross(math::Load(g, tb + 32), math::Load(g, ta + 16 * i)));
    if (f.NormalizeOrSkip(f.axis()) && !overlaps()) return 0;
  }
  Vec128 plus, minus;
  SegmentEnds(g, b, tb, plus, minus);
  for (const Vec128 end : {plus, minus}) {
    ClosestBoxFeatureAxis(g, f, a, ta, end);
    if (!overlaps()) return 0;
  }
  return f.Finish(a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820C2868, CollideBoxCapsule);

u32 CollideSphereBox(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, guest::world::routine::CollideBoxSphere, a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820CF6F8, CollideSphereBox);

// ---- One mesh triangle against a shape -------------------------------------------

namespace {

// The triangle's side of the tests: its vertices, the caller's edge array
// and normal, and its intervals.
class TriangleAxes {
 public:
  TriangleAxes(Guest& g, AxisFrame& f, u32 triangle, u32 edges, u32 mask, u32 normal)
      : g_(g), f_(f), triangle_(triangle), edges_(edges), mask_(mask), normal_(normal) {
    math::Store(g, f.negated(), math::Xor(math::Load(g, normal), SignMask(g)));
  }

  u32 vertex(u32 i) const { return triangle_ + 16 * (i % 3); }
  u32 edge(u32 i) const { return edges_ + 16 * i; }
  bool EdgeOwnsAxis(u32 i) const { return (mask_ & (1u << i)) != 0; }
  bool VertexOwnsAxis(u32 i) const { return (mask_ & (8u << i)) != 0; }

  // The face normal as the axis: the triangle is the one value dot3(n, V0).
  Interval OnNormal() {
    std::memmove(g_.Host(f_.axis()), g_.Host(normal_), 16);
    const float d = math::Dot3(g_, math::Load(g_, normal_), math::Load(g_, triangle_));
    return {d, d, d};
  }
  // The three vertices projected on the axis, with their centre.
  Interval OnAxis() {
    const u32 ends = f_.work(5);
    g_.Call(guest::render::routine::ProjectTriangleOnAxis, triangle_, f_.axis(), ends, ends + 4, ends + 8);
    return {g_.Read<float>(ends + 8), g_.Read<float>(ends), g_.Read<float>(ends + 4)};
  }
  // Edge i = V_i - V_(i+1), stored in the edge array and normalised there.
  Vec128 StoreEdge(u32 i) {
    math::Store(g_, edge(i), math::Sub(g_, math::Load(g_, vertex(i)), math::Load(g_, vertex(i + 1))));
    Normalize(g_, edge(i));
    return math::Load(g_, edge(i));
  }
  // The unit axis in the plane through edge i and the point at `point`,
  // perpendicular to the edge; false when it has no length.
  bool EdgePerpendicular(u32 i, u32 point) {
    const u32 plane = f_.work(4);
    g_.Call(guest::math::routine::TriangleNormal, plane, vertex(i), vertex(i + 1), point);
    const math::CrossProduct cross(g_);
    math::Store(g_, f_.axis(), cross(math::Load(g_, edge(i)), math::Load(g_, plane)));
    return f_.NormalizeOrSkip(f_.axis());
  }

 private:
  Guest& g_;
  AxisFrame& f_;
  u32 triangle_, edges_, mask_, normal_;
};

}  // namespace

u32 CollideTriangleBox(Guest& g, u32 triangle, u32 edges, u32 mask, u32 normal, u32 box, u32 transform, u32 minima,
                       u32 maxima) {
  const u32 depth = ReadStackArgument(g, 8), best = ReadStackArgument(g, 9), list = ReadStackArgument(g, 10);
  AxisFrame f(g, depth, best);
  TriangleAxes t(g, f, triangle, edges, mask, normal);
  const Interval face = t.OnNormal();
  if (!f.Overlaps(Project(g, Kind::kBox, box, transform, f.axis(), f.ends()), face, list)) return 0;
  const float half = g.Read<float>(ct::kFloatHalf);
  for (u32 i = 0; i < 3; ++i) {
    std::memmove(g.Host(f.axis()), g.Host(transform + 16 * i), 16);
    // The box's centre is scalar work after the vector work of the axis
    // before: the scalar mode first, the triangle's interval after it.
    math::Scalar(g);
    float low = g.Read<float>(minima + 4 * i), high = g.Read<float>(maxima + 4 * i), h = half;
    detail::FloatModeFence(low, high, h);
    const Interval box_interval{(low + high) * h, low, high};
    if (!f.Overlaps(box_interval, t.OnAxis(), list)) return 0;
  }
  const math::CrossProduct cross(g);
  for (u32 i = 0; i < 3; ++i) {
    const Vec128 edge = t.StoreEdge(i);
    for (u32 j = 0; j < 3; ++j) {
      math::Store(g, f.axis(), cross(math::Load(g, transform + 16 * j), edge));
      if (!f.NormalizeOrSkip(f.axis())) continue;
      if (!f.Overlaps(Project(g, Kind::kBox, box, transform, f.axis(), f.ends()), t.OnAxis(), list,
                      t.EdgeOwnsAxis(i), f.negated())) {
        return 0;
      }
    }
  }
  return 1;
}
GUEST_FUNCTION(0x820C2E68, CollideTriangleBox);

u32 CollideTriangleSphere(Guest& g, u32 triangle, u32 edges, u32 mask, u32 normal, u32 sphere, u32 transform,
                          u32 depth, u32 best) {
  const u32 list = ReadStackArgument(g, 8);
  AxisFrame f(g, depth, best);
  TriangleAxes t(g, f, triangle, edges, mask, normal);
  const auto sphere_on_axis = [&] { return Project(g, Kind::kSphere, sphere, transform, f.axis(), f.ends()); };
  const Interval face = t.OnNormal();
  if (!f.Overlaps(sphere_on_axis(), face, list)) return 0;
  const u32 centre = transform + 48;
  for (u32 i = 0; i < 3; ++i) {
    math::Store(g, f.axis(), math::Sub(g, math::Load(g, t.vertex(i)), math::Load(g, centre)));
    if (!f.NormalizeOrSkip(f.axis())) continue;
    if (!f.Overlaps(sphere_on_axis(), t.OnAxis(), list, t.VertexOwnsAxis(i), f.negated())) return 0;
  }
  for (u32 i = 0; i < 3; ++i) {
    t.StoreEdge(i);
    if (!t.EdgePerpendicular(i, centre)) continue;
    if (!f.Overlaps(sphere_on_axis(), t.OnAxis(), list, t.EdgeOwnsAxis(i), f.negated())) return 0;
  }
  return 1;
}
GUEST_FUNCTION(0x820C5AB8, CollideTriangleSphere);

u32 CollideTriangleCapsule(Guest& g, u32 triangle, u32 edges, u32 mask, u32 normal, u32 capsule, u32 transform,
                           u32 segment, u32 depth) {
  const u32 best = ReadStackArgument(g, 8), list = ReadStackArgument(g, 9);
  AxisFrame f(g, depth, best);
  TriangleAxes t(g, f, triangle, edges, mask, normal);
  const auto capsule_on_axis = [&] { return Project(g, Kind::kCapsule, capsule, transform, f.axis(), f.ends()); };
  const Interval face = t.OnNormal();
  if (!f.Overlaps(capsule_on_axis(), face, list)) return 0;

  // The segment's length, which the nearest-point routine takes with it.
  const u32 e0 = segment, e1 = segment + 16, nearest = f.work(0), along = f.work(1);
  math::Store(g, along, math::Sub(g, math::Load(g, e1), math::Load(g, e0)));
  const float length = Normalize(g, along);
  for (u32 i = 0; i < 3; ++i) {
    g.Call(guest::math::routine::ClosestPointOnSegment, e0, e1, t.vertex(i), nearest, length);
    math::Store(g, f.axis(), math::Sub(g, math::Load(g, t.vertex(i)), math::Load(g, nearest)));
    if (!f.NormalizeOrSkip(f.axis())) continue;
    if (!f.Overlaps(capsule_on_axis(), t.OnAxis(), list, t.VertexOwnsAxis(i), f.negated())) return 0;
  }
  for (u32 i = 0; i < 3; ++i) {
    t.StoreEdge(i);
    for (const u32 end : {e0, e1}) {
      if (!t.EdgePerpendicular(i, end)) continue;
      if (!f.Overlaps(capsule_on_axis(), t.OnAxis(), list, t.EdgeOwnsAxis(i), f.negated())) return 0;
    }
  }
  const math::CrossProduct cross(g);
  for (u32 i = 0; i < 3; ++i) {
    math::Store(g, f.axis(), cross(math::Load(g, t.edge(i)), math::Load(g, transform + 32)));
    if (!f.NormalizeOrSkip(f.axis())) continue;
    if (!f.Overlaps(capsule_on_axis(), t.OnAxis(), list)) return 0;
  }
  return 1;
}
GUEST_FUNCTION(0x820C3B58, CollideTriangleCapsule);

}  // namespace corvale::guest::world::collision
