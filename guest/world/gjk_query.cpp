// The convex-pair overlap and distance query over the Minkowski difference
// A - B: the outer iteration, the distance-mode progress test and the
// reduction of a segment, triangle or tetrahedron simplex towards the origin.
//
// A simplex is an array of four 16-byte points, oldest first; the newest
// point is A, the older ones B, C, D in that order backwards.
#include <cstring>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {

namespace {

namespace ct = ::corvale::guest::core::title;

constexpr u32 kPoint = 16;
constexpr s32 kUpdateBound = 100;

float Zero(Guest& g) { return math::Constant(g, ct::kFloatZero); }
bool Positive(Guest& g, float value) { return value > Zero(g); }

Vec128 Negated(Guest& g, Vec128 v) { return math::Xor(v, math::Load(g, ct::kSignMask)); }

float Dot(Guest& g, Vec128 a, Vec128 b) {
  const float d = math::Dot3(g, a, b);
  math::Scalar(g);
  return d;
}

// clamp(t, K0, L): K0 when t <= K0, L when t >= L, else t.
float Clamp(Guest& g, float t, float length) {
  const float zero = Zero(g);
  if (t <= zero) return zero;
  if (t >= length) return length;
  return t;
}

// The query's cross product R1(a) R2(b) - R2(a) R1(b), on its own two lane
// rotations (the library's form, other controls).
class GjkCross {
 public:
  explicit GjkCross(Guest& g)
      : g_(g), r1_(math::Load(g, ::corvale::guest::world::title::kGjkRotateFirst)), r2_(math::Load(g, ::corvale::guest::world::title::kGjkRotateSecond)) {}
  Vec128 operator()(Vec128 x, Vec128 y) const {
    const Vec128 left = math::Mul(g_, VectorPermute(x, x, r1_), VectorPermute(y, y, r2_));
    const Vec128 right = math::Mul(g_, VectorPermute(x, x, r2_), VectorPermute(y, y, r1_));
    return math::Sub(g_, left, right);
  }

 private:
  Guest& g_;
  Vec128 r1_, r2_;
};
GjkCross Cross(Guest& g) { return GjkCross(g); }

// e x (v x e): the part of v perpendicular to e.
Vec128 Perpendicular(const GjkCross& cross, Vec128 e, Vec128 v) { return cross(e, cross(v, e)); }

void CopyPoint(Guest& g, u32 to, u32 from) { std::memmove(g.Host(to), g.Host(from), kPoint); }

// The unit vector along `edge` into the 16-byte scratch `unit` and the edge's
// length (zero for a zero edge, which stays zero). The normalisation goes
// through its declaration, which leaves the float mode as it finds it until
// the length comes back.
float UnitAlong(Guest& g, Vec128 edge, u32 unit) {
  math::Store(g, unit, edge);
  return g.Call(guest::math::routine::Vec3Normalize, unit);
}

// The point of segment P -> Q nearest to the origin (P + t Ê, t clamped).
Vec128 SegmentPointNearestOrigin(Guest& g, u32 scratch, Vec128 p, Vec128 q) {
  const float length = UnitAlong(g, math::Sub(g, q, p), scratch);
  const Vec128 unit = math::Load(g, scratch);
  // -p · unit is how far along the segment the origin's foot lies: p = (-3, 4, 0) and q = (5, 4,
  // 0) give length 8 and t = 3, so the point is (0, 4, 0).
  const float t = Clamp(g, Dot(g, Negated(g, p), unit), length);
  const Vec128 point = math::MulAdd(g, math::Splat(t), unit, p);
  math::Scalar(g);
  return point;
}

}  // namespace

// ---- Simplex cases -------------------------------------------------------------

