// The separating-axis drivers and triangle tests against the same tests
// written as plain host code in double precision, over seeded random shapes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::testing {
namespace {

namespace ct = guest::core::title;
namespace wr = guest::world::routine;

// Host-side vector in double precision. The expected values are worked out with it, so that the
// guest's float results are compared with something more exact than themselves. Any index other
// than 0 or 1 reads z.
struct D3 {
  double x = 0, y = 0, z = 0;
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator-(D3 a) { return {-a.x, -a.y, -a.z}; }
D3 operator*(double s, D3 a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(D3 a) { return std::sqrt(Dot(a, a)); }
// A zero vector comes back unchanged instead of being divided by zero. Callers that must not test
// a zero axis check the length themselves before or after this.
D3 Unit(D3 a) { return Length(a) == 0 ? a : (1.0 / Length(a)) * a; }
D3 Of(const V4& v) { return {v[0], v[1], v[2]}; }
// Narrows to float, so Of(Of(d)) rounds a double vector to float and widens it again. The tests
// use that to give the host exactly the numbers the guest will hold. w is 0 for directions;
// positions pass 1.
V4 Of(D3 d, float w = 0) { return {float(d.x), float(d.y), float(d.z), w}; }

enum class Kind { kSphere, kBox, kCapsule };

// A shape as the host sees it: its kind, sizes and frame (rows as stored).
struct Shape {
  // Selects which of the fields below count: the rows mean nothing to a sphere's projection, and
  // the capsule's core runs along rows[2].
  Kind kind;
  D3 extents;  // box half extents; sphere and capsule radius in x, capsule half length in y
  D3 rows[3];
  D3 position;
};

// The point of segment p + t·u (t in 0..length) nearest to x.
D3 Nearest(D3 p, D3 u, double length, D3 x) { return p + std::clamp(Dot(x - p, u), 0.0, length) * u; }

// End of the capsule's core segment, without the rounded cap: sign 1 or -1 picks the side. With
// half length 1, rows[2] = (1, 0, 0) and position (0, 0, 0.4), sign 1 gives (1, 0, 0.4).
D3 SegmentEnd(const Shape& s, double sign) { return s.position + (sign * s.extents.y) * s.rows[2]; }

// The shape's interval on an axis, and the centre value there.
struct Interval {
  // The shapes are symmetric, so Project puts the centre midway; a triangle's centre is the mean
  // of its corners and can lie anywhere between low and high.
  double centre, low, high;
};
// The axis must have length 1: a radius is added unscaled, while the other terms scale with n, so
// a longer axis would mix two measures.
Interval Project(const Shape& s, D3 n) {
  const double c = Dot(s.position, n);
  double reach = 0;
  switch (s.kind) {
    case Kind::kSphere: reach = s.extents.x; break;
    case Kind::kBox:
      // Each half extent counts by how far its row leans along the axis. An unrotated box with
      // half extents of 1 on n = (0.6, 0.8, 0) reaches 0.6 + 0.8 + 0 = 1.4.
      for (int i = 0; i < 3; ++i) reach += std::abs(Dot(s.rows[i], n)) * s.extents[i];
      break;
    // The core contributes its half length times the cosine to the axis, and the cap's radius
    // counts in full in every direction.
    case Kind::kCapsule: reach = s.extents.y * std::abs(Dot(s.rows[2], n)) + s.extents.x; break;
  }
  return {c, c - reach, c + reach};
}

// Signed distance of a point from a shape's surface.
double Distance(const Shape& s, D3 p) {
  // Negative inside, zero on the surface. The contact checks take its absolute value, so a point
  // too deep fails as well as one too far out.
  switch (s.kind) {
    case Kind::kSphere: return Length(p - s.position) - s.extents.x;
    case Kind::kCapsule: {
      const D3 end = SegmentEnd(s, 1);
      // The core is walked from its plus end towards its minus end over the full length 2 *
      // extents.y, and the radius is taken off the distance to it.
      return Length(p - Nearest(end, Unit(SegmentEnd(s, -1) - end), 2 * s.extents.y, p)) - s.extents.x;
    }
    case Kind::kBox: {
      double outside = 0, inside = -1e30;
      for (int i = 0; i < 3; ++i) {
        // How far the point lies beyond the pair of faces across row i; negative between them.
        const double q = std::abs(Dot(p - s.position, s.rows[i])) - s.extents[i];
        outside += q > 0 ? q * q : 0;
        inside = std::max(inside, q);
      }
      // Outside, the positive excesses combine as a distance: half extents of 0.5 and an offset of
      // (0.8, 0.9, 0) give 0.3 and 0.4, so 0.5. Inside, the largest negative value is the nearest
      // face: an offset of (0.4, 0, 0) gives -0.1.
      return outside > 0 ? std::sqrt(outside) : inside;
    }
  }
  return 0;
}

// The least-overlap search of one pair, in double: the first separating
// axis, or the least overlap with its normal (from A towards B). `margin` is
// how far the result is from a tie: the nearest of a gap or overlap to zero,
// and of a different normal's overlap to the least.
struct Verdict {
  // Once an axis separates, this turns false and separating is set, while best and depth keep what
  // the earlier axes left.
  bool overlap = true;
  D3 separating;  // the first separating axis (unit)
  D3 best;        // the normal of the least overlap
  // Both start far above any real overlap, so the first axis that does not separate always sets
  // the depth.
  double depth = 1e30, margin = 1e30;
  bool best_fixed = false;  // the least overlap took the fixed normal
};
// Runs the axes of one search in the order the caller gives them and gathers the verdict. The
// order matters: the first separating axis is the one reported, and among equal overlaps the
// earlier axis stays. Callers must stop at the first false.
class HostTest {
 public:
  // Tests one axis; false when it separates.
  bool Test(D3 n, Interval a, Interval b, std::optional<D3> fixed = std::nullopt) {
    // The overlap if B lies on the high side, and the overlap if it lies on the low side. A at
    // [-1, 1] and B at [0.5, 3] give d1 = 0.5 and d2 = 4, so B leaves soonest by moving 0.5 up the
    // axis.
    const double d1 = a.high - b.low, d2 = b.high - a.low;
    // Taken before the early return, so that a barely separating axis lowers the margin just as a
    // barely overlapping one does.
    v_.margin = std::min({v_.margin, std::abs(d1), std::abs(d2)});
    // Intervals that just touch have an overlap of zero and do not separate.
    if (d1 < 0 || d2 < 0) {
      v_.overlap = false;
      v_.separating = Unit(n);
      return false;
    }
    const double m = std::min(d1, d2);
    // Without a fixed normal the axis is turned to point from A to B by the centres, so callers
    // may pass an axis in either direction. Equal centres give -n.
    const D3 normal = fixed ? *fixed : (b.centre > a.centre ? n : -n);
    // Two axes with nearly equal overlaps make a tie only if their normals differ; the same normal
    // met twice gives the same answer whichever wins. On the first axis best is still zero and
    // depth 1e30, so nothing is lowered.
    if (Length(normal - v_.best) > 1e-4) v_.margin = std::min(v_.margin, std::abs(m - v_.depth));
    if (m < v_.depth) {
      v_.depth = m;
      v_.best = normal;
      v_.best_fixed = fixed.has_value();
    }
    return true;
  }
  const Verdict& verdict() const { return v_; }
  // Lets a caller mark an ambiguity that the overlaps do not show. A margin of zero is under every
  // threshold the tests use, so the trial is dropped.
  void Tie() { v_.margin = 0; }

 private:
  Verdict v_;
};

// The axis from a box to its feature nearest c.
D3 BoxFeatureAxis(const Shape& box, D3 c) {
  // Places c against the three pairs of faces: -1 below, 1 above, 0 between. The number of nonzero
  // codes tells the nearest feature: up to one a face, two an edge, three a corner.
  int code[3], nonzero = 0;
  for (int i = 0; i < 3; ++i) {
    const double l = Dot(c - box.position, box.rows[i]);
    code[i] = l < -box.extents[i] ? -1 : (l > box.extents[i] ? 1 : 0);
    nonzero += code[i] != 0;
  }
  // A face gives its row, and a point inside all three pairs of faces falls to rows[2]. The sign
  // of the code is dropped because HostTest::Test orients the normal.
  if (nonzero < 2) return box.rows[code[0] != 0 ? 0 : (code[1] != 0 ? 1 : 2)];
  D3 v = box.position;
  // Gives the corner when all three codes are set, and the middle of the edge when one of them is
  // 0.
  for (int i = 0; i < 3; ++i) v = v + (code[i] * box.extents[i]) * box.rows[i];
  if (nonzero == 3) return Unit(c - v);
  const int k = code[0] == 0 ? 0 : (code[1] == 0 ? 1 : 2);
  const D3 along = Unit(box.rows[k]);
  // The part along the edge is removed, leaving the perpendicular from the edge to c. For half
  // extents of 0.5 and c at (0.8, 0.9, 0.1), v is (0.5, 0.5, 0), the difference (0.3, 0.4, 0.1),
  // and the axis (0.6, 0.8, 0).
  return Unit((c - v) - Dot(c - v, along) * along);
}

// Accepts the kinds in the order of the drivers: sphere with sphere or capsule, capsule with
// capsule, box with any kind. The axes must come in a fixed order, since the guest's reported
// separating axis is compared with the first one found here.
Verdict HostPair(const Shape& a, const Shape& b) {
  HostTest t;
  const auto test = [&](D3 n) { return t.Test(n, Project(a, n), Project(b, n)); };
  const auto crossed = [&](D3 u, D3 w) {
    const D3 n = Cross(u, w);
    // Parallel directions have no cross product; such an axis counts as open, so the search goes
    // on without testing it. A zero axis would project both shapes to overlap by their radii or by
    // nothing.
    return Length(n) == 0 || test(Unit(n));
  };
  if (a.kind == Kind::kSphere && b.kind == Kind::kSphere) {
    test(Unit(b.position - a.position));
  } else if (a.kind == Kind::kSphere) {  // and a capsule
    const D3 end = SegmentEnd(b, 1);
    const D3 q = Nearest(end, Unit(SegmentEnd(b, -1) - end), 2 * b.extents.y, a.position);
    // The axis through the nearest core point comes first, and the capsule's own axis is tested
    // only if that one did not separate. The value of the expression is not needed, as the verdict
    // is kept in t.
    test(Unit(q - a.position)) && test(b.rows[2]);
  } else if (a.kind == Kind::kCapsule) {  // and a capsule
    // The axis across both cores comes first; the closest-point axis is worked out only if it
    // stays open or the cores are parallel.
    if (crossed(b.rows[2], a.rows[2])) {
      const D3 a1 = SegmentEnd(a, 1), a0 = SegmentEnd(a, -1), b1 = SegmentEnd(b, 1), b0 = SegmentEnd(b, -1);
      const D3 ua = Unit(a0 - a1), ub = Unit(b0 - b1);
      // The shortest way between the cores from each of the four ends to the other core. The first
      // two point towards A and the last two towards B, which is harmless because the test orients
      // its normal.
      const D3 candidates[4] = {Nearest(a1, ua, 2 * a.extents.y, b1) - b1, Nearest(a1, ua, 2 * a.extents.y, b0) - b0,
                                Nearest(b1, ub, 2 * b.extents.y, a1) - a1, Nearest(b1, ub, 2 * b.extents.y, a0) - a0};
      D3 choice = candidates[0];
      for (const D3& c : candidates) {
        // Strictly greater, so the first of equally short candidates is kept.
        if (Dot(choice, choice) > Dot(c, c)) choice = c;
      }
      // Two shortest candidates of other directions (ends nearest each other).
      for (const D3& c : candidates) {
        // When two ends are nearest each other, the same gap appears from both sides with opposite
        // signs, for example a1 - b1 and b1 - a1. Their unit vectors differ by 2, so such a trial
        // also counts as a tie.
        if (std::abs(Dot(c, c) - Dot(choice, choice)) < 1e-6 && Length(Unit(c) - Unit(choice)) > 1e-4) t.Tie();
      }
      test(Unit(choice));
    }
  } else if (b.kind == Kind::kSphere) {  // a box
    test(BoxFeatureAxis(a, b.position));
  } else if (b.kind == Kind::kBox) {
    // Up to fifteen axes: three rows of A, three of B, then nine cross products. The flag ends
    // every loop at the first separation, so that no later axis replaces it.
    bool open = true;
    for (int i = 0; i < 3 && open; ++i) open = test(a.rows[i]);
    for (int i = 0; i < 3 && open; ++i) open = test(b.rows[i]);
    for (int i = 0; i < 3 && open; ++i) {
      for (int j = 0; j < 3 && open; ++j) open = crossed(b.rows[j], a.rows[i]);
    }
  } else {  // a box and a capsule
    bool open = true;
    for (int i = 0; i < 3 && open; ++i) open = crossed(b.rows[2], a.rows[i]);
    // The two ends are tested after the cross products, plus end first, each against the feature
    // of the box nearest to it.
    open = open && test(BoxFeatureAxis(a, SegmentEnd(b, 1))) && test(BoxFeatureAxis(a, SegmentEnd(b, -1)));
  }
  return t.verdict();
}

class SeparatingAxisDriversTest : public CollisionTest {
 protected:
  // The base fixture is set up first; then the constants and tables that the routines read from
  // title memory are filled in, since nothing in the tests passes them as arguments.
  void SetUp() override {
    CollisionTest::SetUp();
    PutLibraryTitleData();
    env.PutTitle<float>(ct::kFloatMinusOne, -1.0f);
    env.PutTitle<float>(ct::kFloatHalf, 0.5f);
    env.PutTitle<float>(ct::kFloatTwo, 2.0f);
    env.PutTitle<float>(ct::kCubeNear, 1.0e-3f);
    env.PutTitle<float>(guest::world::title::kFaceTolerance, 1.0e-4f);
    env.PutTitle<float>(guest::render::title::kMeanFactor, float(1.0 / 3.0));
    // The tolerance is a vector of four equal floats, so every lane is written.
    for (u32 i = 0; i < 4; ++i) env.PutTitle<float>(guest::world::title::kSnapTolerance + 4 * i, 1.0e-5f);
    for (u32 byte = 0; byte < 16; ++byte) {
      // Bytes 0 to 11 hold their own index and bytes 12 to 15 hold 28 to 31. As a vector permute
      // control this takes the first three words of one operand and the last word of the other.
      env.PutTitle<u8>(ct::kCornerMixControl + byte, u8(byte < 12 ? byte : 16 + byte));
    }
    // The box's faces by their corners: x-, x+, y-, y+, z-, z+.
    const u32 faces[6][4] = {{0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}};
    for (u32 f = 0; f < 6; ++f) {
      // Each face is a row of four words. Face 1, corner 2 lies at byte 16 + 8 = 24 and holds 6.
      for (u32 k = 0; k < 4; ++k) env.PutTitle<u32>(guest::render::title::kBoxFaceCornerTable + 16 * f + 4 * k, faces[f][k]);
    }
    for (u32 entry = 0; entry < 25; ++entry) {
      // All 25 entries are filled with the addresses of the pair tests, so a lookup at any of them
      // finds a routine.
      env.PutTitle<u32>(guest::effects::title::kPairTestTable + 4 * entry, guest::effects::routine::kPairTests[entry]);
    }
    env.PutTitle<u32>(guest::render::title::kBoxCornerSignsBuilt, 0);
  }

  // The guest shape and its frame for a host shape.
  std::pair<u32, u32> Put(const Shape& s) {
    const u32 feature = s.kind == Kind::kSphere ? AddressOf(guest::objects::routine::SphereSupportFeature)
                        : s.kind == Kind::kBox  ? AddressOf(guest::render::routine::BoxGetFacingFeature)
                                                : AddressOf(wr::CapsuleGetContactFeature);
    // The object's table holds the feature routine of its kind in slot 38. A test that needs
    // another slot must add it, as Resting does for the bounds.
    const u32 shape = ObjectWithSlots({{38, feature}});
    if (s.kind == Kind::kSphere) g.Write<float>(shape + offsetof(CollisionShape, radius), float(s.extents.x));
    if (s.kind == Kind::kBox) PutVec(shape + offsetof(BoxShape, extents), Of(s.extents));
    if (s.kind == Kind::kCapsule) {
      g.Write<float>(shape + offsetof(CapsuleShape, radius), float(s.extents.x));
      g.Write<float>(shape + offsetof(CapsuleShape, half_height), float(s.extents.y));
    }
    // Four vectors of 16 bytes: the three rows with w 0, then the position at 48 with w 1.
    const u32 frame = env.Alloc(64);
    for (u32 i = 0; i < 3; ++i) PutVec(frame + 16 * i, Of(s.rows[i]));
    PutVec(frame + 48, Of(s.position, 1));
    return {shape, frame};
  }

  // A random shape of the kind, with rows taken through float as the guest
  // holds them.
  Shape RandomShape(Kind kind, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0), size(0.3, 1.2);
    double q[4] = {unit(random), unit(random), unit(random), unit(random)};
    // Four random numbers scaled to length 1 form a quaternion. The division is what makes the
    // rows below perpendicular and of unit length.
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= n;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    // Three sizes are drawn whatever the kind, and the position stays at the origin for the caller
    // to set.
    Shape s{kind, {size(random), size(random), size(random)}, {}, {}};
    s.rows[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
    s.rows[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
    s.rows[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    // Without this rounding the host would work on slightly different rows and sizes from those
    // Put writes, and the comparison would measure that difference too.
    for (D3& r : s.rows) r = Of(Of(r));
    s.extents = Of(Of(s.extents));
    return s;
  }

  // Picks the driver by the kinds, which must be one of the six ordered pairs HostPair accepts; a
  // sphere before a box would end in the sphere and capsule driver. Shapes come first, then
  // frames, then the list. The callers look at the low byte of the result.
  u32 Drive(Kind a, Kind b, u32 sa, u32 sb, u32 ta, u32 tb, u32 list) {
    if (a == Kind::kSphere && b == Kind::kSphere) return env.Call<u32>(AddressOf(wr::CollideSphereSphere), sa, sb, ta, tb, list);
    if (a == Kind::kSphere) return env.Call<u32>(AddressOf(wr::CollideSphereCapsule), sa, sb, ta, tb, list);
    if (a == Kind::kCapsule) return env.Call<u32>(AddressOf(wr::CollideCapsuleCapsule), sa, sb, ta, tb, list);
    if (b == Kind::kSphere) return env.Call<u32>(AddressOf(wr::CollideBoxSphere), sa, sb, ta, tb, list);
    if (b == Kind::kBox) return env.Call<u32>(AddressOf(wr::CollideBoxBox), sa, sb, ta, tb, list);
    return env.Call<u32>(AddressOf(wr::CollideBoxCapsule), sa, sb, ta, tb, list);
  }
};

TEST_F(SeparatingAxisDriversTest, RandomPairsMatchAHostSeparatingAxisTest) {
  const std::pair<Kind, Kind> pairs[] = {{Kind::kSphere, Kind::kSphere}, {Kind::kSphere, Kind::kCapsule},
                                         {Kind::kCapsule, Kind::kCapsule}, {Kind::kBox, Kind::kSphere},
                                         {Kind::kBox, Kind::kBox},         {Kind::kBox, Kind::kCapsule}};
  // A fixed seed, so a failing trial named by the trace comes up again on the next run.
  std::mt19937 random(144);
  // Below 1 the projections overlap along the chosen direction, above 1 they leave a gap, so both
  // outcomes come up.
  std::uniform_real_distribution<double> unit(-1.0, 1.0), spread(0.8, 1.1);
  for (const auto& [ka, kb] : pairs) {
    u32 separated = 0, touching = 0;
    for (int trial = 0; trial < 120; ++trial) {
      SCOPED_TRACE(std::to_string(int(ka)) + "/" + std::to_string(int(kb)) + " trial " + std::to_string(trial));
      Shape a = RandomShape(ka, random), b = RandomShape(kb, random);
      a.position = Of(Of(D3{unit(random), unit(random), unit(random)}));
      // B placed along a random direction near the sum of the reaches.
      const D3 u = Unit({unit(random), unit(random), unit(random)});
      // Sum of the two half widths along u. Spheres of radius 0.5 and 0.6 give 1.1; a factor of
      // 0.9 puts them 0.99 apart, an overlap of 0.11.
      const double reach = (Project(a, u).high - Dot(a.position, u)) + (Project(b, u).high - Dot(b.position, u));
      b.position = Of(Of(a.position + (reach * spread(random)) * u));
      const Verdict host = HostPair(a, b);
      // Near a tie, float rounding could make the guest choose another axis or the other outcome,
      // and both answers would be right.
      if (host.margin < 2e-3) continue;  // away from ties

      const auto [sa, ta] = Put(a);
      const auto [sb, tb] = Put(b);
      const u32 list = List();
      const u32 found = Drive(ka, kb, sa, sb, ta, tb, list);
      ASSERT_EQ(found & 0xFF, host.overlap ? 1u : 0u);
      if (!host.overlap) {
        ++separated;
        EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), 1);
        // On separation the list begins with the separating axis itself, compared with its sign.
        EXPECT_LT(Length(Of(GetVec(list)) - host.separating), 1e-4);
        EXPECT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 0u);
        continue;
      }
      ++touching;
      EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), 0);
      const u32 count = g.Read<u32>(list + offsetof(ContactList, count));
      // An assertion that ends the test, since the loop below would pass without checking anything
      // on an empty list.
      ASSERT_GT(count, 0u);
      for (u32 i = 0; i < count; ++i) {
        const u32 c = Contact(list, i);
        // Every contact of the pair carries the one normal and depth of the least overlap, however
        // many points there are.
        EXPECT_LT(Length(Of(GetVec(c)) - host.best), 1e-4) << "contact " << i;
        EXPECT_NEAR(g.Read<float>(c + offsetof(ListedContact, depth)), host.depth, 1e-4);
        // Its two points lie on the two surfaces, in either order.
        const D3 p = Of(GetVec(c + 16)), q = Of(GetVec(c + 32));
        const double straight = std::max(std::abs(Distance(a, p)), std::abs(Distance(b, q)));
        const double swapped = std::max(std::abs(Distance(a, q)), std::abs(Distance(b, p)));
        // One order must fit as a whole: the larger error of each pairing is taken first, then the
        // better pairing. The bound is looser than for the depth.
        EXPECT_LT(std::min(straight, swapped), 2e-3) << "contact " << i;
      }
    }
    // Guards against a run in which ties or lopsided placement leave one outcome almost untested.
    EXPECT_GT(separated, 10u);
    EXPECT_GT(touching, 10u);
  }
}

