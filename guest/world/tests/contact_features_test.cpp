// The pair dispatch and the feature pair routines against host geometry in
// double precision.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "guest/effects/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::testing {
namespace {

namespace fc = feature_contact;
namespace ct = guest::core::title;
namespace wr = guest::world::routine;

// These values index the rows and columns of the five by five pair table and also fill the top
// four bits of a feature code, so they cannot be renumbered on one side alone.
constexpr u32 kPoint = 0, kSegment = 1, kTriangle = 2, kPolygon = 3, kDisc = 4;
constexpr float kParallel = 1.0e-5f;
constexpr V4 kSnap = {2.0e-3f, 3.0e-3f, 4.0e-3f, 1.0e30f};

struct D3 {
  double x, y, z;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(double s, D3 a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Divides by the length without a check, so a zero vector gives values that are not finite.
// Callers pass edges, normals and directions of nonzero length.
D3 Unit(D3 a) { return (1.0 / std::sqrt(Dot(a, a))) * a; }
D3 Of(const V4& v) { return {v[0], v[1], v[2]}; }
V4 Of(D3 d, float w = 0) { return {float(d.x), float(d.y), float(d.z), w}; }

// Packs the kind from bit 12 up, a in bits 6 to 11 and b in bits 0 to 5. Ids and indices are kept
// modulo 64: with kind 2 and id 70, 70 & 63 is 6, so the code is 0x2180. Tests use ids above 63 to
// exercise that masking.
u16 Code(u32 kind, u32 a, u32 b) { return u16((kind << 12) | (a & 63) << 6 | (b & 63)); }

class ContactFeatureTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    PutLibraryTitleData();
    // Written after the library's data, so these are the values the routines read whatever the
    // shared set put there.
    env.PutTitle<float>(ct::kCubeNear, kParallel);
    env.PutTitle<float>(ct::kFloatTwo, 2.0f);
    for (u32 i = 0; i < 4; ++i) env.PutTitle<float>(guest::world::title::kSnapTolerance + 4 * i, kSnap[i]);
  }

  // A feature record: its vertices, indices, kind, id and edge mask.
  u32 Feature(u32 kind, const std::vector<V4>& vertices, std::vector<u32> indices = {}, u32 id = 9,
              u32 edge_mask = 0xFFFFFFFF) {
    // Vertices lie 16 bytes apart from the start of the record, and the outline holds indices into
    // them. What is not written here keeps its allocated contents, which the clip tests expect to
    // be zero.
    const u32 f = env.Alloc(sizeof(ShapeRecord));
    for (u32 i = 0; i < vertices.size(); ++i) PutVec(f + 16 * i, vertices[i]);
    // With no indices given, the outline is 0, 1, 2 and so on in vertex order. A disc passes no
    // vertices either, so its count stays 0.
    if (indices.empty()) {
      for (u32 i = 0; i < vertices.size(); ++i) indices.push_back(i);
    }
    for (u32 i = 0; i < indices.size(); ++i) g.Write<u32>(f + offsetof(ShapeRecord, outline) + 4 * i, indices[i]);
    g.Write<u32>(f + offsetof(ShapeRecord, count), u32(indices.size()));
    g.Write<u32>(f + offsetof(ShapeRecord, vertex_count), u32(vertices.size()));
    g.Write<u32>(f + offsetof(ShapeRecord, kind), kind);
    g.Write<u32>(f + offsetof(ShapeRecord, feature_id), id);
    g.Write<u32>(f + offsetof(ShapeRecord, edge_mask), edge_mask);
    return f;
  }
  u32 Disc(D3 centre, D3 normal, double radius, u32 id) {
    const u32 f = Feature(kDisc, {}, {}, id);
    // The helper axis switches from x to y when the normal leans towards x, since a cross product
    // with a parallel axis would be zero and could not be normalised. For the normal (0, 0, 1)
    // this gives u1 = (0, 1, 0) and u2 = (-1, 0, 0).
    const D3 u1 = Unit(Cross(normal, std::abs(normal.x) < 0.9 ? D3{1, 0, 0} : D3{0, 1, 0}));
    const D3 u2 = Cross(Unit(normal), u1);
    PutVec(f + offsetof(ShapeRecord, disc_axis_a), Of(u1));
    PutVec(f + offsetof(ShapeRecord, disc_axis_b), Of(u2));
    // The normal is stored at the length given, while the two rim axes are always unit vectors.
    // The point and disc test depends on this difference.
    PutVec(f + offsetof(ShapeRecord, disc_axis), Of(normal));
    PutVec(f + offsetof(ShapeRecord, disc_centre), Of(centre, 1));
    g.Write<float>(f + offsetof(ShapeRecord, disc_radius), float(radius));
    return f;
  }
  // A result buffer of 32 entries between two guard words.
  u32 Results() {
    // The 32 spare bytes are split into 16 before and 16 after the entries. The guards take the
    // word right before entry 0 and the word right after entry 31, so an overrun of a single word
    // on either side shows.
    const u32 block = env.Alloc(fc::kSize * 32 + 32);
    g.Write<u32>(block + 12, kGuard);
    g.Write<u32>(block + 16 + fc::kSize * 32, kGuard);
    return block + 16;
  }
  void ExpectGuards(u32 results) {
    EXPECT_EQ(g.Read<u32>(results - 4), kGuard);
    EXPECT_EQ(g.Read<u32>(results + fc::kSize * 32), kGuard);
  }
  D3 First(u32 results, u32 k) { return Of(GetVec(results + fc::kSize * k + fc::kFirst)); }
  D3 Second(u32 results, u32 k) { return Of(GetVec(results + fc::kSize * k + fc::kSecond)); }
  // Besides the two codes this requires the word at kZero to be 0, so it checks what a routine
  // wrote for the whole tail of the result that the tests look at.
  void ExpectCodes(u32 results, u32 k, u16 a, u16 b) {
    EXPECT_EQ(g.Read<u16>(results + fc::kSize * k + fc::kKeyA), a) << "result " << k;
    EXPECT_EQ(g.Read<u16>(results + fc::kSize * k + fc::kKeyB), b) << "result " << k;
    EXPECT_EQ(g.Read<u32>(results + fc::kSize * k + fc::kZero), 0u) << "result " << k;
  }

