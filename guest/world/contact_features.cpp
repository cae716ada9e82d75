// Contact features turned into contacts: the pair dispatch over the kinds of
// two features, the point, segment and disc pair routines, the clipping of an
// incident feature against a reference polygon and the disc chord interval.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {

namespace {

namespace fc = feature_contact;
namespace ct = guest::core::title;

// The pair table is a square of 5 by 5 words, so kinds 0 to 4 are valid, and this value must match
// the table's row length.
constexpr u32 kKinds = 5;
// Bounds both the result buffer of CollideShapePair and the working lists of
// ClipFeatureAgainstPolygon, so no pair routine may write more results than this.
constexpr u32 kResultCapacity = contact_list::kCapacity;  // pair results per call
using shape_record::kPointKind;
using shape_record::kSegmentKind;
// The parallel threshold of two segment directions.
constexpr u32 kParallelLimit = ct::kCubeNear;

float Zero(Guest& g) { return math::Constant(g, ct::kFloatZero); }

u32 Index(Guest& g, u32 feature, u32 k) { return g.Read<u32>(feature + offsetof(ShapeRecord, outline) + 4 * k); }
// The vertex a feature's k-th index names (indices name one of its 64 vertices).
u32 VertexAt(Guest& g, u32 feature, u32 k) {
  // Masking keeps a stray index inside the vertex array; the mask works only while kMaxEntries is
  // a power of two.
  return feature + offsetof(ShapeRecord, vertices) + 16 * (Index(g, feature, k) & (shape_record::kMaxEntries - 1));
}
u32 Kind(Guest& g, u32 feature) { return g.Read<u32>(feature + offsetof(ShapeRecord, kind)); }
u32 FeatureId(Guest& g, u32 feature) { return g.Read<u32>(feature + offsetof(ShapeRecord, feature_id)); }
u32 EdgeMask(Guest& g, u32 feature) { return g.Read<u32>(feature + offsetof(ShapeRecord, edge_mask)); }

// The kind sits from bit 12 up, the first index in bits 6 to 11 and the second in bits 0 to 5:
// Code(1, 2, 3) is 0x1083. The indices are cut to six bits but the kind is not.
u16 Code(u32 kind, u32 first, u32 second) { return static_cast<u16>(((kind << 6 | (first & 63)) << 6) | (second & 63)); }

// The code of a planar feature (triangle, polygon, disc): its kind and id.
u16 FaceCode(Guest& g, u32 feature) { return Code(Kind(g, feature), FeatureId(g, feature), 0); }

// CollideShapePair copies all eight bytes from kKeyA onward into the contact, so the tag word has
// to be set along with the two codes.
void WriteCodes(Guest& g, u32 result, u16 a, u16 b) {
  g.Write<u16>(result + fc::kKeyA, a);
  g.Write<u16>(result + fc::kKeyB, b);
  g.Write<u32>(result + fc::kZero, 0);  // the four tag bytes
}

// p + (dot3(n, on) - dot3(n, p)) * n: p moved along n onto the plane through `on`.
Vec128 OntoPlane(Guest& g, Vec128 p, Vec128 n, Vec128 on) {
  // The signed distance from p to the plane, correct only for a unit n. With n = (0, 0, 1), a
  // plane at z = 2 and p at z = 5, t is -3 and p lands at z = 2.
  const float t = math::Dot3(g, n, on) - math::Dot3(g, n, p);
  return math::MulAdd(g, math::Splat(t), n, p);
}

// Vec3Normalize of a vector through a guest scratch word: the unit vector and
// the length it returns.
struct Normalised {
  Vec128 unit;
  float length;
};
// The vector is normalised in place, so the 16 bytes at scratch are overwritten and must hold
// nothing the caller still needs.
Normalised NormaliseAt(Guest& g, u32 scratch, Vec128 v) {
  math::Store(g, scratch, v);
  const float length = math::Normalize(g, scratch);
  return {math::Load(g, scratch), length};
}

// The segment's point closest to `point_at` (the library's kernel, given the
// segment's length).
void ClosestOnSegment(Guest& g, u32 a, u32 b, u32 point_at, u32 out, u32 scratch) {
  const float length = NormaliseAt(g, scratch, math::Sub(g, math::Load(g, b), math::Load(g, a))).length;
  g.Call(guest::math::routine::ClosestPointOnSegment, a, b, point_at, out, length);
  math::Scalar(g);
}

}  // namespace