void GjkSegmentCase(Guest& g, u32 simplex, u32 count, u32 direction) {
  const GjkCross cross = Cross(g);
  const Vec128 a = math::Load(g, simplex + kPoint), b = math::Load(g, simplex);
  const Vec128 ao = Negated(g, a), ab = math::Sub(g, b, a);
  // When the origin lies on B's side of A, both points stay and the search turns square to AB: A =
  // (1, 1, 0) and B = (-3, 1, 0) give ab · ao = 4 and direction (0, -16, 0), which is not
  // normalised. Otherwise A alone is kept. The region beyond B is not tested.
  if (Positive(g, Dot(g, ab, ao))) {
    math::Store(g, direction, Perpendicular(cross, ab, ao));
  } else {
    math::Store(g, simplex, a);
    g.Write<s32>(count, 1);
    math::Store(g, direction, ao);
  }
  math::Scalar(g);
}
GUEST_FUNCTION(0x820C42D8, GjkSegmentCase);

// Tries the outside of edge AC, then of AB, then the two sides of the plane, and rewrites simplex,
// count and direction in place. Edge BC is not tested. When the face is kept the count stays 3.
void GjkTriangleCase(Guest& g, u32 simplex, u32 count, u32 direction) {
  const GjkCross cross = Cross(g);
  // The three points are loaded before any store, since the branches overwrite the array they came
  // from.
  const Vec128 c = math::Load(g, simplex), b = math::Load(g, simplex + kPoint), a = math::Load(g, simplex + 2 * kPoint);
  const Vec128 ao = Negated(g, a), ab = math::Sub(g, b, a), ac = math::Sub(g, c, a);
  // This order makes ac x n point away from B and n x ab away from C; swapping the operands would
  // turn both edge tests inward.
  const Vec128 n = cross(ac, ab);
  const auto ab_step = [&] {
    if (Positive(g, Dot(g, ab, ao))) {
      math::Store(g, simplex, b);
      math::Store(g, simplex + kPoint, a);
      g.Write<s32>(count, 2);
      math::Store(g, direction, Perpendicular(cross, ab, ao));
    } else {
      math::Store(g, simplex, a);
      g.Write<s32>(count, 1);
      math::Store(g, direction, ao);
    }
  };
  if (Positive(g, Dot(g, cross(ac, n), ao))) {
    if (Positive(g, Dot(g, ac, ao))) {
      math::Store(g, simplex + kPoint, a);
      g.Write<s32>(count, 2);
      math::Store(g, direction, Perpendicular(cross, ac, ao));
    } else {
      ab_step();
    }
  } else if (Positive(g, Dot(g, cross(n, ab), ao))) {
    ab_step();
  } else if (Positive(g, Dot(g, n, ao))) {
    math::Store(g, direction, n);
  } else {
    // With the origin on the other side, B and C trade places, so ac x ab of the stored triangle
    // again equals the direction searched. GjkTetrahedronCase depends on this winding for its
    // outward face normals.
    math::Store(g, simplex, b);
    math::Store(g, simplex + kPoint, c);
    math::Store(g, direction, Negated(g, n));
  }
  math::Scalar(g);
}
GUEST_FUNCTION(0x820C4380, GjkTriangleCase);

// The candidate record of the tetrahedron case: best squared distance, up to
// three points, their count and the search direction for them.
struct GjkCandidate {
  be<float> best;
  u8 pad4[12];
  u8 simplex[3 * kPoint];
  be<s32> count;
  u8 pad68[12];
  u8 direction[kPoint];
};
GUEST_SIZE(GjkCandidate, 96);
GUEST_OFFSET(GjkCandidate, simplex, 16);
GUEST_OFFSET(GjkCandidate, count, 64);
GUEST_OFFSET(GjkCandidate, direction, 80);

