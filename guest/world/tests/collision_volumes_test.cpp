#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guest/world/collision_volumes.h"
#include "guest/world/tests/collision_fixture.h"
#include "guest/math/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/title_data.h"
#include "guest/world/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::testing {
namespace {

using guest::testing::FakeCall;
using guest::testing::FakeFunction;
namespace tl = triangle_list;
namespace ph = probe_hits;
namespace as = active_set;

constexpr u32 kVec3Normalize = 0x8209E318;
constexpr u32 kFindMember = 0x820E4048;

u32 Arg(const PPCContext& c, unsigned k) {
  const u64 r[] = {c.r3.u64, c.r4.u64, c.r5.u64, c.r6.u64, c.r7.u64, c.r8.u64, c.r9.u64, c.r10.u64};
  return u32(r[k]);
}

class VolumesTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    env.PutTitle<float>(guest::world::title::kProbeScaleNear, 0.5f);
    env.PutTitle<float>(guest::core::title::kMatrixScale, -2.0f);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, 0.001f);
    env.PutTitle<float>(guest::core::title::kMathConstApproachTriangle, 0.5f);
    env.PutTitle<float>(guest::core::title::kRangeBound, 10.0f);
    for (u32 k = 0; k < 3; ++k) {
      for (u32 j = 0; j < 4; ++j) env.PutTitle<float>(guest::core::title::kStartDirection + 16 * k + 4 * j, j == k ? 1.0f : 0.0f);
    }
    // Lane controls (y, z, x, w) and (z, x, y, w) of the cross product.
    const u32 a[4] = {1, 2, 0, 3}, b[4] = {2, 0, 1, 3};
    for (u32 lane = 0; lane < 4; ++lane) {
      for (u32 byte = 0; byte < 4; ++byte) {
        env.PutTitle<u8>(guest::core::title::kRotateYzx + 4 * lane + byte, u8(4 * a[lane] + byte));
        env.PutTitle<u8>(guest::core::title::kRotateZxy + 4 * lane + byte, u8(4 * b[lane] + byte));
      }
    }
    // The box's faces over the corner order of the corner kernel (bit 2 x,
    // bit 1 y, bit 0 z), each wound outwards.
    const u8 faces[24] = {0, 1, 3, 2, 4, 6, 7, 5, 0, 4, 5, 1, 2, 3, 7, 6, 0, 2, 6, 4, 1, 5, 7, 3};
    for (u32 i = 0; i < 24; ++i) env.PutTitle<u8>(guest::world::title::kBoxFaceCorners + i, faces[i]);
    for (u32 i = 0; i < 6; ++i) env.PutTitle<u8>(guest::world::title::kBoxFaceCounts + i, 4);
  }

  u32 Object(const std::vector<std::pair<u32, u32>>& slots, u32 size = 288) { return ObjectWithSlots(slots, size); }
  // A plane tree of one node: in front of the plane a front cell, behind it
  // a back cell.
  u32 OnePlaneTree(V4 plane) {
    const u32 tree = env.Alloc(16), node = env.Alloc(16), planes = env.Alloc(16);
    g.Write<u16>(node, 0);
    g.Write<u16>(node + 2, 0xFFFF);
    g.Write<u16>(node + 4, 0xFFFE);
    PutVec(planes, plane);
    g.Write<u32>(tree + 8, node);
    g.Write<u32>(tree + 12, planes);
    return tree;
  }
  u32 Vec(const V4& v) {
    const u32 at = env.Alloc(16);
    PutVec(at, v);
    return at;
  }
  u32 Matrix(const std::array<V4, 4>& rows) {
    const u32 at = env.Alloc(64);
    for (u32 i = 0; i < 4; ++i) PutVec(at + 16 * i, rows[i]);
    return at;
  }
  u32 CountedBytes(const std::vector<u8>& bytes) {
    const u32 block = env.Alloc(16 + u32(bytes.size()) + 16);
    g.Write<u32>(block + 12, u32(bytes.size()));
    for (u32 i = 0; i < bytes.size(); ++i) g.Write<u8>(block + 16 + i, bytes[i]);
    return block + 16;
  }
  u32 CountedVectors(const std::vector<V4>& vectors) {
    const u32 block = env.Alloc(16 + 16 * u32(vectors.size()));
    g.Write<u32>(block + 12, u32(vectors.size()));
    for (u32 i = 0; i < vectors.size(); ++i) PutVec(block + 16 + 16 * i, vectors[i]);
    return block + 16;
  }
  float F(u32 at) { return g.Read<float>(at); }
};

// ---- Contact probe --------------------------------------------------------------

// The probe over a tree whose plane is z = 0.25 (back cells below): the
// source's shape answers the range of its points along a plane's normal.
class ContactProbeTest : public VolumesTest {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    bounds = &env.AddFake("bounds").Does([this](PPCContext& c, u8*) {
      PutVec(Arg(c, 1), {-1, -1, -1, 0});
      PutVec(Arg(c, 1) + 16, {1, 1, 1, 0});
    });
    range = &env.AddFake("plane range").Does([this](PPCContext& c, u8*) {
      g.Write<float>(Arg(c, 3), lo);
      g.Write<float>(Arg(c, 4), hi);
    });
    source = Object({{shape::kBoundsSlot, bounds->address()}, {37, range->address()}});
    tree = OnePlaneTree({0, 0, 1, 0.25f});
    m = Frame();
  }
  FakeFunction *bounds = nullptr, *range = nullptr;
  u32 source = 0, tree = 0, m = 0;
  float lo = -1, hi = 1;
};

TEST_F(ContactProbeTest, TheClassificationIsTheShapesReachOfTheTreesCells) {
  struct Case {
    float lo, hi;
    u32 contact;
  };
  // Front cells only: 0; back cells only: 2; both: 1. A range touching the
  // plane from the front counts as front only.
  for (const Case c : {Case{0.5f, 2, 0}, Case{0.25f, 2, 0}, Case{-2, 0, 2}, Case{-1, 1, 1}}) {
    lo = c.lo, hi = c.hi;
    EXPECT_EQ(ClassifyContact(g, tree, source, m), c.contact) << c.lo << ".." << c.hi;
  }
}

// The centre probe's segment, in the probe matrix's frame, runs from
// (0, 0, -0.5) to (0, 0, 2) (the scales 0.5 and -2 along its down axis): it
// enters the back cell at z = 0.25, and the plane comes back through the
// probe matrix, half a unit up, as z = 0.75.
TEST_F(ContactProbeTest, TheCentreProbeFindsThePlaneThroughTheTreeAndTheSidesAreNotCast) {
  const u32 plane = Vec({9, 9, 9, 9});
  const u32 moved = Frame({0, 0, 0.5f, 1});  // the probe matrix half a unit up: the plane at z = 0.75
  EXPECT_EQ(ProbeContactPlane(g, tree, moved, source, Frame({0, 0, 0.5f, 1}), plane), 1);
  EXPECT_EQ(GetVec(plane), V4({0, 0, 1, 0.75f}));
  EXPECT_EQ(bounds->calls().size(), 1u);
  EXPECT_EQ(range->calls().size(), 1u) << "one node classified";

  // Cast alone: the hit is the tree's plane, nearest the start.
  const u32 start = Vec({0, 0, -0.25f, 0}), end = Vec({0, 0, 2.25f, 0}), hit = Vec({7, 7, 7, 7});
  EXPECT_EQ(CastSegment(g, tree, start, end, hit), 1u);
  EXPECT_EQ(GetVec(hit), V4({0, 0, 1, 0.25f}));
  // A segment wholly in front enters no back cell: no hit, the record kept.
  PutVec(start, {0, 0, 0.5f, 0});
  PutVec(hit, {7, 7, 7, 7});
  EXPECT_EQ(CastSegment(g, tree, start, end, hit), 0u);
  EXPECT_EQ(GetVec(hit), V4({7, 7, 7, 7}));
}