// ---- Dispatch ----------------------------------------------------------------

void CollideShapePair(Guest& g, u32 a, u32 b, u32 list, u32 normal, u32, u32 flag, u32 matrix, float depth) {
  const u32 kind_a = Kind(g, a), kind_b = Kind(g, b);
  // Both kinds are checked before the table is indexed, since a larger one would read a word of
  // another row or past the table.
  if (kind_a >= kKinds || kind_b >= kKinds) {
    GUEST_LOG_ONCE(kWarning, "corvale: a contact feature of kind {} and one of kind {} make no contact", kind_a, kind_b);
    return;
  }
  const u32 table = guest::effects::title::kPairTestTable;
  u32 first = a, second = b;
  // The table is row-major: kinds 1 and 3 use word 1 * 5 + 3 = 8. If that is empty, the mirrored
  // word 3 * 5 + 1 = 16 is tried.
  u32 routine = g.Read<u32>(table + 4 * (kind_a * kKinds + kind_b));
  if (routine == 0) {
    routine = g.Read<u32>(table + 4 * (kind_b * kKinds + kind_a));
    // A pair routine expects its kinds in one order, for example the segment before the triangle,
    // so the features change places together with the table entry.
    std::swap(first, second);
  }
  if (routine == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: no pair routine for features of kinds {} and {}; no contact", kind_a, kind_b);
    return;
  }

  // One frame holds the result buffer and, behind it, a single contact record that is refilled for
  // each append.
  GuestFrame frame(g, fc::kSize * kResultCapacity + sizeof(ListedContact));
  const u32 results = frame.Locals(), contact = results + fc::kSize * kResultCapacity;
  // The count is signed, and zero or less means no contact. The pair routines below take only the
  // three addresses and make no use of depth.
  const s32 found = g.CallAt<s32>(routine, first, second, results, depth);
  math::Scalar(g);
  // The buffer holds 32 results: a larger count is taken as 32.
  const u32 n = found <= 0 ? 0 : std::min(u32(found), kResultCapacity);

  // Only the low byte of the flag counts: 0x100 means no transform. The matrix is not read unless
  // the flag is set.
  const bool transform = (flag & 0xFF) != 0;
  Vec128 x{}, y{}, z{}, position{};
  if (transform) {
    x = math::Load(g, matrix), y = math::Load(g, matrix + 16), z = math::Load(g, matrix + 32);
    position = math::Load(g, matrix + 48);
  }
  const auto turn = [&](Vec128 v) {
    const Vec128 sx = math::Splat(math::Element(g, v, 0)), sy = math::Splat(math::Element(g, v, 1)),
                 sz = math::Splat(math::Element(g, v, 2));
    // Computes v.x * x + v.y * y + v.z * z without the translation, so it suits directions as well
    // as points; points get position added afterwards.
    return math::MulAdd(g, sz, z, math::MulAdd(g, sy, y, math::Mul(g, sx, x)));
  };
  // All contacts of the pair share the caller's normal and depth; the pair routines supply only
  // points and codes.
  const Vec128 n_out = transform ? turn(math::Load(g, normal)) : math::Load(g, normal);
  for (u32 i = 0; i < n; ++i) {
    const u32 result = results + fc::kSize * i;
    Vec128 pa = math::Load(g, result + fc::kFirst), pb = math::Load(g, result + fc::kSecond);
    if (transform) {
      pa = math::Add(g, turn(pa), position);
      pb = math::Add(g, turn(pb), position);
    }
    math::Store(g, contact, n_out);
    math::Store(g, contact + 16, pa);
    math::Store(g, contact + 32, pb);
    g.Write<float>(contact + 48, depth);
    std::memmove(g.Host(contact + 52), g.Host(result + fc::kKeyA), 8);  // the codes and the tag bytes
    g.Call(guest::render::routine::ContactListAppend, list, contact);
  }
  math::Scalar(g);
}
GUEST_FUNCTION(0x820C0FE8, CollideShapePair);

// ---- Point pairs -----------------------------------------------------------------

namespace {

// The feature's own point comes first and its projection second. The projection is not tested
// against the outline of the planar feature, and one result is written at any distance.
u32 PointOntoPlane(Guest& g, u32 point, u32 planar, u32 out, Vec128 n, Vec128 on) {
  const Vec128 p = math::Load(g, VertexAt(g, point, 0));
  math::Store(g, out + fc::kFirst, p);
  math::Store(g, out + fc::kSecond, OntoPlane(g, p, n, on));
  WriteCodes(g, out, Code(kPointKind, Index(g, point, 0), 0), FaceCode(g, planar));
  math::Scalar(g);
  return 1;
}

}  // namespace