  static constexpr u32 kGuard = 0xA5A5F00D;
};

// A tolerance of 0 demands exact equality, which is used where a routine should copy a point and
// not compute it.
void ExpectNearD(D3 actual, D3 expected, double tolerance = 1e-5) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// ---- Dispatch --------------------------------------------------------------------

class CollideShapePairTest : public ContactFeatureTest {
 protected:
  void SetUp() override {
    ContactFeatureTest::SetUp();
    // Each upper-triangle entry its own fake, which writes one result whose
    // points and codes name the entry.
    for (u32 first = 0; first < 5; ++first) {
      for (u32 second = 0; second < 5; ++second) {
        const u32 entry = first * 5 + second;
        u32 address = 0;
        // Only pairs with second >= first get a fake. Entry 12, two triangles, and the entries
        // below the diagonal hold address 0, so the dispatcher has to exchange its features to
        // reach a routine for kinds in descending order.
        if (second >= first && entry != 12) {
          routines[entry] = &env.AddFake("pair " + std::to_string(entry));
          // The fake reads produced through this when it is called, so a test may change the
          // number of results after SetUp. The output buffer is the third argument, in r5, and the
          // count goes back in r3.
          routines[entry]->Does([entry, this](PPCContext& c, u8*) {
            const u32 out = c.r5.u32;
            for (u32 k = 0; k < produced; ++k) {
              PutVec(out + fc::kSize * k, {float(entry), float(k), 1, 1});
              PutVec(out + fc::kSize * k + 16, {2, float(entry), float(k), 1});
              g.Write<u16>(out + fc::kSize * k + fc::kKeyA, u16(0x100 + entry));
              g.Write<u16>(out + fc::kSize * k + fc::kKeyB, u16(0x200 + k));
              // A nonzero pattern, unlike the 0 that the tested pair routines leave here, so that
              // a contact which fails to carry this word over is noticed.
              g.Write<u32>(out + fc::kSize * k + fc::kZero, 0x01020304u + k);
            }
            c.r3.u64 = produced;
          });
          address = routines[entry]->address();
        }
        env.PutTitle<u32>(guest::effects::title::kPairTestTable + 4 * entry, address);
      }
    }
  }
  void Collide(u32 a, u32 b, u32 list, u32 flag, u32 matrix, float depth) {
    // The normal comes from the member, so a test must allocate it before the first call. The
    // fifth argument is a fixed marker that no expectation looks at.
    env.Call(AddressOf(wr::CollideShapePair), a, b, list, normal, 0xDEADu, flag, matrix, depth);
  }

  // Indexed like the guest table. Null where the table entry is 0, so loops over it must test the
  // pointer first.
  guest::testing::FakeFunction* routines[25] = {};
  u32 produced = 1;
  u32 normal = 0;
};

TEST_F(CollideShapePairTest, EveryKindPairReachesItsRoutineInTheTablesOrder) {
  normal = env.Alloc(16);
  // The fourth lane is nonzero to tell the two paths apart: it comes through unchanged without the
  // matrix and becomes 0 with it.
  PutVec(normal, {0.25f, -0.5f, 0.75f, 0.125f});
  // A rotation about z by 90 degrees, then a move.
  const u32 matrix = env.Alloc(64);
  // The rows are the images of the axes, with the move in the last row. A point (x, y, z)
  // therefore lands at (10 - y, 20 + x, 30 + z).
  PutVec(matrix, {0, 1, 0, 0});
  PutVec(matrix + 16, {-1, 0, 0, 0});
  PutVec(matrix + 32, {0, 0, 1, 0});
  PutVec(matrix + 48, {10, 20, 30, 1});
  for (u32 flag : {0u, 0x100u, 1u}) {  // only the low byte of the flag counts
    for (u32 ka = 0; ka < 5; ++ka) {
      for (u32 kb = 0; kb < 5; ++kb) {
        SCOPED_TRACE("kinds " + std::to_string(ka) + ", " + std::to_string(kb) + " flag " + std::to_string(flag));
        const u32 a = Feature(ka, {{1, 1, 1, 1}}), b = Feature(kb, {{2, 2, 2, 1}});
        const u32 list = List();
        const bool swapped = ka > kb;
        // The smaller kind always picks the row. Kinds 3 and 1 give entry 1 * 5 + 3 = 8, the same
        // as kinds 1 and 3, with b passed as the first feature.
        const u32 entry = swapped ? kb * 5 + ka : ka * 5 + kb;
        // The fakes keep their calls over the whole test, and an entry off the diagonal is reached
        // from both orders and under three flags, so only the growth by one is meaningful.
        const size_t before = routines[entry] ? routines[entry]->calls().size() : 0;
        Collide(a, b, list, flag, matrix, 0.375f);
        if (entry == 12) {  // two triangles: no routine, no contact
          EXPECT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 0u);
          continue;
        }
        ASSERT_EQ(routines[entry]->calls().size(), before + 1);
        const auto& call = routines[entry]->calls().back();
        EXPECT_EQ(u32(call.r[0]), swapped ? b : a);
        EXPECT_EQ(u32(call.r[1]), swapped ? a : b);
        EXPECT_EQ(call.f[0], 0.375);
        ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 1u);
        const u32 contact = Contact(list, 0);
        // These expectations do not depend on swapped: the contact keeps the points and codes in
        // the order the routine wrote them, and the normal keeps its sign, even when the features
        // were exchanged for the call.
        V4 n = {0.25f, -0.5f, 0.75f, 0.125f}, pa = {float(entry), 0, 1, 1}, pb = {2, float(entry), 0, 1};
        if ((flag & 0xFF) != 0) {
          // The rows' fourth lanes are 0; the position row adds its own.
          const auto turn = [](V4 v) { return V4{-v[1], v[0], v[2], 0}; };
          n = turn(n);
          pa = turn(pa), pb = turn(pb);
          // Only the points receive the move and a fourth lane of 1; the normal is turned and
          // nothing more. For entry 8, pa = (8, 0, 1) turns into (0, 8, 1) and ends at (10, 28,
          // 31, 1).
          for (u32 i = 0; i < 4; ++i) pa[i] += i < 3 ? 10.0f * float(i + 1) : 1.0f, pb[i] += i < 3 ? 10.0f * float(i + 1) : 1.0f;
        }
        ExpectNear(GetVec(contact), n);
        EXPECT_EQ(GetVec(contact)[3], n[3]);
        EXPECT_EQ(GetVec(contact + 16), pa);
        EXPECT_EQ(GetVec(contact + 32), pb);
        EXPECT_EQ(g.Read<float>(contact + 48), 0.375f);
        EXPECT_EQ(g.Read<u16>(contact + 52), 0x100 + entry);
        EXPECT_EQ(g.Read<u16>(contact + 54), 0x200);
        EXPECT_EQ(g.Read<u32>(contact + 56), 0x01020304u);
      }
    }
  }
}