// Box pairs projected from registers (the projection's own body bound) give
// the return value and the whole contact list, its normals and depths, to
// the bit that the projection's calls through its address give, in both
// float modes; some boxes have a denormal extent, which the projection meets
// in the scalar mode either way.
TEST_F(SeparatingAxisDriversTest, BoxPairsProjectedFromRegistersMatchTheProjectionsCalls) {
  std::mt19937 random(2718);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), spread(0.7, 1.2);
  // Guest addresses of two shapes and their frames. They are kept so that both routes and both
  // modes read the very same memory.
  struct Pair {
    u32 sa, sb, ta, tb;
  };
  std::vector<Pair> pairs;
  for (int trial = 0; trial < 200; ++trial) {
    Shape a = RandomShape(Kind::kBox, random), b = RandomShape(Kind::kBox, random);
    // 2 to the power of -130 lies under the smallest normal float, 2 to the power of -126, yet is
    // still held as a denormal. Every tenth pair gets it, 20 of the 200.
    if (trial % 10 == 0) b.extents = {std::ldexp(1.0, -130), b.extents.y, b.extents.z};
    a.position = Of(Of(D3{unit(random), unit(random), unit(random)}));
    const D3 u = Unit({unit(random), unit(random), unit(random)});
    const double reach = (Project(a, u).high - Dot(a.position, u)) + (Project(b, u).high - Dot(b.position, u));
    b.position = Of(Of(a.position + (reach * spread(random)) * u));
    const auto [sa, ta] = Put(a);
    const auto [sb, tb] = Put(b);
    pairs.push_back({sa, sb, ta, tb});
  }
  const u32 list = List();
  const auto run = [&](const Pair& p) {
    // The list is reused, so it is filled with one pattern before each call. Bytes the driver
    // leaves alone then match in both runs, and leftovers of the previous pair cannot cause a
    // difference.
    std::memset(g.Host(list), 0xA5, sizeof(ContactList));
    const u32 found = env.Call<u32>(AddressOf(wr::CollideBoxBox), p.sa, p.sb, p.ta, p.tb, list);
    // Copied out because the next call overwrites the same list.
    std::vector<u8> bytes(g.Host(list), g.Host(list) + sizeof(ContactList));
    return std::make_pair(found & 0xFF, bytes);
  };
  for (const u8 nj : {u8{0}, u8{1}}) {
    g.ctx.vscr_nj = nj;
    std::vector<std::pair<u32, std::vector<u8>>> from_registers;
    // The whole first pass runs before the fake is put in place below; the results wait here for
    // the second pass.
    for (const Pair& p : pairs) from_registers.push_back(run(p));
    const u32 projection = AddressOf(guest::objects::routine::BoxProjectOntoAxis);
    PPCFunc* const body = env.LinkedBody(projection);
    // The fake only forwards to the linked body. What the projection computes stays the same and
    // just the way it is reached changes, so any differing byte comes from the other route.
    env.FakeAt(projection).Does([body](PPCContext& c, u8* m) { body(c, m); });
    u32 touching = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "pair " << i << ", vscr_nj " << int{nj});
      const auto through_calls = run(pairs[i]);
      EXPECT_EQ(from_registers[i].first, through_calls.first);
      EXPECT_EQ(from_registers[i].second, through_calls.second);
      // The result was masked to its low byte and is added as a count of overlapping pairs, which
      // holds as long as the driver returns 0 or 1.
      touching += through_calls.first;
    }
    EXPECT_GT(touching, 20u);
    EXPECT_LT(touching, pairs.size() - 20);
    // Must happen before the next float mode, or that mode's first pass would also go through the
    // fake and compare the calls with themselves.
    env.RestoreLinked(projection);
  }
  g.ctx.vscr_nj = 1;
}