u32 PairPointPlane(Guest& g, u32 point, u32 planar, u32 out) {
  GuestFrame frame(g, 16);
  const u32 normal = frame.Locals();
  // The first three vertices alone fix the plane, also for a polygon with more of them, and vertex
  // 0 serves as the point on it.
  g.Call(guest::math::routine::TriangleNormal, normal, VertexAt(g, planar, 0), VertexAt(g, planar, 1),
         VertexAt(g, planar, 2));
  return PointOntoPlane(g, point, planar, out, math::Load(g, normal), math::Load(g, VertexAt(g, planar, 0)));
}
GUEST_FUNCTION(0x820C11E0, PairPointPlane);

u32 PairPointDisc(Guest& g, u32 point, u32 disc, u32 out) {
  // A disc record carries its own plane as axis and centre, so no normal is built from vertices.
  // OntoPlane relies on the axis having unit length.
  return PointOntoPlane(g, point, disc, out, math::Load(g, disc + offsetof(ShapeRecord, disc_axis)),
                        math::Load(g, disc + offsetof(ShapeRecord, disc_centre)));
}
GUEST_FUNCTION(0x820C12E8, PairPointDisc);

// ---- Two segments ------------------------------------------------------------------

u32 PairSegmentSegment(Guest& g, u32 a, u32 b, u32 out) {
  // A segment with an empty edge mask takes no part in contacts, and ClipSegment applies the same
  // rule.
  if (EdgeMask(g, b) == 0 || EdgeMask(g, a) == 0) return 0;
  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  const math::CrossProduct cross(g);
  const u32 a0_at = VertexAt(g, a, 0), b0_at = VertexAt(g, b, 0), b1_at = VertexAt(g, b, 1);
  const Vec128 a0 = math::Load(g, a0_at), a1 = math::Load(g, VertexAt(g, a, 1));
  const Vec128 b0 = math::Load(g, b0_at), b1 = math::Load(g, b1_at);
  const Vec128 da = math::Sub(g, a1, a0), db = math::Sub(g, b1, b0);
  // w is perpendicular to db and lies in the plane spanned by da and db. The plane through b0 with
  // normal w contains line B and the common perpendicular, so line A meets it at its point closest
  // to line B.
  const Vec128 w = cross(cross(da, db), db);
  // Equals minus the squared length of the cross product of da and db, so it is never positive
  // apart from rounding and goes to zero as the directions become parallel. It grows with the
  // lengths, which are not normalised.
  const float den = math::Dot3(g, da, w);
  const float zero = Zero(g), one = math::Constant(g, ct::kFloatOne);
  const u16 code_a = Code(kSegmentKind, Index(g, a, 0), Index(g, a, 1));
  const u16 code_b = Code(kSegmentKind, Index(g, b, 0), Index(g, b, 1));
  const auto emit = [&](u32 k, Vec128 on_a) {
    const u32 result = out + fc::kSize * k;
    math::Store(g, result + fc::kFirst, on_a);
    // The point on A must be stored before this call, because the routine reads it back from guest
    // memory to find its partner on B.
    ClosestOnSegment(g, b0_at, b1_at, result + fc::kFirst, result + fc::kSecond, scratch);
    WriteCodes(g, result, code_a, code_b);
  };

  if (std::fabs(den) > math::Constant(g, kParallelLimit)) {
    // With A from (0,0,0) to (2,0,0) and B from (1,-1,1) to (1,1,1), w is (-8,0,0) and den is -16,
    // so t = -8 / -16 = 0.5. The points are (1,0,0) and (1,0,1).
    float t = (math::Dot3(g, w, b0) - math::Dot3(g, w, a0)) / den;
    // Written as a negated comparison so that a NaN also becomes zero and yields the start of A.
    if (!(t > zero)) {
      t = zero;
    } else if (t >= one) {
      t = one;
    }
    emit(0, math::MulAdd(g, math::Splat(t), da, a0));
    math::Scalar(g);
    return 1;
  }

  // Parallel segments have no single closest pair, so both are measured as spans along A's
  // direction from a0, and two results describe the stretch they share or the gap between them.
  const Vec128 u = NormaliseAt(g, scratch, da).unit;
  float low_a = math::Dot3(g, math::Sub(g, a0, a0), u), high_a = math::Dot3(g, math::Sub(g, a1, a0), u);
  float low_b = math::Dot3(g, math::Sub(g, b0, a0), u), high_b = math::Dot3(g, math::Sub(g, b1, a0), u);
  if (low_a > high_a) std::swap(low_a, high_a);
  // B may run against A's direction, in which case its ends project in reverse order.
  if (low_b > high_b) std::swap(low_b, high_b);
  float s1 = 0, s2 = 0;
  if (low_b > high_a) {
    // Disjoint spans give the two ends of the gap: A at 0..2 and B at 3..5 give s1 = 2 and s2 = 3,
    // the latter on A's line beyond its end.
    s1 = high_a, s2 = low_b;
  } else if (low_a > high_b) {
    s1 = high_b, s2 = low_a;
  } else {
    // A NaN fails both comparisons above and would otherwise be treated as an overlap.
    if (std::isunordered(low_a, low_b) || std::isunordered(high_a, high_b)) return 0;
    // Overlapping spans give the shared stretch: A at 0..4 and B at 1..6 give 1 and 4.
    s1 = std::max(low_a, low_b), s2 = std::min(high_a, high_b);
  }
  emit(0, math::MulAdd(g, math::Splat(s1), u, a0));
  emit(1, math::MulAdd(g, math::Splat(s2), u, a0));
  math::Scalar(g);
  return 2;
}
GUEST_FUNCTION(0x820C13B8, PairSegmentSegment);