TEST_F(CollideShapePairTest, KindsOutsideTheTableAndEmptyEntriesMakeNoCall) {
  normal = env.Alloc(16);
  const u32 identity = Frame();
  // 5 is the first kind past the table, and 0xFFFFFFFF is -1 when read as signed, so a signed
  // upper bound alone would let it through. Each is tried on both sides because the exchange moves
  // the larger kind.
  for (const u32 bad : {5u, 0xFFFFFFFFu}) {
    const u32 list = List();
    Collide(Feature(bad, {{0, 0, 0, 1}}), Feature(kPoint, {{0, 0, 0, 1}}), list, 0, identity, 1.0f);
    Collide(Feature(kPoint, {{0, 0, 0, 1}}), Feature(bad, {{0, 0, 0, 1}}), list, 0, identity, 1.0f);
    EXPECT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 0u);
  }
  // An entry cleared in both orders: no call of guest address 0.
  env.PutTitle<u32>(guest::effects::title::kPairTestTable + 4 * 1, 0);
  const u32 list = List();
  // Segment and point are exchanged and look up entry 1, just cleared. The mirrored entry 5 has
  // been 0 since SetUp, so neither order can find a routine.
  Collide(Feature(kSegment, {{0, 0, 0, 1}}), Feature(kPoint, {{0, 0, 0, 1}}), list, 0, identity, 1.0f);
  EXPECT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 0u);
  for (const auto* routine : routines) {
    if (routine) {
      EXPECT_TRUE(routine->calls().empty()) << routine->name();
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(CollideShapePairTest, TheListsCapacityAndTheBuffersBoundTheContacts) {
  normal = env.Alloc(16);
  const u32 identity = Frame();
  // 31 held, three found: one appended, the rest dropped.
  produced = 3;
  u32 list = List();
  g.Write<u32>(list + offsetof(ContactList, count), 31);
  Collide(Feature(kPoint, {{0, 0, 0, 1}}), Feature(kDisc, {}), list, 1, identity, 0.5f);
  EXPECT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 32u);
  // Slot 31 must hold result 0 of entry 4, point with disc. This shows that the earliest result is
  // the one kept when the list fills up.
  EXPECT_EQ(GetVec(Contact(list, 31) + 16), (V4{4, 0, 1, 1}));
  // A routine claiming more results than the buffer holds: 32 are taken.
  produced = 32;
  // This fake writes nothing and only claims 40 results. The bound must therefore come from the
  // caller, which would otherwise read eight entries past the end of its buffer.
  routines[0]->Does([&](PPCContext& c, u8*) { c.r3.u64 = 40; });
  list = List();
  Collide(Feature(kPoint, {{0, 0, 0, 1}}), Feature(kPoint, {{0, 0, 0, 1}}), list, 0, identity, 0.5f);
  EXPECT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 32u);
  // A damaged (negative) count never writes before the list's entries.
  list = List();
  g.Write<s32>(list + offsetof(ContactList, count), -3);
  const u32 contact = env.Alloc(64);
  PutVec(contact, {7, 7, 7, 7});
  env.Call(AddressOf(guest::render::routine::ContactListAppend), list, contact);
  EXPECT_EQ(g.Read<s32>(list + offsetof(ContactList, count)), -3);
  // Every word except the count must still be zero, so the append may neither store the contact at
  // a negative index nor touch the list anywhere else.
  for (u32 at = 0; at < sizeof(ContactList); at += 4) {
    if (at != offsetof(ContactList, count)) {
      EXPECT_EQ(g.Read<u32>(list + at), 0u) << at;
    }
  }
}

// ---- Point features ------------------------------------------------------------------