TEST_F(ContactProbeTest, NoPlaneWithoutAContactOrAHit) {
  const u32 plane = Vec({9, 9, 9, 9});
  // Front cells only: no contact, and the source is not asked for its box.
  lo = 0.5f;
  for (const u32 out : {plane, 0u}) EXPECT_EQ(ProbeContactPlane(g, tree, m, source, m, out), 0);
  EXPECT_TRUE(bounds->calls().empty());
  EXPECT_EQ(g.Read<u32>(guest::world::title::kProbeOffsetsGuard) & 1, 0u) << "no offset table built";
  // A contact with no plane asked for answers the class without probing.
  lo = -1;
  EXPECT_EQ(ProbeContactPlane(g, tree, m, source, m, 0), 1);
  EXPECT_TRUE(bounds->calls().empty());
  // All five probes above the plane: no hit, no plane, answer 0.
  const u32 above = Frame({0, 0, 5, 1});
  EXPECT_EQ(ProbeContactPlane(g, tree, m, source, above, plane), 0);
  EXPECT_EQ(bounds->calls().size(), 1u);
  EXPECT_EQ(GetVec(plane), V4({9, 9, 9, 9}));
}

// ---- Volumes --------------------------------------------------------------------

class VolumeQueryTest : public VolumesTest {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    box_volume = &env.AddFake("box volume").ReturnsFloat(8.0);
    env.PutTitle<u32>(guest::core::title::kBoxVtable + 4 * shape_slot::kVolume, box_volume->address());
    box = Object({{shape_slot::kVolume, box_volume->address()}});
    PutVec(box + offsetof(BoxShape, extents), {1, 1, 1, 0});
    list = env.Alloc(sizeof(SurfaceTriangleList) + 16);
    g.Write<u32>(list + sizeof(SurfaceTriangleList), 0xC0FFEE);
    volume = env.Alloc(16);
    centre = env.Alloc(16);
  }
  // A unit-edge cube [0, 1]^3 as a hull (slot 34 the hull's own volume).
  u32 CubeHull() {
    std::vector<V4> vertices;
    for (u32 i = 0; i < 8; ++i) vertices.push_back({float((i >> 2) & 1), float((i >> 1) & 1), float(i & 1), 1});
    const std::vector<u8> corners = {0, 1, 3, 2, 4, 6, 7, 5, 0, 4, 5, 1, 2, 3, 7, 6, 0, 2, 6, 4, 1, 5, 7, 3};
    return Hull(vertices, corners, std::vector<u8>(6, 4));
  }
  u32 Tetrahedron() {
    return Hull({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3},
                {3, 3, 3, 3});
  }
  u32 Hull(const std::vector<V4>& vertices, const std::vector<u8>& corners, const std::vector<u8>& counts) {
    const u32 hull = Object({{shape_slot::kVolume, 0x820F8250}}, 272);
    g.Write<u32>(hull + offsetof(ConvexHull, vertices), CountedVectors(vertices));
    g.Write<u32>(hull + offsetof(ConvexHull, normals), CountedVectors(std::vector<V4>(counts.size(), V4{0, 0, 1, 0})));
    g.Write<u32>(hull + offsetof(ConvexHull, corner_indices), CountedBytes(corners));
    g.Write<s32>(hull + offsetof(ConvexHull, face_count), s32(counts.size()));
    std::vector<u8> faces;
    u32 first = 0;
    for (u32 f = 0; f < counts.size(); ++f) {
      faces.insert(faces.end(), {u8(first), counts[f], u8(f), 0});
      first += counts[f];
    }
    g.Write<u32>(hull + offsetof(ConvexHull, faces), CountedBytes(faces));
    return hull;
  }
  u32 Count() { return g.Read<u32>(list + offsetof(SurfaceTriangleList, count)); }

  FakeFunction* box_volume;
  u32 box = 0, list = 0, volume = 0, centre = 0;
};

TEST_F(VolumeQueryTest, BoxCapsuleAndHullRouting) {
  // Every shape spans z from 4 to 6 under its frame; the plane is z = d.
  const u32 frame = Frame({0, 0, 5, 1});
  const u32 capsule = env.Alloc(224);
  g.Write<float>(capsule + offsetof(CapsuleShape, radius), 1.0f);
  g.Write<float>(capsule + offsetof(CapsuleShape, half_height), 0.0f);
  struct Case {
    const char* name;
    float d, volume;
    u32 triangles;
  } cases[] = {
      {"above", 3, 0, 0},           {"touching bottom", 4, 0, 0}, {"cut", 5.5f, 6, 10},
      {"touching top", 6, 8, 12},   {"below", 7, 8, 12},          {"not a number", NAN, 0, 0},
  };
  for (const Case& c : cases) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(c.name) + (kind == 0 ? " box" : kind == 1 ? " capsule" : " hull"));
      const u32 plane = Vec({0, 0, 1, c.d});
      g.Write<u32>(list + offsetof(SurfaceTriangleList, count), 0);
      if (kind == 0) BoxSubmergedVolume(g, box, list, plane, frame, volume, centre);
      if (kind == 1) CapsuleSubmergedVolume(g, capsule, list, plane, frame, volume, centre);
      if (kind == 2) {
        // The cube hull has volume 1: scale the expectations.
        u32 hull = CubeHull();
        const u32 scaled = Matrix({V4{2, 0, 0, 0}, V4{0, 2, 0, 0}, V4{0, 0, 2, 0}, V4{-1, -1, 4, 1}});
        env.Call<void>(0x820F82A8, hull, list, plane, scaled, volume, centre, 0u);
        const float expected = c.volume == 0 ? 0 : c.volume == 8 ? 1.0f : 0.75f;
        EXPECT_NEAR(F(volume), expected, 1e-5f);
        EXPECT_EQ(Count(), c.triangles);
        ExpectNear(GetVec(centre), c.volume == 6 ? V4{0, 0, 4.75f, 0} : V4{-1, -1, 4, 0});
        continue;
      }
      EXPECT_NEAR(F(volume), c.volume, 1e-5f);
      EXPECT_EQ(Count(), c.triangles);
      ExpectNear(GetVec(centre), {0, 0, c.volume == 6 ? 4.75f : 5.0f, 0});
    }
  }
  EXPECT_EQ(g.Read<u32>(list + sizeof(SurfaceTriangleList)), 0xC0FFEEu);
}

TEST_F(VolumeQueryTest, CapsuleIsAnsweredAsItsEnclosingBox) {
  const u32 capsule = env.Alloc(224);
  g.Write<float>(capsule + offsetof(CapsuleShape, radius), 1.0f);
  g.Write<float>(capsule + offsetof(CapsuleShape, half_height), 2.0f);
  CapsuleSubmergedVolume(g, capsule, list, Vec({0, 0, 1, 0}), Frame(), volume, centre);
  EXPECT_NEAR(F(volume), 12.0f, 1e-5f);  // 2 x 2 x 3 of the 2 x 2 x 6 box
  ExpectNear(GetVec(centre), {0, 0, -1.5f, 0});
}