TEST_F(SeparatingAxisDriversTest, ParallelAxesAreSkipped) {
  std::mt19937 random(7);
  // Two boxes and a box and capsule sharing their rows: the cross-product
  // axes have no length; a tested zero axis would give a depth of zero.
  for (const Kind kb : {Kind::kBox, Kind::kCapsule}) {
    SCOPED_TRACE(int(kb));
    // The second shape starts as a copy to share the rows exactly, to the bit; its kind and sizes
    // are then replaced.
    Shape a = RandomShape(Kind::kBox, random), b = a;
    b.kind = kb;
    b.extents = {0.4, 0.5, 0.6};
    a.position = {0, 0, 0};
    // Along the shared first row the centres are A's half extent plus 0.3 apart. B reaches 0.4
    // that way as a box or as a capsule, so the overlap is 0.4 - 0.3 = 0.1.
    b.position = Of(Of(((a.extents.x + 0.3)) * a.rows[0] + 0.1 * a.rows[1]));
    const Verdict host = HostPair(a, b);
    ASSERT_TRUE(host.overlap);
    const auto [sa, ta] = Put(a);
    const auto [sb, tb] = Put(b);
    const u32 list = List();
    ASSERT_EQ(Drive(Kind::kBox, kb, sa, sb, ta, tb, list) & 0xFF, 1u);
    ASSERT_GT(g.Read<u32>(list + offsetof(ContactList, count)), 0u);
    EXPECT_NEAR(g.Read<float>(Contact(list, 0) + offsetof(ListedContact, depth)), host.depth, 1e-4);
    // Shows that the host itself took no zero axis, which would have brought the depth down to
    // about 0.
    EXPECT_GT(host.depth, 0.05);
    EXPECT_LT(Length(Of(GetVec(Contact(list, 0))) - host.best), 1e-4);
  }
  // Two parallel capsules rest on the closest-point axis alone.
  Shape a = RandomShape(Kind::kCapsule, random), b = a;
  a.position = {0, 0, 0};
  // The distance is the two radii less 0.05, at right angles to both cores, so the expected depth
  // is 0.05 whatever radius was drawn.
  b.position = Of(Of((a.extents.x + b.extents.x - 0.05) * a.rows[0]));
  const auto [sa, ta] = Put(a);
  const auto [sb, tb] = Put(b);
  const u32 list = List();
  ASSERT_EQ(Drive(Kind::kCapsule, Kind::kCapsule, sa, sb, ta, tb, list) & 0xFF, 1u);
  EXPECT_NEAR(g.Read<float>(Contact(list, 0) + offsetof(ListedContact, depth)), 0.05, 1e-4);
}