TEST_F(ContactFeatureTest, PointsProjectOntoTheOtherFeaturesPlane) {
  const V4 p = {0.3f, -1.7f, 2.25f, 1};
  struct Case {
    const char* name;
    std::vector<V4> planar;
    u32 kind;
  } cases[] = {
      {"triangle", {{1, 0, 0.5f, 1}, {0, 2, -0.25f, 1}, {-1, -0.5f, 1, 1}}, kTriangle},
      // Only the first three indexed vertices make the plane of a polygon.
      {"polygon", {{1, 0, 0.5f, 1}, {0, 2, -0.25f, 1}, {-1, -0.5f, 1, 1}, {5, 5, 5, 1}}, kPolygon},
      {"point on the plane", {{0.3f, -1.7f, 2.25f, 1}, {1, -1.7f, 2.25f, 1}, {0.3f, 0, 2.25f, 1}}, kTriangle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The point's real vertex is number 1, with a decoy at number 0, so the routine has to go
    // through the outline. The index shows up in its code, and the planar id 70 shows up as 6.
    const u32 point = Feature(kPoint, {{9, 9, 9, 1}, p}, {1}), planar = Feature(c.kind, c.planar, {}, 70);
    const u32 out = Results();
    EXPECT_EQ(env.Call<u32>(AddressOf(wr::PairPointPlane), point, planar, out), 1u);
    // The sign of this normal has no effect, since the projection uses it twice. In the last case
    // the first vertex is the point itself, so the offset is 0 and both results coincide.
    const D3 a = Of(c.planar[0]), n = Unit(Cross(Of(c.planar[1]) - a, Of(c.planar[2]) - Of(c.planar[1])));
    const D3 pd = Of(p);
    ExpectNearD(First(out, 0), pd, 0);
    ExpectNearD(Second(out, 0), pd + Dot(n, a - pd) * n);
    ExpectCodes(out, 0, Code(kPoint, 1, 0), Code(c.kind, 70, 0));
  }
  // A disc's plane uses its normal as stored, not normalised.
  const u32 point = Feature(kPoint, {p}), disc = Disc({1, 2, 3}, {0, 0, 2}, 0.5, 66);
  const u32 out = Results();
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::PairPointDisc), point, disc, out), 1u);
  // The stored normal has length 2, so it scales the offset twice. The point is 0.75 below the
  // centre in z: 2 * 0.75 = 1.5, times 2 is 3, and z ends at 5.25, where a unit normal would give
  // 3.
  ExpectNearD(Second(out, 0), Of(p) + Dot(D3{0, 0, 2}, D3{1, 2, 3} - Of(p)) * D3{0, 0, 2});
  ExpectCodes(out, 0, Code(kPoint, 0, 0), Code(kDisc, 66, 0));
}

// ---- Two segments ---------------------------------------------------------------------

TEST_F(ContactFeatureTest, SegmentPairsMeetAtTheirClosestPointsOrOverlapEnds) {
  // B's outline runs backwards, 1 then 0, so its code must read (1, 0) while A's reads (0, 1).
  // That tells apart a routine that names indices from one that names positions.
  const auto pair = [&](std::vector<V4> a, std::vector<V4> b, u32 mask_a = 0xFFFFFFFF, u32 mask_b = 0xFFFFFFFF) {
    const u32 out = Results();
    const u32 n = env.Call<u32>(AddressOf(wr::PairSegmentSegment), Feature(kSegment, a, {0, 1}, 0, mask_a),
                                Feature(kSegment, b, {1, 0}, 0, mask_b), out);
    ExpectGuards(out);
    return std::pair{n, out};
  };
  // Two skew segments crossing: the closest points of the two lines.
  {
    const D3 a0 = {-1, 0.2, 0}, a1 = {2, 0.1, 0.3}, b0 = {0.5, -1, 1}, b1 = {0.4, 2, -1};
    const auto [n, out] = pair({Of(a0, 1), Of(a1, 1)}, {Of(b0, 1), Of(b1, 1)});
    ASSERT_EQ(n, 1u);
    const D3 da = a1 - a0, db = b1 - b0, w = a0 - b0;
    const double aa = Dot(da, da), ab = Dot(da, db), bb = Dot(db, db), d = Dot(da, w), e = Dot(db, w);
    // The minimum of the squared distance between a0 + s * da and b0 + t * db. The divisor is the
    // squared length of the cross product of da and db, which is zero for parallel segments, so
    // this formula serves only the skew case.
    const double s = (ab * e - bb * d) / (aa * bb - ab * ab), t = (aa * e - ab * d) / (aa * bb - ab * ab);
    ExpectNearD(First(out, 0), a0 + s * da);
    ExpectNearD(Second(out, 0), b0 + t * db);
    ExpectCodes(out, 0, Code(kSegment, 0, 1), Code(kSegment, 1, 0));
  }
  // The closest point of A's line beyond a1: A's point is a1, B's the point of B nearest a1.
  {
    const auto [n, out] = pair({{0, 0, 0, 1}, {1, 0, 0, 1}}, {{3, -1, 1, 1}, {3, 1, 1, 1}});
    ASSERT_EQ(n, 1u);
    ExpectNearD(First(out, 0), {1, 0, 0});
    ExpectNearD(Second(out, 0), {3, 0, 1});
  }
  // Parallel segments give two results. A's points are the middle two of the four ends sorted
  // along A, and B's are those clamped to B. With A from 0 to 2 and B from 3 to 4, the middle ends
  // are 2 and 3, so A's second point lies beyond A, and both of B's points are at 3.
  struct Parallel {
    const char* name;
    std::vector<V4> b;
    D3 s1, s2;  // A's points
    D3 b1, b2;  // B's points
  } parallel[] = {
      {"overlapping", {{1.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}}, {0.5, 0, 0}, {1.5, 0, 0}, {0.5, 0.5, 0}, {1.5, 0.5, 0}},
      {"disjoint", {{3, 0, 0, 1}, {4, 0, 0, 1}}, {2, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}},
      {"disjoint before", {{-3, 1, 0, 1}, {-1, 1, 0, 1}}, {-1, 0, 0}, {0, 0, 0}, {-1, 1, 0}, {-1, 1, 0}},
      {"touching", {{2, 0.25f, 0, 1}, {5, 0.25f, 0, 1}}, {2, 0, 0}, {2, 0, 0}, {2, 0.25, 0}, {2, 0.25, 0}},
  };
  for (const auto& c : parallel) {
    SCOPED_TRACE(c.name);
    const auto [n, out] = pair({{0, 0, 0, 1}, {2, 0, 0, 1}}, c.b);
    ASSERT_EQ(n, 2u);
    ExpectNearD(First(out, 0), c.s1);
    ExpectNearD(First(out, 1), c.s2);
    ExpectNearD(Second(out, 0), c.b1);
    ExpectNearD(Second(out, 1), c.b2);
    ExpectCodes(out, 1, Code(kSegment, 0, 1), Code(kSegment, 1, 0));
  }
  // A segment with edge mask 0 meets nothing, whichever side it is.
  EXPECT_EQ(pair({{0, 0, 0, 1}, {1, 0, 0, 1}}, {{0, -1, 0, 1}, {0, 1, 0, 1}}, 0).first, 0u);
  EXPECT_EQ(pair({{0, 0, 0, 1}, {1, 0, 0, 1}}, {{0, -1, 0, 1}, {0, 1, 0, 1}}, 0xFFFFFFFF, 0).first, 0u);
}