TEST_F(VolumeQueryTest, CubeCutAtSeveralHeightsAndTiltedFrames) {
  const u32 cube = CubeHull();
  for (const float h : {0.125f, 0.5f, 0.9f}) {
    SCOPED_TRACE(h);
    g.Write<u32>(list + offsetof(SurfaceTriangleList, count), 0);
    ConvexHullSubmergedVolume(g, cube, list, Vec({0, 0, 1, h}), Frame({10, 0, 0, 1}), volume, centre, 0);
    EXPECT_NEAR(F(volume), h, 1e-5f);
    ExpectNear(GetVec(centre), {10.5f, 0.5f, h / 2, 0});
    // Bottom face (2), four side faces cut to quads (2 each).
    EXPECT_EQ(Count(), 10u);
    for (u32 t = 0; t < Count(); ++t) {
      for (u32 k = 0; k < 3; ++k) EXPECT_LE(F(list + offsetof(SurfaceTriangleList, triangles) + 48 * t + 16 * k + 8), h + 1e-6f);
    }
  }
  // A diagonal plane x + y + z = 1.5 halves the cube through its centre.
  const float s = 1.0f / std::sqrt(3.0f);
  ConvexHullSubmergedVolume(g, cube, list, Vec({s, s, s, 1.5f * s}), Frame(), volume, centre, 0);
  EXPECT_NEAR(F(volume), 0.5f, 1e-5f);
}

TEST_F(VolumeQueryTest, TetrahedronVolumeAndCentreAgainstClosedForms) {
  const u32 tetra = Tetrahedron();
  EXPECT_NEAR(ConvexHullGetVolume(g, tetra), 1.0f / 6, 1e-6f);
  const u32 mass_centre = env.Alloc(16);
  ConvexHullComputeMassProperties(g, tetra, 0, mass_centre, 3.0f);
  ExpectNear(GetVec(mass_centre), {0.25f, 0.25f, 0.25f, 0});
  for (const double h : {0.25, 0.5, 0.75}) {
    SCOPED_TRACE(h);
    const double whole = 1.0 / 6, top = std::pow(1 - h, 3) / 6;
    const double top_xy = (1 - h) / 4, top_z = (3 * h + 1) / 4;
    const double below = whole - top;
    ConvexHullSubmergedVolume(g, tetra, list, Vec({0, 0, 1, float(h)}), Frame(), volume, centre, 0);
    EXPECT_NEAR(F(volume), below, 1e-6);
    const V4 c = GetVec(centre);
    EXPECT_NEAR(c[0], (0.25 * whole - top_xy * top) / below, 1e-5);
    EXPECT_NEAR(c[1], (0.25 * whole - top_xy * top) / below, 1e-5);
    EXPECT_NEAR(c[2], (0.25 * whole - top_z * top) / below, 1e-5);
  }
}

TEST_F(VolumeQueryTest, FullListStaysUnchanged) {
  for (u32 i = 0; i < sizeof(SurfaceTriangleList); i += 4) g.Write<u32>(list + i, 0x5A5A5A5A);
  g.Write<u32>(list + offsetof(SurfaceTriangleList, count), tl::kCapacity);
  std::vector<u8> before(g.Host(list), g.Host(list) + sizeof(SurfaceTriangleList) + 4);
  BoxSubmergedVolume(g, box, list, Vec({0, 0, 1, 0.5f}), Frame(), volume, centre);
  BoxSubmergedVolume(g, box, list, Vec({0, 0, 1, 5}), Frame(), volume, centre);
  ConvexHullSubmergedVolume(g, CubeHull(), list, Vec({0, 0, 1, 0.5f}), Frame(), volume, centre, 0);
  EXPECT_EQ(std::vector<u8>(g.Host(list), g.Host(list) + sizeof(SurfaceTriangleList) + 4), before);
}

TEST_F(VolumeQueryTest, CachedVolumeIsComputedOnce) {
  const u32 cube = CubeHull();
  EXPECT_NEAR(env.Call<float>(0x820F8250, cube), 1.0f, 1e-6f);
  // Moving a vertex changes nothing once the volume is cached.
  PutVec(g.Read<u32>(cube + offsetof(ConvexHull, vertices)) + 16 * 7, {3, 3, 3, 1});
  EXPECT_NEAR(env.Call<float>(0x820F8250, cube), 1.0f, 1e-6f);
  const u32 mass_centre = env.Alloc(16);
  env.Call<void>(0x820F84D0, cube, 0u, mass_centre, 5.0f);
  EXPECT_NEAR(F(cube + offsetof(ConvexHull, volume)), 1.0f, 1e-6f);
  EXPECT_GT(GetVec(mass_centre)[0], 0.5f);  // the centre is computed afresh
}

TEST_F(VolumeQueryTest, HullOfMoreThan256FacesIsRefused) {
  const u32 cube = CubeHull();
  g.Write<s32>(cube + offsetof(ConvexHull, face_count), 300);
  for (const float d : {0.5f, 5.0f}) {
    ConvexHullSubmergedVolume(g, cube, list, Vec({0, 0, 1, d}), Frame({1, 2, 3, 1}), volume, centre, 0);
    EXPECT_EQ(F(volume), 0.0f);
    ExpectNear(GetVec(centre), {1, 2, 3, 0});
    EXPECT_EQ(Count(), 0u);
  }
}

TEST_F(VolumeQueryTest, BoundsByAxisProjection) {
  const u32 cube = CubeHull();
  const u32 out = env.Alloc(32);
  PutVec(out, {7, 7, 7, 7});
  PutVec(out + 16, {7, 7, 7, 7});
  // A quarter turn about z at (5, 0, 0): x' = -y, y' = x.
  ComputeBoundsByAxisProjection(g, cube, out, Matrix({V4{0, 1, 0, 0}, V4{-1, 0, 0, 0}, V4{0, 0, 1, 0}, V4{5, 0, 0, 1}}));
  EXPECT_EQ(GetVec(out), V4({4, 0, 0, 7}));
  EXPECT_EQ(GetVec(out + 16), V4({5, 1, 1, 7}));
}

// ---- Active-set column solve ----------------------------------------------------

class SolveColumnTest : public VolumesTest {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    block = env.Alloc(offsetof(ActiveSetMatrix, failed) + 64);
    for (u32 i = 0; i < 16; ++i) g.Write<u32>(block + offsetof(ActiveSetMatrix, failed) + 16 + 4 * i, 0xFEEDFACE);
  }
  float& A(std::vector<float>& a, u32 i, u32 j) { return a[32 * i + j]; }
  void Put(const std::vector<float>& a, const std::vector<u8>& active) {
    for (u32 i = 0; i < 32 * 32; ++i) g.Write<float>(block + offsetof(ActiveSetMatrix, a) + 4 * i, a[i]);
    for (u32 i = 0; i < 32; ++i) g.Write<u8>(block + offsetof(ActiveSetMatrix, active) + i, i < active.size() ? active[i] : 0);
  }
  u32 block = 0;
};