// Calls the entries that wrap the drivers. Each second shape overlaps the sphere at the origin
// along x: the other sphere by 0.5 + 0.5 - 0.8 = 0.2, the box by 0.5 - 0.4 = 0.1, the capsule by
// 0.5 + 0.3 - 0.7 = 0.1.
TEST_F(SeparatingAxisDriversTest, EntriesForwardOrSwapAndTurnEveryNormal) {
  Shape sphere{Kind::kSphere, {0.5, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
  Shape other = sphere;
  other.position = {0.8, 0, 0};
  Shape box{Kind::kBox, {0.5, 0.5, 0.5}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0.9, 0.1, 0}};
  Shape capsule{Kind::kCapsule, {0.3, 0.5, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0.7, 0, 0.2}};
  const auto [s1, t1] = Put(sphere);
  struct Case {
    const char* name;
    u32 entry;
    Shape second;
    bool swapped;
  };
  const Case cases[] = {{"sphere-sphere swapped", AddressOf(wr::CollideSphereSphereSwapped), other, true},
                        {"sphere-box swapped", AddressOf(wr::CollideSphereBox), box, true},
                        {"sphere-capsule straight", AddressOf(wr::CollideSphereCapsuleEntry), capsule, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [s2, t2] = Put(c.second);
    const u32 list = List();
    AddContact(list, {0, 0, 1, 0});  // held before: turned too by a swapped entry
    // The entries take two more words between the shapes and the frames than the drivers called by
    // Drive do.
    ASSERT_EQ(env.Call<u32>(c.entry, s1, s2, 0xAAAAu, 0xBBBBu, t1, t2, list) & 0xFF, 1u);
    const u32 count = g.Read<u32>(list + offsetof(ContactList, count));
    // The contact added by hand and at least one new one; with fewer, the loop below would check
    // nothing.
    ASSERT_GE(count, 2u);
    EXPECT_EQ(GetVec(Contact(list, 0))[2], c.swapped ? -1.0f : 1.0f);
    // The new contacts' normals point from the entry's first shape to its second.
    for (u32 i = 1; i < count; ++i) EXPECT_GT(GetVec(Contact(list, i))[0], 0.5) << i;
  }
  // Apart: nothing negated, 0 returned.
  Shape far = other;
  // Centres 3 apart against radii that add up to 1. The held contact must keep its z of 1, so a
  // swapped entry turns the list only when the shapes meet.
  far.position = {3, 0, 0};
  const auto [s3, t3] = Put(far);
  const u32 list = List();
  AddContact(list, {0, 0, 1, 0});
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::CollideSphereSphereSwapped), s1, s3, 0u, 0u, t1, t3, list) & 0xFF, 0u);
  EXPECT_EQ(GetVec(Contact(list, 0))[2], 1.0f);
}