// Measures the segment from A to one older point against the origin and takes over the candidate
// when it is nearer. Results go through addresses into one GjkCandidate, so successive edges and
// faces compete for the same record.
void GjkEdgeCandidate(Guest& g, u32 edge, u32 base_point, u32 far_point, u32 to_origin, u32 best, u32 simplex, u32 count,
                      u32 direction) {
  GuestFrame frame(g, kPoint);
  const u32 unit_at = frame.Locals();
  const float length = UnitAlong(g, math::Load(g, edge), unit_at);
  const Vec128 unit = math::Load(g, unit_at), po = math::Load(g, to_origin);
  const float t = Clamp(g, Dot(g, po, unit), length);
  const Vec128 p = math::MulAdd(g, math::Splat(t), unit, math::Load(g, base_point));
  const float distance = Dot(g, p, p);
  // Strict, so a tie keeps the earlier candidate: an edge whose nearest point is A itself (t = 0)
  // only equals the starting distance and leaves the single point in place.
  if (distance < g.Read<float>(best)) {
    g.Write<float>(best, distance);
    CopyPoint(g, simplex, far_point);
    CopyPoint(g, simplex + kPoint, base_point);
    g.Write<s32>(count, 2);
    math::Store(g, direction, Perpendicular(Cross(g), unit, po));
  }
  math::Scalar(g);
}
GUEST_FUNCTION(0x820C45A8, GjkEdgeCandidate);

// Arguments 9 (candidate count) and 10 (candidate direction) come on the stack.
u32 GjkFaceCandidate(Guest& g, u32 edge0, u32 edge1, u32 point_a, u32 point0, u32 point1, u32 to_origin, u32 best,
                     u32 simplex) {
  const u32 count = ReadStackArgument(g, 8), direction = ReadStackArgument(g, 9);
  GuestFrame frame(g, kPoint);
  const u32 scratch = frame.Locals();
  const Vec128 e0 = math::Load(g, edge0), e1 = math::Load(g, edge1), ao = math::Load(g, to_origin);
  const Vec128 n = Cross(g)(e0, e1);
  // The result tells whether the origin lies outside this face, not whether the candidate
  // improved: 1 comes back at the end even when a nearer candidate is kept.
  if (!Positive(g, Dot(g, n, ao))) return 0;
  const float d00 = Dot(g, e0, e0), d11 = Dot(g, e1, e1), d01 = Dot(g, e0, e1);
  const float denominator = d00 * d11 - d01 * d01;
  const float zero = Zero(g);
  // A degenerate face is one the origin is not outside of.
  if (denominator == zero) return 0;
  const float e0o = Dot(g, e0, ao), e1o = Dot(g, e1, ao);
  const float one = math::Constant(g, ct::kFloatOne), r = one / denominator;
  // Weights of the origin's projection onto the face: u for A, v for point0, w for point1. With e0
  // = (2, 0, 0), e1 = (0, 2, 0) and ao = (1, 0.5, 1) the denominator is 16, v = 0.5, w = 0.25 and
  // u = 0.25.
  const float v = r * (d11 * e0o - d01 * e1o), w = r * (d00 * e1o - d01 * e0o), u = one - w - v;

  const Vec128 a = math::Load(g, point_a), x0 = math::Load(g, point0), x1 = math::Load(g, point1);
  Vec128 p;
  // The signs of the weights choose the feature. None negative takes the point inside the face; u
  // = 0.6, v = 0.7, w = -0.3 takes the segment from A to point0; u = -0.2, v = 1.5, w = -0.3 takes
  // point0 alone.
  if (u >= zero && v >= zero && w >= zero) {
    p = math::MulAdd(g, math::Splat(w), x1, math::MulAdd(g, math::Splat(v), x0, math::Mul(g, math::Splat(u), a)));
  } else if (u >= zero && v >= zero) {
    p = SegmentPointNearestOrigin(g, scratch, a, x0);
  } else if (v > zero && w >= zero) {
    p = SegmentPointNearestOrigin(g, scratch, x0, x1);
  } else if (v > zero) {
    p = u >= zero ? a : x0;
  } else if (w < zero) {
    p = u >= zero ? a : (v < zero ? x1 : x0);
  } else if (u < zero) {
    p = v < zero ? x1 : x0;
  } else {
    p = SegmentPointNearestOrigin(g, scratch, x1, a);
  }
  const float distance = Dot(g, p, p);
  if (distance < g.Read<float>(best)) {
    g.Write<float>(best, distance);
    // The whole triangle is stored even when the nearest point was on an edge; if it stays the
    // best, GjkTetrahedronCase passes it to GjkTriangleCase for reduction. The order point0,
    // point1, A makes that routine's ac x ab equal this n.
    math::Store(g, simplex, x0);
    math::Store(g, simplex + kPoint, x1);
    math::Store(g, simplex + 2 * kPoint, a);
    g.Write<s32>(count, 3);
    math::Store(g, direction, n);
  }
  math::Scalar(g);
  return 1;
}
GUEST_FUNCTION(0x820C46D8, GjkFaceCandidate);