TEST_F(SolveColumnTest, MatchesDoubleEliminationOnActiveRows) {
  std::mt19937 random(101);
  std::uniform_real_distribution<float> value(-1, 1);
  for (int trial = 0; trial < 20; ++trial) {
    const u32 n = 2 + random() % 15, k = random() % n;
    std::vector<float> a(32 * 32);
    std::vector<u8> active(n);
    for (u32 i = 0; i < n; ++i) {
      active[i] = random() % 3 != 0;
      for (u32 j = 0; j < n; ++j) A(a, i, j) = value(random) + (i == j ? float(n) : 0.0f);
    }
    active[random() % n] = 1;
    Put(a, active);
    ActiveSetSolveColumn(g, block, s32(k), s32(n));
    ASSERT_EQ(g.Read<u8>(block + offsetof(ActiveSetMatrix, failed)), 0);

    std::vector<u32> rows;
    for (u32 i = 0; i < n; ++i) {
      if (active[i]) rows.push_back(i);
    }
    const size_t m = rows.size();
    std::vector<double> s(m * m), b(m);
    for (size_t r = 0; r < m; ++r) {
      b[r] = -double(A(a, rows[r], k));
      for (size_t c = 0; c < m; ++c) s[r * m + c] = A(a, rows[r], rows[c]);
    }
    for (size_t c = 0; c < m; ++c) {
      for (size_t r = c + 1; r < m; ++r) {
        const double f = s[r * m + c] / s[c * m + c];
        for (size_t j = c; j < m; ++j) s[r * m + j] -= f * s[c * m + j];
        b[r] -= f * b[c];
      }
    }
    std::vector<double> x(n, 0.0);
    x[k] = 1.0;
    for (size_t r = m; r-- > 0;) {
      double sum = b[r];
      for (size_t j = r + 1; j < m; ++j) sum -= s[r * m + j] * x[rows[j]];
      x[rows[r]] = sum / s[r * m + r];
    }
    for (u32 i = 0; i < n; ++i) EXPECT_NEAR(F(block + offsetof(ActiveSetMatrix, x) + 4 * i), x[i], 1e-5) << "trial " << trial << " x" << i;
  }
}

TEST_F(SolveColumnTest, NoActiveRowSingularSetAndRefusedSizes) {
  std::vector<float> a(32 * 32, 1.0f);
  Put(a, {});
  g.Write<float>(block + offsetof(ActiveSetMatrix, x) + 4 * 5, 9.0f);
  ActiveSetSolveColumn(g, block, 2, 4);
  EXPECT_EQ(GetVec(block + offsetof(ActiveSetMatrix, x)), V4({0, 0, 1, 0}));
  EXPECT_EQ(F(block + offsetof(ActiveSetMatrix, x) + 4 * 5), 9.0f);
  EXPECT_EQ(g.Read<u8>(block + offsetof(ActiveSetMatrix, failed)), 0);

  Put(a, {1, 1, 0, 0});  // two equal rows
  ActiveSetSolveColumn(g, block, 2, 4);
  EXPECT_EQ(g.Read<u8>(block + offsetof(ActiveSetMatrix, failed)), 1);
  EXPECT_EQ(GetVec(block + offsetof(ActiveSetMatrix, x)), V4({0, 0, 1, 0}));

  for (const auto& [k, n] : {std::pair{33, 33}, std::pair{4, 4}, std::pair{-1, 4}, std::pair{0, 0}}) {
    SCOPED_TRACE(n);
    g.Write<u8>(block + offsetof(ActiveSetMatrix, failed), 0);
    std::vector<u8> before(g.Host(block), g.Host(block) + offsetof(ActiveSetMatrix, failed) + 80);
    ActiveSetSolveColumn(g, block, k, n);
    EXPECT_EQ(g.Read<u8>(block + offsetof(ActiveSetMatrix, failed)), 1);
    before[offsetof(ActiveSetMatrix, failed)] = 1;
    EXPECT_EQ(std::vector<u8>(g.Host(block), g.Host(block) + offsetof(ActiveSetMatrix, failed) + 80), before);
  }
}

// ---- Immersion ------------------------------------------------------------------

u32 BitsOf(float f) { return std::bit_cast<u32>(f); }
// Single-precision steps of the reference: the exact double result rounded once.
float RMul(float a, float b) { return float(double(a) * double(b)); }
float RDiv(float a, float b) { return float(double(a) / double(b)); }
float RAdd(float a, float b) { return float(double(a) + double(b)); }
float RDot3(V4 a, V4 b) { return RAdd(RAdd(RMul(a[0], b[0]), RMul(a[1], b[1])), RMul(a[2], b[2])); }
V4 RCross(V4 a, V4 b) {
  return {float(double(RMul(a[1], b[2])) - RMul(a[2], b[1])), float(double(RMul(a[2], b[0])) - RMul(a[0], b[2])),
          float(double(RMul(a[0], b[1])) - RMul(a[1], b[0])), float(double(RMul(a[3], b[3])) - RMul(a[3], b[3]))};
}

// The impulses against a plane. The shape's submerged part is one triangle
// of twice the unit area, which the drag factor sees along the unit velocity
// in the frame's rotation.
class ImmersionTest : public VolumesTest {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    bounds = &env.AddFake("bounds").Does([this](PPCContext& c, u8*) {
      PutVec(Arg(c, 1), {-1, -1, -1, 0});
      PutVec(Arg(c, 1) + 16, {1, 1, 1, 0});
    });
    submerged = &env.AddFake("submerged").Does([this](PPCContext& c, u8*) {
      Guest guest(c, base);
      const u32 list = Arg(c, 1);
      list_counts.push_back(guest.Read<u32>(list + offsetof(SurfaceTriangleList, count)));
      plane = GetVec(Arg(c, 2));
      guest.Write<float>(Arg(c, 4), submerged_volume);
      PutVec(Arg(c, 5), {0.5f, 0.25f, -1, 1});
      for (u32 k = 0; k < 3; ++k) PutVec(list + offsetof(SurfaceTriangleList, triangles) + 16 * k, triangle[k]);
      guest.Write<u32>(list + offsetof(SurfaceTriangleList, count), 1);
    });
    range = &env.AddFake("plane range").Does([this](PPCContext& c, u8*) {
      g.Write<float>(Arg(c, 3), -1.0f);
      g.Write<float>(Arg(c, 4), 1.0f);
    });
    whole = &env.AddFake("whole").ReturnsFloat(1.3);
    shape = Object({{shape::kBoundsSlot, bounds->address()},
                    {shape_slot::kSubmergedVolume, submerged->address()},
                    {shape_slot::kVolume, whole->address()},
                    {37, range->address()}});
    g.Write<float>(shape + offsetof(VolumeShape, linear_drag), 0.33f);
    g.Write<float>(shape + offsetof(VolumeShape, density_divisor), 0.7f);
    g.Write<float>(shape + offsetof(VolumeShape, drag_base), 0.2f);
    g.Write<float>(shape + offsetof(VolumeShape, buoyancy), 1.1f);