// ---- Triangles of a mesh ----------------------------------------------------------

// The triangle tests in double: the shape is A, the triangle B.
struct HostTriangle {
  D3 v[3], normal;
  // Bits 0 to 2 belong to the edges and bits 3 to 5 to the corners. A set bit lets the feature
  // give its own normal; a clear one marks an inner feature, whose overlap counts but whose normal
  // becomes the face's.
  u32 mask;
};
// Tests one triangle on top of what t already holds, so the least overlap can run over a whole
// mesh. Returns false at the first separating axis, and the overlaps lowered before it stay in t.
bool HostTriangleTest(HostTest& t, const HostTriangle& tri, const Shape& s) {
  const auto on = [&](D3 n) {
    double lo = 1e30, hi = -1e30, sum = 0;
    for (const D3& v : tri.v) lo = std::min(lo, Dot(v, n)), hi = std::max(hi, Dot(v, n)), sum += Dot(v, n);
    // Rounding can push the mean of three nearly equal values just past them, so it is held
    // between the ends.
    return Interval{std::clamp(sum / 3, lo, hi), lo, hi};
  };
  const double face = Dot(tri.normal, tri.v[0]);
  // A flat triangle has no thickness along its own normal, so its interval there is a single
  // value.
  if (!t.Test(tri.normal, Project(s, tri.normal), {face, face, face})) return false;
  // The normals point up out of the mesh while results point from the shape to the triangle, so
  // the face normal is turned round for a shape above it.
  const D3 negated = -tri.normal;
  const auto feature = [&](D3 n, bool own) {
    const double length = Length(n);
    // A corner or edge that touches the tested point, or an edge parallel to a row, gives no
    // direction and is passed over as open.
    if (length < 1e-9) return true;
    n = Unit(n);
    // An inner feature can still separate and can still lower the depth; only the reported normal
    // is replaced.
    return t.Test(n, Project(s, n), on(n), own ? std::nullopt : std::optional<D3>(negated));
  };
  // Edge i runs between corners i and i + 1, wrapping at the end: edge 2 is v[2] - v[0].
  const auto edge = [&](int i) { return Unit(tri.v[i] - tri.v[(i + 1) % 3]); };
  const auto perpendicular = [&](int i, D3 p) {
    const D3 e = edge(i), d = p - tri.v[i];
    return d - Dot(d, e) * e;
  };
  const auto edge_bit = [&](int i) { return (tri.mask & (1u << i)) != 0; };
  // With a mask of 0x09, edge 0 and corner 0 own their axes and the other four features do not.
  const auto vertex_bit = [&](int i) { return (tri.mask & (8u << i)) != 0; };
  if (s.kind == Kind::kBox) {
    for (int i = 0; i < 3; ++i) {
      // The box's own rows are taken without regard to the mask, their normal set by the centres.
      if (!t.Test(s.rows[i], Project(s, s.rows[i]), on(s.rows[i]))) return false;
    }
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (!feature(Cross(edge(i), s.rows[j]), edge_bit(i))) return false;
      }
    }
  } else if (s.kind == Kind::kSphere) {
    for (int i = 0; i < 3; ++i) {
      if (!feature(tri.v[i] - s.position, vertex_bit(i))) return false;
    }
    for (int i = 0; i < 3; ++i) {
      // Negated because perpendicular leads from the edge to the point, while the axis should lead
      // from the shape to the triangle. The edge is treated as an endless line here.
      if (!feature(-perpendicular(i, s.position), edge_bit(i))) return false;
    }
  } else {
    // The minus end comes first, the reverse of HostPair, and matches the order in which the mesh
    // test writes the segment for the guest.
    const D3 e0 = SegmentEnd(s, -1), e1 = SegmentEnd(s, 1);
    for (int i = 0; i < 3; ++i) {
      if (!feature(tri.v[i] - Nearest(e0, Unit(e1 - e0), Length(e1 - e0), tri.v[i]), vertex_bit(i))) return false;
    }
    for (int i = 0; i < 3; ++i) {
      // Both ends are tried against one edge before the next edge, each under the same edge bit.
      for (const D3& end : {e0, e1}) {
        if (!feature(-perpendicular(i, end), edge_bit(i))) return false;
      }
    }
    for (int i = 0; i < 3; ++i) {
      const D3 n = Cross(edge(i), s.rows[2]);
      // The axis across an edge and the core takes its normal from the centres even for an inner
      // edge, so the mask is not consulted.
      if (Length(n) > 1e-9 && !t.Test(Unit(n), Project(s, Unit(n)), on(Unit(n)))) return false;
    }
  }
  return true;
}