// ---- Two discs -------------------------------------------------------------------------

TEST_F(ContactFeatureTest, DiscPairsGiveRimOrCrossingPoints) {
  const D3 up = {0, 0, 1};
  const auto ProjectOnto = [](D3 p, D3 n, D3 c) { return p + Dot(n, c - p) * n; };
  // R-A and R-B: the smaller rim, projected onto the other disc's plane.
  for (const bool a_small : {true, false}) {
    SCOPED_TRACE(a_small ? "A's rim" : "B's rim");
    const D3 ca = {0, 0, 0}, cb = {0.2, 0.1, 0.5};
    // The small rim lies well inside the large disc, as the centres are about 0.22 apart in the
    // plane and the radii are 0.5 and 3. The height of 0.5 between the planes makes the projection
    // visible.
    const u32 a = Disc(ca, up, a_small ? 0.5 : 3.0, 70), b = Disc(cb, up, a_small ? 3.0 : 0.5, 3);
    const u32 out = Results();
    ASSERT_EQ(env.Call<u32>(AddressOf(wr::PairDiscDisc), a, b, out), 4u);
    const u32 small = a_small ? a : b;
    const D3 c = a_small ? ca : cb, other = a_small ? cb : ca;
    const D3 u1 = Of(GetVec(small + offsetof(ShapeRecord, disc_axis_a)));
    const D3 u2 = Of(GetVec(small + offsetof(ShapeRecord, disc_axis_b)));
    // The order is part of the expectation: plus and minus u2 come first, then u1, and k goes into
    // the low bits of both codes. First holds the smaller disc's rim point in both runs, while the
    // codes stay in the order A, B.
    const D3 rim[4] = {c + 0.5 * u2, c - 0.5 * u2, c + 0.5 * u1, c - 0.5 * u1};
    for (u32 k = 0; k < 4; ++k) {
      ExpectNearD(First(out, k), rim[k]);
      ExpectNearD(Second(out, k), ProjectOnto(rim[k], up, other));
      ExpectCodes(out, k, Code(kDisc, 70, k), Code(kDisc, 3, k));
    }
  }
  // X: two crossing circles in one plane.
  {
    const D3 ca = {0, 0, 0}, cb = {1.5, 0.5, 0};
    const double ra = 1.0, rb = 1.25;
    const u32 out = Results();
    ASSERT_EQ(env.Call<u32>(AddressOf(wr::PairDiscDisc), Disc(ca, up, ra, 70), Disc(cb, up, rb, 3), out), 4u);
    const D3 d = Unit(cb - ca);
    // q is how far from A's centre, along the line to B's, the chord through both crossings lies.
    // Here the squared distance is 2.5, so q = (2.5 + 1 - 1.5625) / 3.162, about 0.613, and h is
    // about 0.790.
    const double dist = std::sqrt(Dot(cb - ca, cb - ca)), q = (dist * dist + ra * ra - rb * rb) / (2 * dist);
    const double h = std::sqrt(ra * ra - q * q);
    const D3 m = ca + q * d, w = Cross(d, up);
    // First A's rim point towards B, then B's rim point towards A, then the two crossings. The
    // direction of w decides which crossing comes third.
    const D3 expected[4] = {ca + ra * d, cb - rb * d, m + h * w, m - h * w};
    for (u32 k = 0; k < 4; ++k) {
      ExpectNearD(First(out, k), expected[k]);
      ExpectNearD(Second(out, k), expected[k]);
      // These codes carry kind bits of 1, unlike the rim results above, which carry kDisc. The 6
      // is id 70 modulo 64.
      ExpectCodes(out, k, u16(0x1000 | 6 << 6 | k), u16(0x1000 | 3 << 6 | k));
      // Crossing points lie on both circles.
      if (k >= 2) {
        // Only B's circle needs checking, because q and h already place the expected points at
        // distance ra from A's centre.
        EXPECT_NEAR(std::sqrt(Dot(First(out, k) - cb, First(out, k) - cb)), rb, 1e-5);
      }
    }
  }
  // Touching rims are crossing circles; a little further apart, none.
  {
    const u32 out = Results();
    EXPECT_EQ(env.Call<u32>(AddressOf(wr::PairDiscDisc), Disc({0, 0, 0}, up, 1, 1), Disc({2, 0, 0}, up, 1, 2), out), 4u);
    // At a distance of exactly 2 the half chord is 0, so both crossings fall on the touching
    // point. Result 2 is the first of them.
    ExpectNearD(First(out, 2), {1, 0, 0});
    EXPECT_EQ(env.Call<u32>(AddressOf(wr::PairDiscDisc), Disc({0, 0, 0}, up, 1, 1), Disc({2.001, 0, 0}, up, 1, 2), out),
              0u);
  }
  // Coincident centres: equal radii give no finite crossing and no contact; a
  // smaller disc inside still gives its rim.
  {
    const u32 out = Results();
    EXPECT_EQ(env.Call<u32>(AddressOf(wr::PairDiscDisc), Disc({1, 1, 1}, up, 1, 1), Disc({1, 1, 1}, up, 1, 2), out), 0u);
    ExpectGuards(out);
    EXPECT_EQ(g.Read<u32>(out + fc::kKeyA), 0u);
    ASSERT_EQ(env.Call<u32>(AddressOf(wr::PairDiscDisc), Disc({1, 1, 1}, up, 0.5, 1), Disc({1, 1, 1}, up, 1, 2), out),
              4u);
    // Walks the eight vectors of the four results: k / 2 picks the result and k % 2 its first or
    // second point, 16 bytes apart. With the centres together, a direction between them would
    // divide by zero.
    for (u32 k = 0; k < 8; ++k) {
      for (const float v : GetVec(out + 16 * (k % 2) + fc::kSize * (k / 2))) EXPECT_TRUE(std::isfinite(v));
    }
  }
}