    velocity_fake = &env.AddFake("point velocity").Does([this](PPCContext& c, u8*) { PutVec(Arg(c, 3), velocity); });
    impulse = &env.AddFake("apply impulse").Does([this](PPCContext& c, u8*) { impulses.push_back(GetVec(Arg(c, 3))); });
    body = Object({{26, velocity_fake->address()}, {34, impulse->address()}});
    medium = env.Alloc(32);
    g.Write<u32>(medium + 8, OnePlaneTree({0, 0, 1, 0}));  // the surface z = 0, the medium below it
    g.Write<float>(medium + 12, 0.9f);
    g.Write<float>(medium + 16, 0.15f);
    tuning = env.Alloc(32);
    g.Write<float>(tuning + 28, 1.7f);
    direction = Vec({0, 0, -1, 0});
  }

  u32 Run(float divisor = 0.6f) {
    impulses.clear();
    const u32 surface = Vec({surface_normal[0], surface_normal[1], surface_normal[2], surface_offset});
    return ApplyImmersionImpulsesAtPlane(g, body, medium, Frame({1, 2, 3, 1}), direction, shape, tuning, 0x77,
                                         divisor, surface);
  }
  // The impulses at the body class's entry (its address), the probe matrix
  // the identity, with the drag divisor 0.6.
  u32 RunEntry(u32 frame) {
    impulses.clear();
    ctx.r3.u64 = body;
    ctx.r4.u64 = Frame();
    ctx.r5.u64 = medium;
    ctx.r6.u64 = frame;
    ctx.r7.u64 = direction;
    ctx.r8.u64 = shape;
    ctx.r9.u64 = tuning;
    ctx.r10.u64 = 0x77;
    ctx.f[1] = 0.6;
    return g.CallAt<u32>(0x820FA1B8);
  }
  // Vec3Normalize itself, on a scratch vector.
  V4 Normalized(V4 v, float* length = nullptr) {
    const u32 at = Vec(v);
    const float l = env.Call<float>(kVec3Normalize, at);
    if (length) *length = l;
    return GetVec(at);
  }
  // The impulses in the same single-precision order.
  std::pair<V4, V4> Reference(float divisor) {
    const float m = RMul(RMul(RDiv(RDiv(1.0f, 0.7f), 1.3f), 1.1f), 0.9f);
    float speed = 0;
    const V4 v = Normalized(velocity, &speed);
    // The triangle's cross product (0, 0, 2) normalised to (0, 0, 1): the
    // frame's identity rows leave the velocity as it is, and half the length
    // times the facing, v.z, is exact. Facing away counts nothing.
    const float k = v[2] > 0.0f ? v[2] : 0.0f;
    const float b = -RMul(1.7f, RMul(submerged_volume, m));
    const V4 dir = GetVec(direction);
    V4 buoy{RMul(b, dir[0]), RMul(b, dir[1]), RMul(b, dir[2]), RMul(b, dir[3])};
    const V4 n = Normalized(dir);
    const V4 negated_plane{-plane[0], -plane[1], -plane[2], -plane[3]};
    const float c = RDot3(n, negated_plane);
    if (std::fabs(float(double(c) - 1.0)) > 0.001f) {
      const V4 minus_n{-n[0], -n[1], -n[2], -n[3]};
      const V4 axis = Normalized(RCross(plane, minus_n));
      const float b4 = RMul(RMul(RMul(b, b), b), b);
      const float w = RMul(RMul(RAdd(RDot3(plane, n), 1.0f), b4), k);
      const V4 side = RCross(minus_n, axis);
      for (u32 i = 0; i < 4; ++i) buoy[i] = RAdd(RMul(w, side[i]), buoy[i]);
    }
    const float q = RMul(RAdd(0.2f, 0.15f), k);
    const float linear = RMul(speed, RDiv(0.33f, divisor));
    const float quadratic = RMul(m, RMul(speed, RMul(q, speed)));
    const float d = quadratic > linear ? -quadratic : -linear;
    return {buoy, {RMul(d, v[0]), RMul(d, v[1]), RMul(d, v[2]), RMul(d, v[3])}};
  }
  void ExpectBits(const V4& actual, const V4& expected) {
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(BitsOf(actual[i]), BitsOf(expected[i])) << "lane " << i;
  }

  FakeFunction *bounds, *submerged, *range, *whole, *velocity_fake, *impulse;
  V4 triangle[3] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {2, 1, 0, 0}};
  u32 shape = 0, body = 0, medium = 0, tuning = 0, direction = 0;
  V4 surface_normal{0, 0, 1, 0}, velocity{0.3f, -1.2f, 0.7f, 0}, plane{};
  float surface_offset = 1.25f, submerged_volume = 0.37f;
  std::vector<V4> impulses;
  std::vector<u32> list_counts;
};

TEST_F(ImmersionTest, ImpulsesMatchTheSinglePrecisionReferenceBitForBit) {
  for (const V4& normal : {V4{0, 0, 1, 0}, V4{0, 0.6f, 0.8f, 0}, V4{0.28f, -0.96f, 0, 0}}) {
    SCOPED_TRACE(normal[1]);
    surface_normal = normal;
    for (const V4& dir : {V4{0, 0, -1, 0}, V4{0.1f, -0.3f, -0.9f, 0}}) {
      PutVec(direction, dir);
      ASSERT_EQ(Run(), 1u);
      ASSERT_EQ(impulses.size(), 2u);
      const auto [buoyancy, brake] = Reference(0.6f);
      ExpectBits(impulses[0], buoyancy);
      ExpectBits(impulses[1], brake);
    }
  }
  // The impulses are applied at the submerged centre with the caller's tag,
  // against the plane handed on.
  const FakeCall& call = impulse->calls().back();
  EXPECT_EQ(u32(call.r[1]), 0x77u);
  EXPECT_EQ(GetVec(u32(call.r[2])), V4({0.5f, 0.25f, -1, 1}));
  EXPECT_EQ(plane, V4({0.28f, -0.96f, 0, 1.25f}));
}