TEST_F(SeparatingAxisDriversTest, MeshTrianglesKeepTheLeastOverlapOfTheHostTest) {
  std::mt19937 random(25113);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // A bumpy grid of 2 x 3 x 3 triangles around the origin, their normals up.
  std::vector<HostTriangle> mesh;
  // Depends only on the grid point, so neighbouring cells agree on the height of a shared corner
  // and the surface has no gaps.
  const auto height = [&](int i, int j) { return 0.15 * std::sin(1.7 * i + 0.9 * j); };
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const D3 p00{i - 1.5, j - 1.5, height(i, j)}, p10{i - 0.5, j - 1.5, height(i + 1, j)},
          p01{i - 1.5, j - 0.5, height(i, j + 1)}, p11{i - 0.5, j - 0.5, height(i + 1, j + 1)};
      // Each cell is split along the diagonal from p00 to p11. Both triangles run counterclockwise
      // seen from above, which makes the cross product below point up.
      for (const auto& corners : {std::array<D3, 3>{p00, p10, p11}, std::array<D3, 3>{p00, p11, p01}}) {
        HostTriangle t;
        for (int k = 0; k < 3; ++k) t.v[k] = Of(Of(corners[k]));
        t.normal = Of(Of(Unit(Cross(t.v[1] - t.v[0], t.v[2] - t.v[1]))));
        // Any mix of owned and inner features, whether or not it fits the neighbours, so both
        // normal rules get tested.
        t.mask = u32(random()) & 0x3F;
        mesh.push_back(t);
      }
    }
  }
  u32 inner_normals = 0, compared = 0;
  for (const Kind kind : {Kind::kBox, Kind::kSphere, Kind::kCapsule}) {
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE(std::to_string(int(kind)) + " trial " + std::to_string(trial));
      Shape s = RandomShape(kind, random);
      // Sizes fall to between 0.15 and 0.6, small against the grid of 3 by 3, and the centres lie
      // between -0.1 and 0.5 in height.
      s.extents = Of(Of(0.5 * s.extents));
      s.position = Of(Of(D3{unit(random), unit(random), 0.2 + 0.3 * unit(random)}));
      const auto [shape, transform] = Put(s);
      // The guest's and the host's best depth and normal, kept over the mesh.
      const u32 depth = env.Alloc(16), best = env.Alloc(16), list = List(), triangle = env.Alloc(48),
                edges = env.Alloc(48), normal = env.Alloc(16), minima = env.Alloc(16), maxima = env.Alloc(16),
                segment = env.Alloc(32);
      // The same starting depth as the host's verdict. The guest reads and lowers it from triangle
      // to triangle, so it is set once per shape and not once per triangle.
      g.Write<float>(depth, 1e30f);
      PutVec(best, {0, 0, 0, 0});
      for (u32 i = 0; i < 3; ++i) {
        // The box test is handed the box's intervals on its own rows; they are written for every
        // kind, though just the box call passes them.
        const Interval on = Project(s, s.rows[i]);
        g.Write<float>(minima + 4 * i, float(on.low));
        g.Write<float>(maxima + 4 * i, float(on.high));
      }
      PutVec(segment, Of(SegmentEnd(s, -1), 1));
      PutVec(segment + 16, Of(SegmentEnd(s, 1), 1));
      HostTest host;
      bool near_tie = false;
      for (const HostTriangle& tri : mesh) {
        for (u32 k = 0; k < 3; ++k) PutVec(triangle + 16 * k, Of(tri.v[k], 1));
        PutVec(normal, Of(tri.normal));
        // Worked on as a copy and taken over after the guest has agreed on the outcome.
        HostTest one = host;
        const bool open = HostTriangleTest(one, tri, s);
        // Stays set for the rest of the shape: after an ambiguous triangle the two running depths
        // may differ for good.
        near_tie = near_tie || one.verdict().margin < 2e-3;
        u32 found = 0;
        if (kind == Kind::kBox) {
          GuestFrame frame(g, 0);
          // The first eight arguments go in registers, so the stacked ones begin at position 8.
          // Which values are stacked differs by shape: here the depth and the best normal as well
          // as the list. The frame must stay in scope until the call returns.
          WriteStackArgument<u32>(g, frame, 8, depth);
          WriteStackArgument<u32>(g, frame, 9, best);
          WriteStackArgument<u32>(g, frame, 10, list);
          found = g.CallAt<u32>(AddressOf(wr::CollideTriangleBox), triangle, edges, tri.mask, normal, shape, transform,
                                minima, maxima);
        } else if (kind == Kind::kSphere) {
          GuestFrame frame(g, 0);
          WriteStackArgument<u32>(g, frame, 8, list);
          found = g.CallAt<u32>(AddressOf(wr::CollideTriangleSphere), triangle, edges, tri.mask, normal, shape,
                                transform, depth, best);
        } else {
          GuestFrame frame(g, 0);
          WriteStackArgument<u32>(g, frame, 8, best);
          WriteStackArgument<u32>(g, frame, 9, list);
          found = g.CallAt<u32>(AddressOf(wr::CollideTriangleCapsule), triangle, edges, tri.mask, normal, shape,
                                transform, segment, depth);
        }
        // Leaves before the comparison, since on a tie the outcome of this very triangle may
        // differ.
        if (near_tie) break;
        ASSERT_EQ(found & 0xFF, open ? 1u : 0u);
        host = one;  // a triangle that separates keeps what its earlier axes lowered
      }
      // A depth still near 1e30 means no axis lowered it, so there is no best normal to compare.
      if (near_tie || host.verdict().depth > 1e29) continue;
      ++compared;
      EXPECT_NEAR(g.Read<float>(depth), host.verdict().depth, 1e-4);
      EXPECT_LT(Length(Of(GetVec(best)) - host.verdict().best), 1e-4);
      inner_normals += host.verdict().best_fixed;
    }
  }
  EXPECT_GT(compared, 30u);
  EXPECT_GT(inner_normals, 0u);  // some least overlap came from an inner feature
}