// ---- Two discs ----------------------------------------------------------------------

u32 PairDiscDisc(Guest& g, u32 a, u32 b, u32 out) {
  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  const math::CrossProduct cross(g);
  const auto vec = [&](u32 feature, auto field) { return math::Load(g, feature + field); };
  const Vec128 ca = vec(a, offsetof(ShapeRecord, disc_centre)), cb = vec(b, offsetof(ShapeRecord, disc_centre));
  const Vec128 na = vec(a, offsetof(ShapeRecord, disc_axis)), nb = vec(b, offsetof(ShapeRecord, disc_axis));
  const float ra = g.Read<float>(a + offsetof(ShapeRecord, disc_radius));
  const float rb = g.Read<float>(b + offsetof(ShapeRecord, disc_radius));
  const auto [d, distance] = NormaliseAt(g, scratch, math::Sub(g, cb, ca));

  Vec128 first[4] = {};
  // Unless b lies inside a, the points are projected onto b's plane; the containment case below
  // switches to a's plane.
  Vec128 plane_n = nb, plane_on = cb;
  u32 code_kind_a = Kind(g, a), code_kind_b = Kind(g, b);
  // Takes the four rim points at the ends of the disc's two in-plane axes. Their order matters,
  // since the position k goes into the contact codes.
  const auto rim = [&](Vec128 c, float r, u32 disc) {
    const Vec128 u1 = vec(disc, offsetof(ShapeRecord, disc_axis_a)), u2 = vec(disc, offsetof(ShapeRecord, disc_axis_b));
    const Vec128 s = math::Splat(r), ns = math::Splat(-r);
    first[0] = math::MulAdd(g, s, u2, c), first[1] = math::MulAdd(g, ns, u2, c);
    first[2] = math::MulAdd(g, s, u1, c), first[3] = math::MulAdd(g, ns, u1, c);
  };
  // Tests whether a lies wholly within b: radii 1 and 3 with centres 1 apart give 3 > 2, and the
  // smaller disc's rim supplies the points. The distance is the full one between the centres,
  // including any part along the axes.
  if (rb > ra + distance) {
    rim(ca, ra, a);
  } else if (ra > rb + distance) {
    rim(cb, rb, b);
    plane_n = na, plane_on = ca;
  } else if (distance > ra + rb) {
    return 0;
  } else if (std::fabs(ra - rb) <= distance) {
    const float ra2 = ra * ra;
    // The distance from a's centre to the common chord, (distance² + ra² - rb²) / (2 * distance).
    // Radii 3 and 4 with centres 5 apart give q = 18 / 10 = 1.8, and the half chord h below is
    // sqrt(9 - 3.24) = 2.4.
    const float q = math::Fma(distance, distance, math::Fnms(rb, rb, ra2)) /
                    (math::Constant(g, ct::kFloatTwo) * distance);
    const float h = std::sqrt(math::Fnms(q, q, ra2));
    // Coincident centres divide by zero and circles that do not cross have
    // no real crossing: such a pair makes no contact rather than non-finite
    // points for the solver.
    if (!std::isfinite(q) || !std::isfinite(h)) return 0;
    const Vec128 m = math::MulAdd(g, math::Splat(q), d, ca);
    const Vec128 w = cross(d, na);  // the in-plane direction across the line of centres
    // The first two points are the rim points facing the other centre, at 3 and 1 along d for
    // radii 3 and 4 at distance 5; the other two are the ends of the common chord.
    first[0] = math::MulAdd(g, math::Splat(ra), d, ca), first[1] = math::MulAdd(g, math::Splat(-rb), d, cb);
    first[2] = math::MulAdd(g, math::Splat(h), w, m), first[3] = math::MulAdd(g, math::Splat(-h), w, m);
    // Crossing discs use the segment kind, so their codes differ from those of the containment
    // cases, which keep the features' own kinds.
    code_kind_a = code_kind_b = kSegmentKind;
  } else {
    // Apart from rounding, the tests above cover every ordinary number, so this is where a NaN
    // radius or distance ends.
    return 0;
  }

  for (u32 k = 0; k < 4; ++k) {
    const u32 result = out + fc::kSize * k;
    math::Store(g, result + fc::kFirst, first[k]);
    math::Store(g, result + fc::kSecond, OntoPlane(g, first[k], plane_n, plane_on));
    WriteCodes(g, result, Code(code_kind_a, FeatureId(g, a), k), Code(code_kind_b, FeatureId(g, b), k));
  }
  math::Scalar(g);
  return 4;
}
GUEST_FUNCTION(0x820C17B8, PairDiscDisc);