// ---- Clipping ---------------------------------------------------------------------------

struct HostEntry {
  // The point stays on the incident feature; code_a names the part of the reference that produced
  // it and code_b the part of the incident. Entries marked inactive stay in the list while
  // clipping goes on.
  D3 point;
  u16 code_a, code_b;
  bool inactive;
};

// The clip in double precision: each side plane keeps the points on its inner
// side and adds the crossings of the edges that pass through it.
std::vector<HostEntry> HostClip(const std::vector<D3>& reference, const std::vector<u32>& ref_indices,
                                const std::vector<D3>& incident, const std::vector<u32>& inc_indices, u32 ref_kind,
                                u32 ref_id, u32 mask, D3 n) {
  // Positions of the growing list read the incident's index array past its
  // count, where the record holds zeros.
  const auto inc_index = [&](u32 k) { return k < inc_indices.size() ? inc_indices[k] : 0u; };
  std::vector<HostEntry> list;
  for (u32 k = 0; k < inc_indices.size(); ++k) {
    // The incident points arrive already in outline order, so inc_indices serves only to name
    // them. An unclipped vertex is paired with the face of the reference.
    list.push_back({incident[k], u16(ref_kind << 12 | (ref_id & 63) << 6), u16((inc_indices[k] & 63) << 6), false});
  }
  const u32 count = u32(reference.size());
  for (u32 i = 0; i < count; ++i) {
    const u32 j = (i + 1) % count;
    // m points into the reference only because n is the library's normal, which is opposite to the
    // usual counter-clockwise one. For a counter-clockwise triangle n is (0, 0, -1), and the edge
    // from (0, 0) to (4, 0) gives m = (0, 4, 0). Reversing the winding flips n as well, so the
    // inner side stays the same. m need not be a unit vector, since only signs and ratios are
    // used.
    const D3 m = Cross(n, reference[i] - reference[j]);
    const double c = Dot(reference[i], m);
    std::vector<HostEntry> next;
    for (u32 k = 0; k < list.size(); ++k) {
      const u32 kn = (k + 1) % u32(list.size());
      const double s = Dot(list[k].point, m) - c, sn = Dot(list[kn].point, m) - c;
      if (s >= 0) next.push_back(list[k]);
      // Both signs must be strict. A point lying on the plane is already kept by the test above,
      // and counting it as a crossing too would add it twice.
      if ((s > 0 && sn < 0) || (s < 0 && sn > 0)) {
        const double t = -s / (sn - s);
        // With s = 1 and sn = -3, t is 0.25. The size test on i comes before the shift, because
        // shifting a 32-bit value by 32 or more is undefined.
        next.push_back({list[k].point + t * (list[kn].point - list[k].point),
                        u16(0x1000 | (ref_indices[i] & 63) << 6 | (ref_indices[j] & 63)),
                        u16(0x1000 | (inc_index(k) & 63) << 6 | (inc_index(kn) & 63)),
                        i >= 32 || ((mask >> i) & 1) == 0});
      }
    }
    if (next.empty()) return {};
    list = next;
  }
  std::vector<HostEntry> kept;
  // Inactive entries leave only now. Dropping them during the loop would change the outline that
  // later planes cut, and with it the remaining crossings.
  for (const auto& e : list) {
    if (!e.inactive) kept.push_back(e);
  }
  return kept;
}

TEST_F(ContactFeatureTest, ClippingAgainstAReferenceMatchesAClipInDouble) {
  // A reference triangle tilted out of the xy plane, an incident quadrangle
  // slightly above it that covers parts of its edges.
  const std::vector<D3> ref = {{0, 0, 0}, {4, 0, 0.5}, {1, 3.5, 0.25}};
  const std::vector<D3> inc = {{0.5, -1, 1}, {3.5, 0.5, 1.2}, {2, 2.5, 1.1}, {-0.5, 1, 0.9}};
  const std::vector<u32> ref_indices = {3, 4, 5}, inc_indices = {7, 2, 5, 1};
  // The outlines use scattered indices, so the arrays are sized by the highest index plus one and
  // the unused slots hold the origin. Reading vertices by position would pick up those fillers.
  std::vector<V4> ref_vertices(6, V4{0, 0, 0, 1}), inc_vertices(8, V4{0, 0, 0, 1});
  for (u32 i = 0; i < 3; ++i) ref_vertices[ref_indices[i]] = Of(ref[i], 1);
  for (u32 i = 0; i < 4; ++i) inc_vertices[inc_indices[i]] = Of(inc[i], 1);
  const D3 n = Unit(Cross(ref[2] - ref[1], ref[1] - ref[0]));  // the library's triangle normal
  // 0x5 switches off edge 1 alone. With 0 all crossings are dropped, and only incident vertices
  // inside the triangle can remain. HostClip does no snapping, so the shapes must keep their
  // crossings away from the triangle's corners.
  for (const u32 mask : {0xFFFFFFFFu, 0x5u, 0x0u}) {
    SCOPED_TRACE("mask " + std::to_string(mask));
    const u32 reference = Feature(kTriangle, ref_vertices, ref_indices, 77, mask);
    const u32 incident = Feature(kPolygon, inc_vertices, inc_indices, 12);
    const u32 out = Results();
    const u32 count = env.Call<u32>(AddressOf(wr::ClipFeatureAgainstPolygon), reference, incident, out, mask);
    const auto expected = HostClip(ref, ref_indices, inc, inc_indices, kTriangle, 77, mask, n);
    ASSERT_EQ(count, expected.size());
    ExpectGuards(out);
    for (u32 k = 0; k < count; ++k) {
      SCOPED_TRACE("result " + std::to_string(k));
      ExpectNearD(Second(out, k), expected[k].point, 1e-5);
      // The first point is the clipped point dropped onto the reference plane along its normal, so
      // the pair is separated only in that direction.
      ExpectNearD(First(out, k), expected[k].point - Dot(n, expected[k].point - ref[0]) * n, 1e-5);
      ExpectCodes(out, k, expected[k].code_a, expected[k].code_b);
    }
  }
}