// The sphere's lowest point is at 0.8 - 0.5 = 0.3 above the triangle's plane, so the face normal,
// tested first, already separates them.
TEST_F(SeparatingAxisDriversTest, ATriangleApartOnItsNormalStopsAtTheFirstAxis) {
  const u32 triangle = env.Alloc(48), edges = env.Alloc(48), normal = env.Alloc(16), depth = env.Alloc(16),
            best = env.Alloc(16), list = List();
  PutVec(triangle, {0, 0, 0, 1});
  PutVec(triangle + 16, {1, 0, 0, 1});
  PutVec(triangle + 32, {0, 1, 0, 1});
  PutVec(normal, {0, 0, 1, 0});
  // A recognisable pattern in the edge buffer, checked afterwards to show that the routine stopped
  // before working out any edge.
  for (u32 i = 0; i < 12; ++i) g.Write<u32>(edges + 4 * i, 0xE0E0E0E0u);
  // An arbitrary best depth from earlier work; a separated triangle must hand it back unchanged.
  g.Write<float>(depth, 7.0f);
  const auto [sphere, frame] = Put({Kind::kSphere, {0.5, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0.2, 0.2, 0.8}});
  GuestFrame call(g, 0);
  WriteStackArgument<u32>(g, call, 8, list);
  EXPECT_EQ(g.CallAt<u32>(AddressOf(wr::CollideTriangleSphere), triangle, edges, 0u, normal, sphere, frame, depth, best) &
                0xFF,
            0u);
  EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), 1);
  EXPECT_EQ(GetVec(list)[2], 1.0f);
  EXPECT_EQ(g.Read<float>(depth), 7.0f);
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(g.Read<u32>(edges + 4 * i), 0xE0E0E0E0u);  // no edge written
}

// ---- Resting on mesh geometry -----------------------------------------------------