// Returns 1, leaving the simplex untouched, when the origin is outside none of the three faces
// that meet in A. Otherwise the nearest of A, its three edges and its three faces replaces the
// simplex. The face BCD is not tested, as A was searched for from that face towards the origin.
u32 GjkTetrahedronCase(Guest& g, u32 simplex, u32 count, u32 direction) {
  constexpr u32 kEdges = 0, kAo = kEdges + 3 * kPoint, kCandidate = kAo + kPoint, kLocals = kCandidate + sizeof(GjkCandidate);
  GuestFrame frame(g, kLocals);
  const u32 at = frame.Locals(), candidate = at + kCandidate;
  const u32 d = simplex, c = simplex + kPoint, b = simplex + 2 * kPoint, a = simplex + 3 * kPoint;
  const Vec128 va = math::Load(g, a);
  const u32 ab = at + kEdges, ac = ab + kPoint, ad = ac + kPoint, ao = at + kAo;
  math::Store(g, ab, math::Sub(g, math::Load(g, b), va));
  math::Store(g, ac, math::Sub(g, math::Load(g, c), va));
  math::Store(g, ad, math::Sub(g, math::Load(g, d), va));
  math::Store(g, ao, Negated(g, va));
  const float length2 = Dot(g, va, va);

  auto& record = g.At(Ptr<GjkCandidate>(candidate));
  // A alone is the starting candidate, so point, count and direction are valid even if no edge or
  // face comes nearer.
  record.best = length2;
  CopyPoint(g, candidate + offsetof(GjkCandidate, simplex), a);
  record.count = 1;
  CopyPoint(g, candidate + offsetof(GjkCandidate, direction), ao);
  const u32 best = candidate + offsetof(GjkCandidate, best), points = candidate + offsetof(GjkCandidate, simplex),
            kept = candidate + offsetof(GjkCandidate, count), heading = candidate + offsetof(GjkCandidate, direction);

  const u32 edges[3][2] = {{ab, b}, {ac, c}, {ad, d}};
  for (const auto& edge : edges) g.Call(guest::world::routine::GjkEdgeCandidate, edge[0], a, edge[1], ao, best, points, kept, heading);

  // Rows are edge0, edge1, point0, point1. Their order makes edge0 x edge1 point out of the solid,
  // given the winding GjkTriangleCase left; reversing a pair would reverse that face's outside
  // test.
  const u32 faces[3][4] = {{ad, ac, d, c}, {ab, ad, b, d}, {ac, ab, c, b}};
  bool inside = true;
  WriteStackArgument<u32>(g, frame, 8, kept);
  WriteStackArgument<u32>(g, frame, 9, heading);
  for (const auto& face : faces) {
    // The loop goes on after an outside face, since a later one may be nearer.
    if (g.Call(guest::world::routine::GjkFaceCandidate, face[0], face[1], a, face[2], face[3], ao, best, points) != 0) inside = false;
  }
  math::Scalar(g);
  if (inside) return 1;

  const s32 n = record.count;
  CopyPoint(g, direction, heading);
  g.Write<s32>(count, n);
  std::memmove(g.Host(simplex), g.Host(points), kPoint * u32(n));
  // The origin may still be nearest to an edge or corner of the kept triangle, so it is reduced
  // again and its direction rewritten.
  if (n == 3) g.Call(guest::world::routine::GjkTriangleCase, simplex, count, direction);
  return 0;
}
GUEST_FUNCTION(0x820C49D0, GjkTetrahedronCase);