TEST_F(ImmersionTest, EdgeCases) {
  // At rest: no brake, full buoyancy.
  velocity = {0, 0, 0, 0};
  EXPECT_EQ(Run(), 1u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(impulses[1][i], 0.0f);
  EXPECT_GT(impulses[0][2], 0.0f);  // against the direction (0, 0, -1)
  // The triangle list starts empty on every call.
  EXPECT_EQ(list_counts, std::vector<u32>({0}));
  Run();
  EXPECT_EQ(list_counts, std::vector<u32>({0, 0}));

  // Wholly above: the body is not called.
  submerged_volume = 0;
  const size_t velocity_calls = velocity_fake->calls().size();
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(impulses.empty());
  EXPECT_EQ(velocity_fake->calls().size(), velocity_calls);
  submerged_volume = NAN;
  EXPECT_EQ(Run(), 0u);

  // No plane from the probe: not even the shape is asked.
  submerged_volume = 0.37f;
  const size_t submerged_calls = submerged->calls().size();
  EXPECT_EQ(ApplyImmersionImpulses(g, body, Frame(), medium, Frame({1, 2, 3, 1}), direction, shape, tuning, 0x77, 0.6f),
            0u);
  EXPECT_EQ(submerged->calls().size(), submerged_calls);
}

// At its address, a body a quarter unit above the medium's surface (its box
// reaches below it): the centre probe finds the plane, and the body sinking at
// speed 4 is braked by the quadratic drag of the triangle facing its motion.
// The frame turns the body's y axis onto z, so only the frame's rotation,
// taken as the triangle list's frame, makes the triangle face the motion.
TEST_F(ImmersionTest, AnImmersedBodyFeelsDragThroughTheProgramsEntry) {
  triangle[2] = {2, -1, 0, 0};  // facing -z
  velocity = {0, -4, 0, 0};
  const u32 frame = env.Alloc(64);
  PutVec(frame, {1, 0, 0, 0});
  PutVec(frame + 16, {0, 0, -1, 0});
  PutVec(frame + 32, {0, 1, 0, 0});
  PutVec(frame + 48, {0, 0, 0.25f, 1});
  ASSERT_EQ(RunEntry(frame), 1u);
  EXPECT_EQ(plane, V4({0, 0, 1, 0})) << "the plane the probe found";
  ASSERT_EQ(impulses.size(), 2u);
  const float m = RMul(RMul(RDiv(RDiv(1.0f, 0.7f), 1.3f), 1.1f), 0.9f);
  const float q = RMul(RAdd(0.2f, 0.15f), 1.0f);  // the drag factor 1: the triangle's area facing the motion
  const float quadratic = RMul(m, RMul(4.0f, RMul(q, 4.0f))), linear = RMul(4.0f, RDiv(0.33f, 0.6f));
  ASSERT_GT(quadratic, linear);
  EXPECT_EQ(BitsOf(impulses[1][1]), BitsOf(quadratic)) << "against the motion, -(-quadratic)";
  EXPECT_EQ(impulses[1][0], 0.0f);
  EXPECT_EQ(impulses[1][2], 0.0f);
}

// Three units above the surface: the shape's range straddles the plane (a
// contact), but no probe segment reaches below it.
TEST_F(ImmersionTest, BoundAtItsAddressWhereTheProbeFindsNoPlane) {
  EXPECT_EQ(RunEntry(Frame({1, 2, 3, 1})), 0u);
  EXPECT_TRUE(impulses.empty());
  EXPECT_TRUE(submerged->calls().empty());
}

// ---- Probe hit collector --------------------------------------------------------

const V4 kUp{0, 0, 1, 0};

class CollectorTest : public VolumesTest {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    collector = env.Alloc(sizeof(ProbeHitCollector) + 64);
    for (u32 i = 0; i < 16; ++i) g.Write<u32>(collector + sizeof(ProbeHitCollector) + 4 * i, 0xDEADBEEF);
    PutVec(collector + offsetof(ProbeHitCollector, direction), {0, 0, -1, 0});
    g.Write<float>(collector + offsetof(ProbeHitCollector, length), 1.0f);
    PutVec(collector + offsetof(ProbeHitCollector, matrix), {1, 0, 0, 0});
    PutVec(collector + offsetof(ProbeHitCollector, matrix) + 16, {0, 1, 0, 0});
    PutVec(collector + offsetof(ProbeHitCollector, matrix) + 32, {0, 0, 1, 0});
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, 0.001f);
    find = &env.FakeAt(kFindMember, "find member").Returns(0);
  }
  u32 Hit(V4 normal, float distance, u32 flags = 0, u32 id = 1) {
    const u32 hit = env.Alloc(sizeof(ProbeHitRecord));
    PutVec(hit + offsetof(ProbeHitRecord, normal), normal);
    g.Write<float>(hit + offsetof(ProbeHitRecord, distance), distance);
    g.Write<u32>(hit + offsetof(ProbeHitRecord, identity0), id);
    g.Write<u32>(hit + offsetof(ProbeHitRecord, flags), flags);
    return hit;
  }
  u32 Count(u32 c) { return g.Read<u32>(collector + offsetof(ProbeHitCollector, counts) + 4 * c); }
  u32 Stored(u32 c, u32 i) { return collector + offsetof(ProbeHitCollector, channels) + ph::kChannelSize * c + sizeof(ProbeHitRecord) * i; }
  std::vector<float> Distances(u32 c) {
    std::vector<float> d;
    for (u32 i = 0; i < Count(c); ++i) d.push_back(F(Stored(c, i) + offsetof(ProbeHitRecord, distance)));
    return d;
  }
  void Add(s32 channel, u32 hit, u8 nearest = 0) { ProbeHitAdd(g, collector, channel, hit, nearest); }
  // The sign mask and the near-duplicate tolerance the uniqueness tests read.
  void PutTolerance() {
    for (u32 l = 0; l < 4; ++l) {
      env.PutTitle<u32>(guest::core::title::kSignMask + 4 * l, 0x80000000u);
      env.PutTitle<float>(guest::objects::title::kDuplicateTolerance + 4 * l, 0.01f);
    }
  }
  // A hit whose extra block holds a triangle's three corners.
  u32 OnTriangle(float distance, u32 flags, V4 v0, V4 v1, V4 v2) {
    const u32 hit = Hit(kUp, distance, flags);
    const V4 v[] = {v0, v1, v2};
    for (u32 i = 0; i < 3; ++i) PutVec(hit + offsetof(ProbeHitRecord, extra) + 16 * i, v[i]);
    return hit;
  }

  FakeFunction* find;
  u32 collector = 0;
};

TEST_F(CollectorTest, NearestChannel) {
  // The first hit is stored; later ones merge in distance order. Their
  // triangles (all zero, with no tolerance) share no vertex or edge, so the
  // filters keep them all.
  Add(0, Hit(kUp, 2, 0x10));
  EXPECT_EQ(Distances(0), std::vector<float>({2}));
  Add(0, Hit(kUp, 1));
  EXPECT_EQ(Distances(0), std::vector<float>({1, 2}));
  Add(0, Hit(kUp, 3, 0x02));
  Add(0, Hit(kUp, 1.5f, 0x100));
  EXPECT_EQ(Distances(0), std::vector<float>({1, 1.5f, 2, 3}));
  // Facing and reach limits.
  Add(0, Hit({0, 0, -1, 0}, 0.5f));
  g.Write<float>(collector + offsetof(ProbeHitCollector, length), -20.0f);
  Add(0, Hit(kUp, 0.5f));
  EXPECT_EQ(Distances(0), std::vector<float>({1, 1.5f, 2, 3}));
}

// Of channel-0 hits on a shared vertex or edge the first in distance order is
// kept; a vertex on a kept edge is dropped wherever it sorts, and a later hit
// that is nearer can drop a stored one.
TEST_F(CollectorTest, NearestChannelKeepsOneHitPerSharedVertexOrEdge) {
  PutTolerance();
  const V4 a{0, 0, 0, 0}, b{1, 0, 0, 0}, c{0, 1, 0, 0}, far{5, 5, 5, 0};
  Add(0, OnTriangle(2, 0x02, a, b, far));  // edge a-b
  Add(0, OnTriangle(1, 0x10, a, far, far));  // vertex a, on that edge
  EXPECT_EQ(Distances(0), std::vector<float>({2}));
  Add(0, OnTriangle(0.5f, 0x40, far, far, c));  // vertex c, on nothing
  Add(0, OnTriangle(3, 0x08, b, far, a));  // edge 2-0: a-b again, farther
  EXPECT_EQ(Distances(0), std::vector<float>({0.5f, 2}));
  Add(0, OnTriangle(1.5f, 0x04, far, b, a));  // edge 1-2: b-a, nearer than the stored one
  EXPECT_EQ(Distances(0), std::vector<float>({0.5f, 1.5f}));
  // A face hit keeps its place; an edge of it drops the stored edge hit.
  Add(0, OnTriangle(4, 0x01, far, a, b));
  EXPECT_EQ(Distances(0), std::vector<float>({0.5f, 4}));
  EXPECT_EQ(g.Read<u32>(Stored(0, 1) + offsetof(ProbeHitRecord, flags)), 1u);
}

// A channel-0 hit flagged neither for a vertex nor for an edge is dropped
// when its three extra vectors repeat, within the tolerance, those of a
// nearer hit whose flags have bit 0; the query's own flags do not matter.
TEST_F(CollectorTest, NearestChannelDropsAFaceHitThatRepeatsANearerFace) {
  PutTolerance();
  const V4 a{0, 0, 0, 0}, b{1, 0, 0, 0}, c{0, 1, 0, 0}, d{0, 0, 1, 0};
  Add(0, OnTriangle(1, 0x01, a, b, c));
  Add(0, OnTriangle(2, 0x01, a, b, c));  // the same face, farther
  EXPECT_EQ(Distances(0), std::vector<float>({1}));
  Add(0, OnTriangle(2, 0x80, a, b, {0, 1.005f, 0, 0}));  // within the tolerance, flags without bit 0
  EXPECT_EQ(Distances(0), std::vector<float>({1}));
  Add(0, OnTriangle(3, 0x01, a, b, d));  // another face
  EXPECT_EQ(Distances(0), std::vector<float>({1, 3}));
  // A nearer hit whose flags lack bit 0 is no reference: both stay.
  Add(0, OnTriangle(0.5f, 0x80, a, b, d));
  EXPECT_EQ(Distances(0), std::vector<float>({0.5f, 1, 3}));
}