// A flat square of two triangles at z = 0 (normals up) in block 0 of a mesh;
// the shapes rest 0.1 deep in it. Every step runs the routines bound at their
// addresses (the shapes' bounds, slot 23, are a generous box).
class MeshRestTest : public SeparatingAxisDriversTest {
 protected:
  void SetUp() override {
    SeparatingAxisDriversTest::SetUp();
    mesh = env.Alloc(256);
    const u32 vertices = env.Alloc(64), planes = env.Alloc(16), triangles = env.Alloc(32), boxes = env.Alloc(32);
    const V4 corners[4] = {{-2, -2, 0, 1}, {2, -2, 0, 1}, {2, 2, 0, 1}, {-2, 2, 0, 1}};
    for (u32 k = 0; k < 4; ++k) PutVec(vertices + 16 * k, corners[k]);
    PutVec(planes, {0, 0, 1, 0});
    const u16 indices[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (u32 t = 0; t < 2; ++t) {
      // Each triangle record takes 16 bytes: three corner indices of two bytes from the start, and
      // the feature mask at byte 14.
      for (u32 c = 0; c < 3; ++c) g.Write<u16>(triangles + 16 * t + 2 * c, indices[t][c]);
      g.Write<u16>(triangles + 16 * t + 14, 0x3F);  // every edge and corner owns its axes
    }
    // The square is flat, so its box is given a thickness of 0.01 each way around z = 0.
    PutVec(boxes, {-2, -2, -0.01f, 0});
    PutVec(boxes + 16, {2, 2, 0.01f, 0});
    g.Write<u32>(mesh + offsetof(CollisionMesh, vertices), vertices);
    g.Write<u32>(mesh + offsetof(CollisionMesh, planes), planes);
    g.Write<u32>(mesh + offsetof(CollisionMesh, triangles), triangles);
    g.Write<u32>(mesh + offsetof(CollisionMesh, part_boxes), boxes);
    blocks = CountedWords(6);
    g.Write<u16>(blocks + offsetof(MeshPart, count), 2);
    g.Write<u32>(mesh + offsetof(CollisionMesh, parts), blocks);
    mesh_frame = Frame();
    // Stands in for the shape's bounds routine and writes the low corner at the address in r4 and
    // the high one 16 bytes on. At 5 each way it covers the whole square, so the bounds cannot
    // rule out a contact.
    bounds = &env.AddFake("bounds").Does([this](PPCContext& c, u8*) {
      PutVec(c.r4.u32, {-5, -5, -5, 0});
      PutVec(c.r4.u32 + 16, {5, 5, 5, 0});
    });
  }
  // The shape of Put with its bounds slot.
  std::pair<u32, u32> Resting(const Shape& s) {
    const auto [shape, frame] = Put(s);
    // Put fills slot 38 alone, so the bounds slot is added to the table that the shape's first
    // word points to.
    env.PutTitle<u32>(g.Read<u32>(shape) + 4 * shape::kBoundsSlot, bounds->address());
    return {shape, frame};
  }
  u32 mesh = 0, blocks = 0, mesh_frame = 0;
  guest::testing::FakeFunction* bounds = nullptr;
};

TEST_F(MeshRestTest, ABoxOrACapsuleRestingOnTheBlockGetsItsContacts) {
  // The lying rows turn the third axis onto x, which lays a capsule's core flat above the square.
  const D3 flat[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, lying[3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
  struct Case {
    const char* name;
    u32 entry;  // the mesh's swapped entry of the shape
    Shape shape;
    u32 contacts;
  };
  // Both reach 0.1 under the plane: the box at 0.9 - 1 and the capsule at 0.4 - 0.5.
  const Case cases[] = {
      {"box", 0x820F8E48, {Kind::kBox, {1, 1, 1}, {flat[0], flat[1], flat[2]}, {0, 0, 0.9}}, 6},
      // The core segment clipped against each triangle as a closed loop: its
      // crossing of the shared edge comes twice.
      {"capsule", 0x820F8F78, {Kind::kCapsule, {0.5, 1, 0}, {lying[0], lying[1], lying[2]}, {0, 0, 0.4}}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [shape, frame] = Resting(c.shape);
    const u32 list = List();
    EXPECT_EQ(env.Call<u32>(c.entry, mesh, shape, 0u, 0u, mesh_frame, frame, list), 1u);
    EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), 0);
    const u32 count = g.Read<u32>(list + offsetof(ContactList, count));
    EXPECT_EQ(count, c.contacts);
    std::vector<u32> triangles;
    for (u32 i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      const u32 contact = Contact(list, i);
      // From the mesh towards the shape, 0.1 deep; one point on each surface.
      ExpectNear(GetVec(contact), {0, 0, 1}, 1e-5f);
      EXPECT_NEAR(g.Read<float>(contact + offsetof(ListedContact, depth)), 0.1f, 1e-5f);
      const float za = GetVec(contact + offsetof(ListedContact, first_point))[2],
                  zb = GetVec(contact + offsetof(ListedContact, second_point))[2];
      // The lower point lies on the shape's underside and the upper one on the plane. Taking the
      // smaller and the larger leaves open which is stored first.
      EXPECT_NEAR(std::min(za, zb), -0.1f, 1e-5f);
      EXPECT_NEAR(std::max(za, zb), 0.0f, 1e-5f);
      EXPECT_EQ(g.Read<u8>(contact + offsetof(ListedContact, tag_d)), 0u);  // block 0
      triangles.push_back(g.Read<u8>(contact + offsetof(ListedContact, tag_b)));
    }
    // Contacts must come from both triangles; a count alone would also pass if one of them gave
    // them all.
    EXPECT_NE(std::find(triangles.begin(), triangles.end(), 0u), triangles.end());
    EXPECT_NE(std::find(triangles.begin(), triangles.end(), 1u), triangles.end());

    // Lifted clear of the plane, the shape meets nothing.
    Shape lifted = c.shape;
    // The lowest point moves from -0.1 to 0.1, above the mesh box's top at 0.01, while the faked
    // bounds still overlap it.
    lifted.position.z += 0.2;
    const auto [above, above_frame] = Resting(lifted);
    const u32 empty = List();
    EXPECT_EQ(env.Call<u32>(c.entry, mesh, above, 0u, 0u, mesh_frame, above_frame, empty), 0u);
    EXPECT_EQ(g.Read<u32>(empty + offsetof(ContactList, count)), 0u);
  }
}

// ---- Sphere chains meeting capsules -----------------------------------------------

TEST_F(SeparatingAxisDriversTest, ASphereChainMeetsACapsule) {
  // A chain of three spheres up its third axis at the origin; a capsule lying
  // along x whose core passes 0.9 above the chain's frame: the middle sphere
  // (offset 1, radius 0.25) reaches 0.1 into the capsule (radius 0.25), the
  // others stay clear.
  for (u32 slot = 0; slot < 40; ++slot) env.PutTitle<u32>(ct::kSphereVtable + 4 * slot, 0);
  // The chain's spheres are tested as sphere shapes of their own, so the sphere table needs its
  // feature routine in slot 38.
  env.PutTitle<u32>(ct::kSphereVtable + 4 * 38, AddressOf(guest::objects::routine::SphereSupportFeature));
  const u32 chain = env.Alloc(288);
  Class475Construct(g, chain, 0);
  const float spheres[3][2] = {{0, 0.25f}, {1, 0.25f}, {2.2f, 0.25f}};
  for (u32 i = 0; i < 3; ++i) {
    // Each sphere takes 16 bytes, with its offset along the third axis at byte 8 and its radius at
    // byte 12.
    g.Write<float>(chain + offsetof(SphereChainShape, spheres) + 16 * i + 8, spheres[i][0]);
    g.Write<float>(chain + offsetof(SphereChainShape, spheres) + 16 * i + 12, spheres[i][1]);
  }
  g.Write<s32>(chain + offsetof(SphereChainShape, count), 3);
  const u32 chain_frame = Frame();
  // The core runs along x at y = 0.4 and z = 1, so it passes 0.4 from the middle sphere's centre:
  // 0.25 + 0.25 - 0.4 = 0.1 deep. The outer two are about 1.08 and 1.26 away, well over the 0.5 of
  // both radii.
  const auto [capsule, capsule_frame] =
      Put({Kind::kCapsule, {0.25, 1, 0}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {0, 0.4, 1}});
  const u32 list = List();
  EXPECT_EQ(env.Call<u32>(0x820F9328, chain, capsule, 0u, 0u, chain_frame, capsule_frame, list), 1u);
  const u32 count = g.Read<u32>(list + offsetof(ContactList, count));
  ASSERT_GT(count, 0u);
  for (u32 i = 0; i < count; ++i) {
    const u32 contact = Contact(list, i);
    // The tag carries the index of the sphere in the chain, here the second of three.
    EXPECT_EQ(g.Read<u8>(contact + offsetof(ListedContact, tag_a)), 1u) << "the middle sphere";
    ExpectNear(GetVec(contact), {0, 1, 0}, 1e-5f);  // from the sphere towards the capsule
    EXPECT_NEAR(g.Read<float>(contact + offsetof(ListedContact, depth)), 0.1f, 1e-5f);
  }
  // Moved off, no sphere meets it.
  const auto [away, away_frame] =
      Put({Kind::kCapsule, {0.25, 1, 0}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {0, 0.6, 1}});
  const u32 empty = List();
  // At y = 0.6 the core is 0.1 beyond the two radii even for the middle sphere, so the result and
  // the count are both 0.
  EXPECT_EQ(env.Call<u32>(0x820F9328, chain, away, 0u, 0u, chain_frame, away_frame, empty), 0u);
  EXPECT_EQ(g.Read<u32>(empty + offsetof(ContactList, count)), 0u);
}

}  // namespace
}  // namespace corvale::guest::world::testing