// ---- Clipping against a reference polygon -------------------------------------------

namespace {

// An entry carries its codes and flag unchanged from one clipping edge to the next, so they still
// tell where the point arose when the results are written.
struct ClipEntry {
  Vec128 point;  // the clipped point of the incident feature
  u16 code_a, code_b;
  bool inactive;  // made on an edge whose mask bit is clear
};

}  // namespace

u32 ClipFeatureAgainstPolygon(Guest& g, u32 reference, u32 incident, u32 out, u32 edge_mask) {
  const u32 incident_count = g.Read<u32>(incident + offsetof(ShapeRecord, count));
  const u32 reference_count = g.Read<u32>(reference + offsetof(ShapeRecord, count));
  // The incident outline must fit a working list of 32 points, while the reference is only walked
  // and may have as many indices as a record holds.
  if (incident_count > kResultCapacity || reference_count > shape_record::kMaxEntries) {
    GUEST_LOG_ONCE(kWarning, "corvale: a feature of {} indices clipped against one of {}: no contact", incident_count,
                   reference_count);
    return 0;
  }
  GuestFrame frame(g, 16);
  const u32 normal_at = frame.Locals();
  const math::CrossProduct cross(g);
  const float zero = Zero(g);
  const u32 reference_id = FeatureId(g, reference) & 63;

  // Each reference edge reads one list and fills the other; current names the list filled last.
  ClipEntry lists[2][kResultCapacity];
  u32 counts[2] = {incident_count, 0};
  u32 current = 0;
  for (u32 k = 0; k < incident_count; ++k) {
    // An original vertex starts out coded as the reference's face against the incident's vertex,
    // the latter with a zero kind field, and is never inactive.
    lists[0][k] = {math::Load(g, VertexAt(g, incident, k)), static_cast<u16>(Kind(g, reference) << 12 | reference_id << 6),
                   static_cast<u16>((Index(g, incident, k) & 63) << 6), false};
  }

  g.Call(guest::math::routine::TriangleNormal, normal_at, VertexAt(g, reference, 0), VertexAt(g, reference, 1),
         VertexAt(g, reference, 2));
  math::Scalar(g);
  const Vec128 n = math::Load(g, normal_at);
  const float offset = math::Dot3(g, n, math::Load(g, VertexAt(g, reference, 0)));

  bool overflow = false;
  for (u32 i = 0; i < reference_count; ++i) {
    const u32 j = i + 1 == reference_count ? 0 : i + 1;
    const Vec128 a = math::Load(g, VertexAt(g, reference, i)), b = math::Load(g, VertexAt(g, reference, j));
    // X(a - b, n) of the title's cross product is n x (a - b): the side
    // plane's normal, pointing into the polygon.
    const Vec128 m = cross(n, math::Sub(g, a, b));
    // A point p is inside this edge when dot(p, m) >= c. With n = +z and an edge from (0,0) to
    // (1,0), m is (0,-1,0), so the outline must run clockwise as seen from the tip of n.
    const float c = math::Dot3(g, a, m);
    // The mask has 32 bits but the reference may have 64 edges, and a shift by 32 or more is
    // undefined. Edges from 32 on therefore count as inactive, even with a mask of all ones.
    const bool inactive = i >= 32 || ((edge_mask >> i) & 1) == 0;
    const auto& from = lists[current];
    auto& to = lists[current ^ 1];
    u32 made = 0;
    const auto add = [&](const ClipEntry& entry) {
      if (made == kResultCapacity) {
        overflow = true;
        return;
      }
      to[made++] = entry;
    };
    const u32 count = counts[current];
    for (u32 k = 0; k < count; ++k) {
      // The list is walked as a closed loop, so a two-point segment is passed there and back and
      // one crossing is met from both ends.
      const u32 k_next = k + 1 == count ? 0 : k + 1;
      const Vec128 p = from[k].point, p_next = from[k_next].point;
      const float s = math::Dot3(g, p, m) - c, s_next = math::Dot3(g, p_next, m) - c;
      // A point exactly on the side plane is kept here; the strict signs of the crossing test keep
      // it from being added a second time.
      if (!(s < zero)) add(from[k]);
      if ((s > zero && s_next < zero) || (s < zero && s_next > zero)) {
        const Vec128 step = math::Sub(g, p_next, p);
        // The denominator equals s_next - s, which is not zero because the signs differ. With s =
        // 2 and s_next = -2, t = -2 / -4 = 0.5.
        const float t = (c - math::Dot3(g, p, m)) / math::Dot3(g, m, step);
        add({math::MulAdd(g, math::Splat(t), step, p),
             static_cast<u16>(0x1000 | (Index(g, reference, i) & 63) << 6 | (Index(g, reference, j) & 63)),
             static_cast<u16>(0x1000 | (Index(g, incident, k) & 63) << 6 | (Index(g, incident, k_next) & 63)),
             inactive});
      }
    }
    // Nothing is left inside this edge, so there is no contact; the output has not been touched
    // yet.
    if (made == 0) return 0;
    counts[current ^ 1] = made;
    current ^= 1;
  }
  if (overflow) GUEST_LOG_ONCE(kWarning, "corvale: a clipped polygon grew past 32 points; the rest are dropped");

  const Vec128 tolerance = math::Load(g, guest::world::title::kSnapTolerance);
  const u16 incident_face = static_cast<u16>(0x3000 | (FeatureId(g, incident) & 63) << 6);
  u32 written = 0;
  for (u32 k = 0; k < counts[current]; ++k) {
    const ClipEntry& entry = lists[current][k];
    // Inactive points are dropped only now, because until the last edge they are still corners of
    // the outline being clipped. The results stay packed, as written advances for kept points
    // only.
    if (entry.inactive) continue;
    const u32 result = out + fc::kSize * written++;
    // The signed height over the reference plane. It is used only to project the point, so points
    // on either side of the plane are reported.
    const float e = math::Dot3(g, n, entry.point) - offset;
    const Vec128 on = math::Sub(g, entry.point, math::Mul(g, math::Splat(e), n));
    math::Store(g, result + fc::kFirst, on);
    math::Store(g, result + fc::kSecond, entry.point);
    WriteCodes(g, result, entry.code_a, entry.code_b);
    for (u32 v = 0; v < reference_count; ++v) {
      const Vec128 apart = math::Sub(g, math::Load(g, VertexAt(g, reference, v)), on);
      bool near = true;
      for (u32 lane = 0; lane < 4 && near; ++lane) {
        near = std::fabs(math::Element(g, apart, lane)) < math::Element(g, tolerance, lane);
      }
      // A projected point that coincides with a reference vertex is recoded as that vertex against
      // the incident's face. The loop continues, so the last vertex within the tolerance decides.
      if (near) WriteCodes(g, result, static_cast<u16>((Index(g, reference, v) & 63) << 6), incident_face);
    }
  }
  math::Scalar(g);
  return written;
}
GUEST_FUNCTION(0x820C1CE8, ClipFeatureAgainstPolygon);