TEST_F(CollectorTest, NearestOnlyKeepsTiesAndCutsFartherHits) {
  struct Case {
    const char* name;
    std::vector<float> stored;
    float added;
    std::vector<float> kept;
    u32 first_id;  // stored hits carry 1, the new one 2
  } cases[] = {
      {"tie kept, stored first", {1}, 1, {1, 1}, 1},
      {"farther dropped", {1, 1}, 1.5f, {1, 1}, 1},
      {"nearer cuts the rest", {1, 1}, 0.5f, {0.5f}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(collector + offsetof(ProbeHitCollector, counts), 0);
    for (const float d : c.stored) Add(0, Hit(kUp, d));
    Add(0, Hit(kUp, c.added, 0, 2), 1);
    EXPECT_EQ(Distances(0), c.kept);
    EXPECT_EQ(g.Read<u32>(Stored(0, 0) + offsetof(ProbeHitRecord, identity0)), c.first_id);
  }
}

TEST_F(CollectorTest, ThirtyThreeCandidatesKeepTheNearest32) {
  for (u32 i = 1; i <= 32; ++i) Add(0, Hit(kUp, float(i)));
  Add(0, Hit(kUp, 0.5f));
  const std::vector<float> d = Distances(0);
  ASSERT_EQ(d.size(), 32u);
  EXPECT_EQ(d.front(), 0.5f);
  EXPECT_EQ(d.back(), 31.0f);
  // A stored count of 40 reads as 32.
  g.Write<u32>(collector + offsetof(ProbeHitCollector, counts), 40);
  Add(0, Hit(kUp, 0.25f));
  EXPECT_EQ(Count(0), 32u);
  EXPECT_EQ(g.Read<u32>(collector + sizeof(ProbeHitCollector)), 0xDEADBEEFu);
}

TEST_F(CollectorTest, DirectionIdentityAndPlainChannels) {
  // Channel 1: a direction within the tolerance is dropped even when nearer.
  Add(1, Hit(kUp, 5));
  Add(1, Hit({0, 0.01f, 0.99995f, 0}, 1));
  Add(1, Hit({1, 0, 0, 0}, 1));
  EXPECT_EQ(Distances(1), std::vector<float>({5, 1}));
  // Channel 2: the same three identity words are dropped.
  Add(2, Hit(kUp, 1, 0, 7));
  Add(2, Hit(kUp, 2, 0, 7));
  Add(2, Hit(kUp, 3, 0, 8));
  EXPECT_EQ(Distances(2), std::vector<float>({1, 3}));
  // Channel 3 and every channel above it append; a negative channel is dropped.
  Add(3, Hit(kUp, 1));
  Add(5, Hit(kUp, 2));
  Add(-1, Hit(kUp, 3));
  EXPECT_EQ(Distances(3), std::vector<float>({1, 2}));
  EXPECT_EQ(Count(0) + Count(1) + Count(2), 4u);
  // A stored count of 40 is full: nothing is written past the channel.
  g.Write<u32>(collector + offsetof(ProbeHitCollector, counts) + 12, 40);
  Add(3, Hit(kUp, 4));
  EXPECT_EQ(Count(3), 40u);
  EXPECT_EQ(g.Read<u32>(collector + sizeof(ProbeHitCollector)), 0xDEADBEEFu);
}

TEST_F(CollectorTest, BuildersTransformAndPickTheChannel) {
  // Collector frame: a quarter turn about z at (1, 2, 3).
  PutVec(collector + offsetof(ProbeHitCollector, matrix), {0, 1, 0, 0});
  PutVec(collector + offsetof(ProbeHitCollector, matrix) + 16, {-1, 0, 0, 0});
  PutVec(collector + offsetof(ProbeHitCollector, matrix) + 48, {1, 2, 3, 1});
  const u32 handle = Vec({std::bit_cast<float>(0x11u), std::bit_cast<float>(0x22u), 0, 0});
  const u32 extra = env.Alloc(80);
  for (u32 i = 0; i < 17; ++i) g.Write<u32>(extra + 4 * i, 0x100 + i);
  PutVec(extra + 48, {0, 0, 2, 0});

  ProbeHitAddSegment(g, collector, 3, Vec({1, 0, 0, 0}), Vec({2, 0, 0, 0}), 0xA, 0xB, 0xC, 4.5f, handle, 0);
  const u32 seg = Stored(3, 0);
  EXPECT_EQ(GetVec(seg + offsetof(ProbeHitRecord, normal)), V4({0, 1, 0, 0}));
  EXPECT_EQ(GetVec(seg + offsetof(ProbeHitRecord, point)), V4({1, 3, 3, 0}));
  EXPECT_EQ(F(seg + offsetof(ProbeHitRecord, distance)), 4.5f);
  const u32 words[] = {0x11, 0x22, 0xA, 0xB, 0xC, 0};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g.Read<u32>(seg + offsetof(ProbeHitRecord, identity0) + 4 * i), words[i]);
  EXPECT_EQ(u32(find->calls().back().r[0]), handle);

  // Bit 0 of the flags takes the normal from the extra block (not on channel 1).
  ProbeHitAddPoint(g, collector, 3, Vec({0, 1, 0, 0}), Vec({1, 0, 0, 0}), 1, 2, 3, 1, handle, 0x81, extra, 0);
  const u32 point = Stored(3, 1);
  EXPECT_EQ(GetVec(point + offsetof(ProbeHitRecord, normal)), V4({0, 0, 1, 0}));
  EXPECT_EQ(GetVec(point + offsetof(ProbeHitRecord, point)), V4({0, 2, 3, 0}));
  EXPECT_EQ(g.Read<u32>(point + offsetof(ProbeHitRecord, flags)), 0x81u);
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(g.Read<u32>(point + offsetof(ProbeHitRecord, extra) + 4 * i), 0x100 + i);
  EXPECT_EQ(GetVec(point + offsetof(ProbeHitRecord, extra) + 48), V4({0, 0, 2, 0}));
  EXPECT_EQ(g.Read<u32>(point + offsetof(ProbeHitRecord, extra_word)), 0x110u);
  ProbeHitAddPoint(g, collector, 1, Vec({0, 1, 0, 0}), Vec({1, 0, 0, 0}), 1, 2, 3, 1, handle, 0x81, extra, 0);
  EXPECT_EQ(GetVec(Stored(1, 0) + offsetof(ProbeHitRecord, normal)), V4({0, 1, 0, 0}));

  // An object with the unique-identity flag sends the hit to channel 2.
  const u32 object = env.Alloc(64);
  g.Write<u32>(object + offsetof(ProbeHitObject, flags), 1);
  find->Returns(object);
  ProbeHitAddSegment(g, collector, 3, Vec({1, 0, 0, 0}), Vec({2, 0, 0, 0}), 0xA, 0xB, 0xC, 4.5f, handle, 0);
  EXPECT_EQ(Count(2), 1u);
  EXPECT_EQ(Count(3), 2u);
}

// ---- Probe batches --------------------------------------------------------------