TEST_F(ContactFeatureTest, ClippedPointsNearAReferenceVertexAreThatVertex) {
  // An incident square larger than the triangle, whose crossings fall on the
  // triangle's corners: each snaps to the corner against the incident face.
  const u32 reference = Feature(kTriangle, {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}}, {}, 5);
  // The segment runs above the edge from (0, 0) to (2, 0) and past both its ends, so the side
  // planes cut it at x = 0 and x = 2.
  const u32 incident = Feature(kSegment, {{-1, 0, 0.5f, 1}, {3, 0, 0.5f, 1}}, {}, 41);
  const u32 out = Results();
  const u32 count = env.Call<u32>(AddressOf(wr::ClipFeatureAgainstPolygon), reference, incident, out, 0xFFFFFFFFu);
  // The walk closes the segment's two entries into a loop, so each crossing
  // is made twice.
  ASSERT_EQ(count, 4u);
  for (u32 k = 0; k < count; ++k) {
    const D3 on = First(out, k);
    const u32 corner = on.x < 1 ? 0 : 1;
    ExpectNearD(on, {2.0 * corner, 0, 0});
    // A snapped result names the corner as a point, with its index in bits 6 to 11. The other code
    // has 3 in its kind bits although the incident was built as a segment, giving 0x3000 | 41 << 6
    // = 0x3A40.
    ExpectCodes(out, k, u16(corner << 6), u16(0x3000 | 41 << 6));
  }
  // An incident feature wholly outside one side plane: nothing.
  const u32 outside = Feature(kPolygon, {{5, 5, 1, 1}, {6, 5, 1, 1}, {6, 6, 1, 1}});
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::ClipFeatureAgainstPolygon), reference, outside, out, 0xFFFFFFFFu), 0u);
}

TEST_F(ContactFeatureTest, ClipListsStayWithinTheirThirtyTwoEntries) {
  const u32 reference = Feature(kPolygon, {{-10, -10, 0, 1}, {10, -10, 0, 1}, {10, 10, 0, 1}, {-10, 10, 0, 1}});
  // 33 indices: refused, the buffer's guards intact.
  std::vector<V4> many;
  for (u32 i = 0; i < 33; ++i) {
    const double a = 2 * 3.14159265358979 * i / 33;
    many.push_back({float(std::cos(a)), float(std::sin(a)), 1, 1});
  }
  u32 out = Results();
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::ClipFeatureAgainstPolygon), reference, Feature(kPolygon, many), out, ~0u), 0u);
  ExpectGuards(out);
  EXPECT_EQ(g.Read<u32>(out), 0u);
  // 32 points inside but one, which one side plane cuts off with two new
  // points: the list stops at 32.
  many.pop_back();
  for (auto& v : many) v[0] *= 9, v[1] *= 9;
  // The other 31 points reach at most 9 and stay inside the square. Cutting this one at x = 10
  // removes it and adds two crossings, so the full result would be 31 + 2 = 33.
  many[0] = {12, 0, 1, 1};
  out = Results();
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::ClipFeatureAgainstPolygon), reference, Feature(kPolygon, many), out, ~0u), 32u);
  ExpectGuards(out);
  // Edges from 32 on count as inactive: no host shift by 32 or more.
  std::vector<V4> ring;
  for (u32 i = 0; i < 40; ++i) {
    const double a = -2 * 3.14159265358979 * i / 40;
    ring.push_back({float(3 * std::cos(a)), float(3 * std::sin(a)), 0, 1});
  }
  const u32 big = Feature(kPolygon, ring);
  // A segment across the ring, crossing edge 20 and edge 39.
  const std::vector<D3> segment = {{-5, 0.01, 1}, {5, 0.01, 1}};
  // Edge 20 starts at (-3, 0) and edge 39 ends at (3, 0), both on the side of positive y. The
  // height of 0.01 keeps the crossings off those two vertices by more than the snap tolerances, so
  // the codes name edges and not corners.
  const u32 wide = Feature(kSegment, {Of(segment[0], 1), Of(segment[1], 1)});
  out = Results();
  std::vector<D3> ring_d;
  std::vector<u32> ring_indices;
  for (u32 i = 0; i < ring.size(); ++i) ring_d.push_back(Of(ring[i])), ring_indices.push_back(i);
  const D3 n = Unit(Cross(ring_d[2] - ring_d[1], ring_d[1] - ring_d[0]));
  const auto expected = HostClip(ring_d, ring_indices, segment, {0, 1}, kPolygon, 9, ~0u, n);
  const u32 count = env.Call<u32>(AddressOf(wr::ClipFeatureAgainstPolygon), big, wide, out, ~0u);
  ASSERT_EQ(count, expected.size());
  for (u32 k = 0; k < count; ++k) ExpectCodes(out, k, expected[k].code_a, expected[k].code_b);
  // Both crossings of edge 20 stay; those of edge 39 are dropped.
  EXPECT_EQ(count, 2u);
}