// Only four points can report the origin as enclosed; two or three are narrowed, given a new
// direction and answer 0.
u32 GjkUpdateSimplex(Guest& g, u32 simplex, u32 count, u32 direction) {
  switch (g.Read<s32>(count)) {
    case 2:
      g.Call(guest::world::routine::GjkSegmentCase, simplex, count, direction);
      return 0;
    case 3:
      g.Call(guest::world::routine::GjkTriangleCase, simplex, count, direction);
      return 0;
    case 4:
      return g.Call(guest::world::routine::GjkTetrahedronCase, simplex, count, direction);
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x820C4C20, GjkUpdateSimplex);

// ---- Distance-mode progress -------------------------------------------------------

// `nearest` may be 0: then the nearest point is only compared, never written.
u32 GjkDistanceProgress(Guest& g, u32 previous, s32 old_count, u32 simplex, u32 nearest) {
  // Old counts outside 1..3 have no nearest feature: stop, writing nothing.
  if (old_count < 1 || old_count > 3) return 1;
  constexpr u32 kTriangle = 0, kOnTriangle = kTriangle + 3 * kPoint, kNearest = kOnTriangle + kPoint,
                kScratch = kNearest + kPoint, kFlag = kScratch + kPoint, kLocals = kFlag + kPoint;
  GuestFrame frame(g, kLocals);
  const u32 at = frame.Locals();
  const float tolerance = math::Constant(g, ::corvale::guest::world::title::kGjkTolerance);
  // The new support point sits just past the old ones, so the array must already hold old_count +
  // 1 points. The branches below ask two things of the old feature: its nearest point to w, for
  // convergence, and its nearest point to the origin, for the distance.
  const Vec128 w = math::Load(g, simplex + kPoint * u32(old_count));
  bool converged = false;
  Vec128 c;
  const auto near = [&](Vec128 p) { const Vec128 e = math::Sub(g, p, w); return Dot(g, e, e) < tolerance; };
  if (old_count == 1) {
    c = math::Load(g, simplex);
    converged = near(c);
  } else if (old_count == 2) {
    const Vec128 s1 = math::Load(g, simplex + kPoint);
    const float length = UnitAlong(g, math::Sub(g, math::Load(g, simplex), s1), at + kScratch);
    const Vec128 unit = math::Load(g, at + kScratch);
    const float t = Clamp(g, Dot(g, unit, math::Sub(g, w, s1)), length);
    converged = near(math::MulAdd(g, math::Splat(t), unit, s1));
    const float t_origin = Clamp(g, Dot(g, unit, Negated(g, s1)), length);
    c = math::MulAdd(g, math::Splat(t_origin), unit, s1);
  } else {
    std::memmove(g.Host(at + kTriangle), g.Host(simplex), 3 * kPoint);
    // A degenerate triangle leaves the routine's output unwritten: the newest
    // old point stands for the triangle then.
    const Vec128 fallback = math::Load(g, simplex + 2 * kPoint);
    math::Store(g, at + kOnTriangle, fallback);
    math::Store(g, at + kScratch, w);
    g.Call(guest::math::routine::ClosestPointOnTriangle, at + kTriangle, at + kScratch, at + kScratch, at + kOnTriangle, at + kFlag);
    converged = near(math::Load(g, at + kOnTriangle));
    math::Store(g, at + kNearest, fallback);
    // Xor of w with itself clears the lanes, so this second call asks for the point nearest to the
    // origin.
    math::Store(g, at + kScratch, math::Xor(w, w));
    g.Call(guest::math::routine::ClosestPointOnTriangle, at + kTriangle, at + kScratch, at + kScratch, at + kNearest, at + kFlag);
    c = math::Load(g, at + kNearest);
  }
  const float distance = Dot(g, c, c);
  // A growing distance stops the query and leaves the earlier distance and nearest point in place;
  // an equal one goes on. A converged pass still records its own values before stopping.
  if (g.Read<float>(previous) < distance) return 1;
  g.Write<float>(previous, distance);
  if (nearest != 0) math::Store(g, nearest, c);
  math::Scalar(g);
  return converged ? 1 : 0;
}
GUEST_FUNCTION(0x820C4C70, GjkDistanceProgress);

// ---- The query ---------------------------------------------------------------------

// Arguments 9 (vector output or 0), 10 (count output) and 11 (pass-count
// output or 0) come on the stack. In distance mode the nearest point goes to
// argument 9 only when there is one.
u32 GjkIntersect(Guest& g, u32 a, u32 b, u32 state_a, u32 state_b, u32 first_direction, u32 distance_mode, s32 limit,
                 u32 simplex_out) {
  const u32 vector_out = ReadStackArgument(g, 8), count_out = ReadStackArgument(g, 9), passes_out = ReadStackArgument(g, 10);
  const bool distance = (distance_mode & 0xFF) != 0;
  constexpr u32 kSimplex = 0, kDirection = kSimplex + 4 * kPoint, kCount = kDirection + kPoint, kPrevious = kCount + 4,
                kLocals = kPrevious + 12;
  GuestFrame frame(g, kLocals);
  const u32 at = frame.Locals(), simplex = at + kSimplex, direction = at + kDirection, count_at = at + kCount,
            previous = at + kPrevious;
  g.Call(guest::render::routine::MinkowskiSupport, first_direction, a, b, state_a, state_b, simplex);
  g.Write<s32>(count_at, 1);
  math::Store(g, direction, Negated(g, math::Load(g, simplex)));
  // Has to be no less than the first distance, or the first progress test would end the query.
  g.Write<float>(previous, math::Constant(g, guest::core::title::kBoxEmptyMin));
  if (vector_out != 0) std::memset(g.Host(vector_out), 0, kPoint);

  u32 verdict = 0;
  for (s32 k = 0;;) {
    if (passes_out != 0) g.Write<s32>(passes_out, k + 1);
    const s32 count = g.Read<s32>(count_at);
    // The count is at most 3 here, because a four-point update that does not end the query leaves
    // one to three points, so the array of four is not overrun. A break before the count is raised
    // leaves the new point out of the simplex.
    const u32 w = simplex + kPoint * u32(count);
    g.Call(guest::render::routine::MinkowskiSupport, direction, a, b, state_a, state_b, w);
    if (distance) {
      if (g.Call(guest::world::routine::GjkDistanceProgress, previous, count, simplex, vector_out) != 0) break;
    } else if (Dot(g, math::Load(g, w), math::Load(g, direction)) < Zero(g)) {
      // The furthest point along the direction still falls short of the origin, so the direction
      // separates the shapes and is handed back as it stands. A dot product of exactly zero goes
      // on.
      if (vector_out != 0) CopyPoint(g, vector_out, direction);
      break;
    }
    g.Write<s32>(count_at, count + 1);
    // Checked after the new point is counted: limit 0 makes one pass and leaves two points, with
    // verdict 0. A negative limit never matches, so only kUpdateBound then caps the passes, at
    // 100.
    if (k == limit) break;
    if (g.Call(guest::world::routine::GjkUpdateSimplex, simplex, count_at, direction) != 0) {
      verdict = 1;
      break;
    }
    if (++k >= kUpdateBound) break;
  }
  if (simplex_out != 0) {
    // simplex_out needs room for four points, and count_out has to be a valid address with it, as
    // it is written without a test for 0.
    const s32 count = g.Read<s32>(count_at);
    std::memmove(g.Host(simplex_out), g.Host(simplex), kPoint * u32(count));
    g.Write<s32>(count_out, count);
  }
  math::Scalar(g);
  return verdict;
}
GUEST_FUNCTION(0x820C4EF8, GjkIntersect);

}  // namespace corvale::guest::world::collision