// A probe is a moving sphere: the triangle kinds sweep it at each triangle,
// the sphere kinds at each sphere, and every contact goes to the collector
// with the tag owner's handle record. The probe that passes beside the shape
// reports nothing.
TEST_F(CollectorTest, ProbeBatchesSweepTheirSpheresAtTheShape) {
  env.PutTitle<float>(guest::core::title::kFloatTwo, 2.0f);
  FakeFunction& owner_slot = env.AddFake("owner slot 21");
  const u32 tag = env.Alloc(16);
  g.Write<u32>(tag, Object({{21, owner_slot.address()}}));
  // Probe 0 falls on the shape from z = 5; probe 1 falls beside it.
  const u32 points = env.Alloc(32), probes = env.Alloc(128);
  for (u32 k = 0; k < 2; ++k) {
    const float x = k == 0 ? 0.25f : 5.0f;
    PutVec(points + 16 * k, {x, 0.25f, 5, 0.25f});
    PutVec(probes + 64 * k, {x, 0.25f, 5, 0});
    PutVec(probes + 64 * k + 16, {x, 0.25f, -5, 0});
    PutVec(probes + 64 * k + 32, {0, 0, -1, 0});
    g.Write<float>(probes + 64 * k + 48, 10.0f);
  }
  const auto batch = [&](u32 address, u32 shape) {
    for (u32 c = 0; c < ph::kChannelCount; ++c) g.Write<u32>(collector + offsetof(ProbeHitCollector, counts) + 4 * c, 0);
    return env.Call<u32>(address, shape, 2, points, probes, tag, collector);
  };

  const u32 mesh = Object({}, 272);
  g.Write<u32>(mesh + offsetof(CollisionMesh, vertices), CountedVectors({{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}));
  g.Write<u32>(mesh + offsetof(CollisionMesh, planes), CountedVectors({{0, 0, 1, 0}}));
  // Corners 0, 2, 1: the winding whose front the fixture's cross-product
  // lanes see from +z.
  const u32 triangles = env.Alloc(16);
  g.Write<u16>(triangles + 2, 2);
  g.Write<u16>(triangles + 4, 1);
  g.Write<u32>(mesh + offsetof(CollisionMesh, triangles), triangles);
  g.Write<u32>(mesh + offsetof(CollisionMesh, part_boxes), env.Alloc(32));
  const u32 block = CountedBytes(std::vector<u8>(24, 0));
  g.Write<u32>(block - 4, 1);
  g.Write<u16>(block + 20, 1);
  g.Write<u32>(mesh + offsetof(CollisionMesh, parts), block);
  EXPECT_EQ(batch(0x820F9010, mesh), 1u);
  ASSERT_EQ(Count(0), 1u);
  EXPECT_EQ(F(Stored(0, 0) + offsetof(ProbeHitRecord, distance)), 4.75f) << "the sphere's lowest point meets the face";
  EXPECT_EQ(GetVec(Stored(0, 0) + offsetof(ProbeHitRecord, normal)), V4({0, 0, 1, 0}));
  EXPECT_EQ(g.Read<u32>(Stored(0, 0) + offsetof(ProbeHitRecord, flags)), 1u) << "the face's feature code";
  EXPECT_EQ(owner_slot.calls().size(), 1u);

  // The sphere kind's sweep, seen through a fake: it is given each probe's
  // sphere and motion and the shape's sphere (0, 0, 0, radius), and its hit
  // record is what the collector receives.
  const u32 sphere = Object({}, 224);
  g.Write<float>(sphere + offsetof(CollisionShape, radius), 0.75f);
  std::vector<std::array<u32, 2>> swept;
  env.FakeAt(AddressOf(guest::math::routine::SweptSphereVsSphere), "sphere sweep").Does([&](PPCContext& c, u8*) {
    swept.push_back({c.r3.u32, c.r4.u32});
    EXPECT_EQ(GetVec(c.r5.u32), V4({0, 0, 0, 0.75f}));
    const bool hits = c.r3.u32 == points;
    if (hits) {
      PutVec(c.r6.u32 + 16, {0, 0, 0.75f, 0});
      PutVec(c.r6.u32 + 32, {0, 0, 1, 0});
      g.Write<float>(c.r6.u32 + 48, 2.5f);
    }
    c.r3.u64 = hits ? 1 : 0;
  });
  EXPECT_EQ(batch(0x820FA8C8, sphere), 1u);
  EXPECT_EQ(swept, (std::vector<std::array<u32, 2>>{{points, probes}, {points + 16, probes + 64}}));
  ASSERT_EQ(Count(0), 1u);
  EXPECT_EQ(F(Stored(0, 0) + offsetof(ProbeHitRecord, distance)), 2.5f);
  EXPECT_EQ(GetVec(Stored(0, 0) + offsetof(ProbeHitRecord, point)), V4({0, 0, 0.75f, 0}));
  EXPECT_EQ(owner_slot.calls().size(), 2u);
  for (u32 c = 1; c < ph::kChannelCount; ++c) EXPECT_EQ(Count(c), 0u) << c;

  // Its hits go in as segment hits with the handle record the owner's slot
  // filled and no nearest-only cut: both probes hitting, at 2.5 and 3.5, are
  // both kept, each naming the record's two words.
  owner_slot.Does([&](PPCContext& c, u8*) {
    g.Write<u32>(c.r3.u32, 0x0001002A);
    g.Write<u32>(c.r3.u32 + 4, 0x0000002B);
  });
  env.FakeAt(AddressOf(guest::math::routine::SweptSphereVsSphere), "sphere sweep").Does([&](PPCContext& c, u8*) {
    PutVec(c.r6.u32 + 16, {0, 0, 0.75f, 0});
    PutVec(c.r6.u32 + 32, {0, 0, 1, 0});
    g.Write<float>(c.r6.u32 + 48, c.r3.u32 == points ? 2.5f : 3.5f);
    c.r3.u64 = 1;
  });
  // Leftovers below r1: the nearest-only byte is the one the batch stacks,
  // not whatever lay in its slot.
  for (u32 at = env.ctx().r1.u32 - 0x2000; at < env.ctx().r1.u32; at += 4) g.Write<u32>(at, 0xCDCDCDCD);
  EXPECT_EQ(batch(0x820FA8C8, sphere), 1u);
  EXPECT_EQ(Distances(0), (std::vector<float>{2.5f, 3.5f}));
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(g.Read<u32>(Stored(0, i) + offsetof(ProbeHitRecord, identity0)), 0x0001002Au) << i;
    EXPECT_EQ(g.Read<u32>(Stored(0, i) + offsetof(ProbeHitRecord, identity1)), 0x0000002Bu) << i;
  }
}

// The segment add at its address: eight registers (the fifth not read), the
// distance in f1, and in the caller's frame the handle record and the
// nearest-only byte.
TEST_F(CollectorTest, TheSegmentAddAtItsAddressTakesItsStackedArguments) {
  const u32 handle = Vec({std::bit_cast<float>(0x11u), std::bit_cast<float>(0x22u), 0, 0});
  const auto add = [&](s32 channel, float distance, u32 nearest) {
    GuestFrame call(g, 0);
    WriteStackArgument(g, call, 8, handle);
    WriteStackArgument(g, call, 9, nearest);
    g.ctx.f[1] = distance;
    g.CallAt(AddressOf(guest::world::routine::ProbeHitAddSegment), collector, channel, Vec({1, 0, 0, 0}), Vec({0, 0, 2, 0}),
             0xBADu, 0xAu, 0xBu, 0xCu);
  };
  add(3, 4.5f, 0);
  const u32 seg = Stored(3, 0);
  EXPECT_EQ(F(seg + offsetof(ProbeHitRecord, distance)), 4.5f);
  const u32 words[] = {0x11, 0x22, 0xA, 0xB, 0xC};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(seg + offsetof(ProbeHitRecord, identity0) + 4 * i), words[i]) << i;
  // The nearest channel: a nearer hit with the nearest-only byte set cuts
  // the farther one; the byte is the low one of its word.
  add(0, 2.0f, 0);
  add(0, 1.0f, 0x101);
  EXPECT_EQ(Distances(0), std::vector<float>({1}));
}

}  // namespace
}  // namespace corvale::guest::world::testing