// ---- The chord of a disc ---------------------------------------------------------------

u32 DiscChordInterval(Guest& g, u32 a_at, u32 p0_at, u32, u32 p1_at, u32 b_at, u32 low_at, u32 high_at, float radius) {
  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  const math::CrossProduct cross(g);
  // Finds where the line p1 + t * b lies within radius of the axis through p0 along a. With a =
  // +z, b = +x, p0 at the origin, p1 = (-5,3,0) and radius 5, s is 3, mid is 5 and the half width
  // is 4, giving 1 to 9.
  const Vec128 a = math::Load(g, a_at), b = math::Load(g, b_at);
  const Vec128 e = math::Sub(g, math::Load(g, p1_at), math::Load(g, p0_at));
  // X(x, y) of the title's cross product is y x x.
  const auto [u, length] = NormaliseAt(g, scratch, cross(a, b));
  // A line along the axis has no chord to measure (the interval would divide
  // by the zero length): no interval.
  if (length == Zero(g)) return 0;
  const float s = std::fabs(math::Dot3(g, e, u));
  // The line passes the axis too far away. As with the other zero return, low and high stay
  // unwritten, so the caller must check the result first.
  if (s > radius) return 0;
  const float mid = -(math::Dot3(g, cross(a, e), u) / length);
  const Vec128 q = NormaliseAt(g, scratch, cross(a, u)).unit;
  const float cq = math::Dot3(g, b, q);
  float x = math::Fms(radius, radius, s * s);
  // Rounding can push the difference below zero and a NaN fails the comparison too; both become
  // zero before the square root.
  if (!(x >= Zero(g))) x = Zero(g);
  // The absolute value removes the sign of cq, which depends on the directions of a and b, so low
  // never exceeds high.
  const float t = std::fabs(std::sqrt(x) / cq);
  g.Write<float>(low_at, mid - t);
  g.Write<float>(high_at, mid + t);
  math::Scalar(g);
  return 1;
}
GUEST_FUNCTION(0x820C21B0, DiscChordInterval);