TEST_F(ContactFeatureTest, TheClippingEntriesPassTheirMasksAndPutTheSegmentsPointFirst) {
  const std::vector<V4> tri = {{0, 0, 0, 1}, {3, 0, 0, 1}, {0, 3, 0, 1}};
  const u32 segment = Feature(kSegment, {{-1, 1, 0.5f, 1}, {4, 1, 0.5f, 1}}, {}, 0);
  const u32 polygon = Feature(kPolygon, {{0.5f, 0.5f, 0.25f, 1}, {5, 0.5f, 0.25f, 1}, {0.5f, 5, 0.25f, 1}}, {}, 4);
  // The triangle's edge 1 (the slanted one) inactive: what it cuts is dropped.
  const u32 triangle = Feature(kTriangle, tri, {}, 2, 0x5);
  // reference, incident and mask describe the direct clip that the entry should amount to. The
  // mask is always that of the reference, so the triangle's 0x5 plays no part when it is the
  // incident in the last case.
  struct Case {
    const char* name;
    u32 routine, first, second, reference, incident, mask;
    bool exchanged;
  } cases[] = {
      {"segment, triangle", AddressOf(wr::PairSegmentTriangle), segment, triangle, triangle, segment, 0x5, true},
      {"segment, polygon", AddressOf(wr::PairSegmentPolygon), segment, polygon, polygon, segment, ~0u, true},
      {"triangle, polygon", AddressOf(wr::PairTrianglePolygon), triangle, polygon, triangle, polygon, 0x5, false},
      {"polygon, polygon", AddressOf(wr::PairPolygonPolygon), polygon, triangle, polygon, triangle, ~0u, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 out = Results(), direct = Results();
    const u32 n = env.Call<u32>(c.routine, c.first, c.second, out);
    const u32 expected = env.Call<u32>(AddressOf(wr::ClipFeatureAgainstPolygon), c.reference, c.incident, direct, c.mask);
    ASSERT_EQ(n, expected);
    // Without this, two empty results would agree and the comparison below would check nothing.
    EXPECT_GT(n, 0u);
    for (u32 k = 0; k < n; ++k) {
      const u32 r = out + fc::kSize * k, d = direct + fc::kSize * k;
      EXPECT_EQ(GetVec(r + fc::kFirst), GetVec(d + (c.exchanged ? fc::kSecond : fc::kFirst)));
      EXPECT_EQ(GetVec(r + fc::kSecond), GetVec(d + (c.exchanged ? fc::kFirst : fc::kSecond)));
      // Both sides read from the same offset even when the points are exchanged, so the codes stay
      // in the clip's order, reference first.
      EXPECT_EQ(g.Read<u32>(r + fc::kKeyA), g.Read<u32>(d + fc::kKeyA));
    }
  }
  // A segment with edge mask 0: nothing, against either.
  const u32 dead = Feature(kSegment, {{-1, 1, 0.5f, 1}, {4, 1, 0.5f, 1}}, {}, 0, 0);
  const u32 out = Results();
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::PairSegmentTriangle), dead, triangle, out), 0u);
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::PairSegmentPolygon), dead, polygon, out), 0u);
  EXPECT_EQ(g.Read<u32>(out), 0u);
}

// ---- The chord of a disc -----------------------------------------------------------------

TEST_F(ContactFeatureTest, DiscChordIntervalIsTheLineParameterWithinTheRadius) {
  // A disc in a tilted plane; lines in that plane through a point and a direction.
  const D3 normal = Unit({0.2, -0.3, 1}), centre = {1, 2, 3};
  const D3 e1 = Unit(Cross(normal, {1, 0, 0})), e2 = Cross(normal, e1);
  const double radius = 1.5;
  const u32 at = env.Alloc(64), ends = env.Alloc(16);
  const auto chord = [&](D3 point, D3 direction) {
    PutVec(at, Of(normal));
    PutVec(at + 16, Of(centre, 1));
    PutVec(at + 32, Of(point, 1));
    PutVec(at + 48, Of(direction));
    // The guards are put back before each call, so values left by an earlier call cannot pass for
    // this one's output.
    g.Write<u32>(ends, kGuard), g.Write<u32>(ends + 4, kGuard);
    return env.Call<u32>(AddressOf(wr::DiscChordInterval), at, at + 16, 0u, at + 32, at + 48, ends, ends + 4,
                         float(radius));
  };
  struct Case {
    double offset;  // the line's distance from the centre
    double along;   // the point's place along the line
  } cases[] = {{0.4, 2.0}, {-1.1, -0.5}, {0.0, 0.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    // e1 and e2 are perpendicular unit vectors, so the direction has length 1 and the line
    // parameter is a distance. The centre's foot on the line is then at parameter -along.
    const D3 direction = Unit(0.6 * e1 + 0.8 * e2), across = Unit(Cross(normal, direction));
    const D3 point = centre + c.offset * across + c.along * direction;
    ASSERT_EQ(chord(point, direction), 1u);
    // Half the chord by Pythagoras. For an offset of 0 and along 0.25, it is 1.5 and the interval
    // runs from -1.75 to 1.25.
    const double half = std::sqrt(std::max(0.0, radius * radius - c.offset * c.offset));
    EXPECT_NEAR(g.Read<float>(ends), -c.along - half, 2e-5);
    EXPECT_NEAR(g.Read<float>(ends + 4), -c.along + half, 2e-5);
  }
  // A line at the radius (in the xy plane, where it is exact): one point.
  PutVec(at, {0, 0, 1, 0});
  PutVec(at + 16, {0, 0, 0, 1});
  PutVec(at + 32, {2, 1.5f, 0, 1});
  PutVec(at + 48, {1, 0, 0, 0});
  // The line y = 1.5 touches the circle at x = 0, two units behind the point, so both ends are -2.
  // The inputs and their squares are exact in float, which allows the equality checks.
  ASSERT_EQ(env.Call<u32>(AddressOf(wr::DiscChordInterval), at, at + 16, 0u, at + 32, at + 48, ends, ends + 4, 1.5f), 1u);
  EXPECT_EQ(g.Read<float>(ends), -2.0f);
  EXPECT_EQ(g.Read<float>(ends + 4), -2.0f);
  // Past the radius: 0, nothing written.
  EXPECT_EQ(chord(centre + 1.6 * e1, e2), 0u);
  EXPECT_EQ(g.Read<u32>(ends), kGuard);
  EXPECT_EQ(g.Read<u32>(ends + 4), kGuard);
}

}  // namespace
}  // namespace corvale::guest::world::testing