// ---- The clipping pair routines --------------------------------------------------------

namespace {

// A segment clipped against a planar reference: its points come out in the
// segment's order, the segment's point first.
u32 ClipSegment(Guest& g, u32 segment, u32 planar, u32 out, u32 edge_mask) {
  if (EdgeMask(g, segment) == 0) return 0;
  // The planar feature is the reference, so the clip writes its point first; the loop below
  // exchanges the two points of each result.
  const u32 n = g.Call(guest::world::routine::ClipFeatureAgainstPolygon, planar, segment, out, edge_mask);
  for (u32 k = 0; k < n; ++k) {
    const u32 result = out + fc::kSize * k;
    const Vec128 first = math::Load(g, result + fc::kFirst);
    math::Store(g, result + fc::kFirst, math::Load(g, result + fc::kSecond));
    math::Store(g, result + fc::kSecond, first);
  }
  return n;
}

}  // namespace

u32 PairSegmentTriangle(Guest& g, u32 segment, u32 triangle, u32 out) {
  // The triangle's own mask decides which of its edges may yield points; those cut on an edge with
  // a clear bit are dropped.
  return ClipSegment(g, segment, triangle, out, EdgeMask(g, triangle));
}
GUEST_FUNCTION(0x820F4198, PairSegmentTriangle);

u32 PairSegmentPolygon(Guest& g, u32 segment, u32 polygon, u32 out) { return ClipSegment(g, segment, polygon, out, ~0u); }
GUEST_FUNCTION(0x820F4218, PairSegmentPolygon);

u32 PairTrianglePolygon(Guest& g, u32 triangle, u32 polygon, u32 out) {
  // The triangle serves as the reference and is also the first feature, so the points already come
  // out in the right order.
  return g.Call(guest::world::routine::ClipFeatureAgainstPolygon, triangle, polygon, out, EdgeMask(g, triangle));
}
GUEST_FUNCTION(0x820F4590, PairTrianglePolygon);

u32 PairPolygonPolygon(Guest& g, u32 first, u32 second, u32 out) {
  // The first polygon supplies the plane and side planes, and the second is the one clipped, so it
  // is limited to 32 indices.
  return g.Call(guest::world::routine::ClipFeatureAgainstPolygon, first, second, out, ~0u);
}
GUEST_FUNCTION(0x820F4598, PairPolygonPolygon);

}  // namespace corvale::guest::world::collision
