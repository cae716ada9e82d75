#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guest/world/collision_volumes.h"
#include "guest/world/tests/collision_fixture.h"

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
    CollisionVolumeNeighbours() = {};
    env.PutTitle<float>(title::kMinusOne, -1.0f);
    env.PutTitle<float>(title::kProbeScaleNear, 0.5f);
    env.PutTitle<float>(title::kProbeScaleFar, -2.0f);
    env.PutTitle<float>(title::kParallelTolerance, 0.001f);
    env.PutTitle<float>(title::kHitFacingLimit, 0.5f);
    env.PutTitle<float>(title::kHitReachLimit, 10.0f);
    for (u32 k = 0; k < 3; ++k) {
      for (u32 j = 0; j < 4; ++j) env.PutTitle<float>(title::kAxisX + 16 * k + 4 * j, j == k ? 1.0f : 0.0f);
    }
    // Lane controls (y, z, x, w) and (z, x, y, w) of the cross product.
    const u32 a[4] = {1, 2, 0, 3}, b[4] = {2, 0, 1, 3};
    for (u32 lane = 0; lane < 4; ++lane) {
      for (u32 byte = 0; byte < 4; ++byte) {
        env.PutTitle<u8>(title::kCrossPermuteA + 4 * lane + byte, u8(4 * a[lane] + byte));
        env.PutTitle<u8>(title::kCrossPermuteB + 4 * lane + byte, u8(4 * b[lane] + byte));
      }
    }
    // The box's faces over the corner order of the corner kernel (bit 2 x,
    // bit 1 y, bit 0 z), each wound outwards.
    const u8 faces[24] = {0, 1, 3, 2, 4, 6, 7, 5, 0, 4, 5, 1, 2, 3, 7, 6, 0, 2, 6, 4, 1, 5, 7, 3};
    for (u32 i = 0; i < 24; ++i) env.PutTitle<u8>(title::kBoxFaceCorners + i, faces[i]);
    for (u32 i = 0; i < 6; ++i) env.PutTitle<u8>(title::kBoxFaceCounts + i, 4);
  }
  void TearDown() override {
    CollisionVolumeNeighbours() = {};
    CollisionTest::TearDown();
  }

  // An object whose virtual table holds the given entries.
  u32 Object(std::vector<std::pair<u32, u32>> slots, u32 size = 288) {
    const u32 vtable = next_vtable_;
    next_vtable_ += 0x100;
    for (const auto& [slot, address] : slots) env.PutTitle<u32>(vtable + 4 * slot, address);
    const u32 object = env.Alloc(size);
    g.Write<u32>(object, vtable);
    return object;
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

  u32 next_vtable_ = 0x82009000;
};

// ---- Contact probe --------------------------------------------------------------

class ContactProbeTest : public VolumesTest {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    bounds = &env.AddFake("bounds").Does([this](PPCContext& c, u8*) {
      PutVec(Arg(c, 1), {-1, -2, -3, 0});
      PutVec(Arg(c, 1) + 16, {1, 2, 3, 0});
    });
    source = Object({{shape::kBoundsSlot, bounds->address()}});
    first = &env.AddFake("first test").Returns(1);
    second = &env.AddFake("second test").Returns(1);
    cast = &env.AddFake("cast").Does([this](PPCContext& c, u8*) {
      Guest guest(c, base);
      starts.push_back(GetVec(Arg(c, 1)));
      ends.push_back(GetVec(Arg(c, 2)));
      const bool hit = starts.size() == hit_on;
      if (hit) {
        PutVec(Arg(c, 3), hit_normal);
        guest.Write<float>(Arg(c, 3) + 16, 0.25f);
      }
      c.r3.u64 = hit ? 1 : 0;
    });
    auto& n = CollisionVolumeNeighbours();
    n.classify_first = first->address();
    n.classify_second = second->address();
    n.cast_segment = cast->address();
    // m: a quarter turn about z at (1, 2, 3); transform: a quarter turn about x at (4, 0, -1).
    m = Matrix({V4{0, 1, 0, 0}, V4{-1, 0, 0, 0}, V4{0, 0, 1, 0}, V4{1, 2, 3, 1}});
    transform = Matrix({V4{1, 0, 0, 0}, V4{0, 0, 1, 0}, V4{0, -1, 0, 0}, V4{4, 0, -1, 1}});
    plane = Vec({9, 9, 9, 9});
  }
  FakeFunction *bounds, *first, *second, *cast;
  u32 source = 0, m = 0, transform = 0, plane = 0;
  u32 hit_on = 1;
  V4 hit_normal{0, 0, 1, 0};
  std::vector<V4> starts, ends;
};

TEST_F(ContactProbeTest, SegmentsAndPlaneFollowTheTransforms) {
  hit_on = 4;
  hit_normal = {0.6f, 0, 0.8f, 0};
  EXPECT_EQ(ProbeContactPlane(g, 0x1234, m, source, transform, plane), 1);
  ASSERT_EQ(starts.size(), 4u);

  const auto row = [&](u32 matrix, u32 r) { return GetVec(matrix + 16 * r); };
  const auto dot = [](V4 a, V4 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const V4 size{2, 4, 6, 0};
  const V4 offsets[5] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}};
  const V4 down{dot(row(m, 0), {0, 0, -1, 0}), dot(row(m, 1), {0, 0, -1, 0}), dot(row(m, 2), {0, 0, -1, 0}), 0};
  for (u32 i = 0; i < 4; ++i) {
    const V4 p{offsets[i][0] * size[0], offsets[i][1] * size[1], offsets[i][2] * size[2], 0};
    V4 r;
    for (u32 k = 0; k < 3; ++k) r[k] = dot(row(transform, k), p) + row(transform, 3)[k] - row(m, 3)[k];
    const V4 q{dot(row(m, 0), r), dot(row(m, 1), r), dot(row(m, 2), r), 0};
    ExpectNear(starts[i], {q[0] + 0.5f * down[0], q[1] + 0.5f * down[1], q[2] + 0.5f * down[2], 0});
    ExpectNear(ends[i], {q[0] - 2 * down[0], q[1] - 2 * down[1], q[2] - 2 * down[2], 0});
  }
  V4 normal{};
  for (u32 k = 0; k < 3; ++k) {
    for (u32 j = 0; j < 3; ++j) normal[j] += row(m, k)[j] * hit_normal[k];
  }
  const V4 out = GetVec(plane);
  ExpectNear(out, normal);
  EXPECT_NEAR(out[3], dot(row(m, 3), normal) + 0.25f, 1e-5f);
  // The classification saw the transform relative to m.
  ASSERT_EQ(first->calls().size(), 1u);
  EXPECT_EQ(u32(first->calls()[0].r[0]), 0x1234u);
  EXPECT_EQ(u32(first->calls()[0].r[1]), source);
}

TEST_F(ContactProbeTest, EdgeCases) {
  struct Case {
    std::string name;
    u32 first, second, hit_on;
    bool with_plane;
    s32 result;
    size_t bounds_calls, casts;
    bool plane_written;
  } cases[] = {
      {"null plane", 1, 1, 1, false, 1, 0, 0, false},
      {"class 0 calls no source", 1, 0, 1, true, 0, 0, 0, false},
      {"first test failing gives class 2", 0, 1, 1, true, 2, 1, 1, true},
      {"centre hit casts no side probe", 1, 1, 1, true, 1, 1, 1, true},
      {"no hit gives 0", 1, 1, 99, true, 0, 1, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    first->Returns(c.first);
    second->Returns(c.second);
    hit_on = c.hit_on;
    starts.clear();
    const size_t bounds_before = bounds->calls().size();
    PutVec(plane, {9, 9, 9, 9});
    EXPECT_EQ(ProbeContactPlane(g, 0x1234, m, source, transform, c.with_plane ? plane : 0), c.result);
    EXPECT_EQ(bounds->calls().size() - bounds_before, c.bounds_calls);
    EXPECT_EQ(starts.size(), c.casts);
    EXPECT_EQ(GetVec(plane) != V4({9, 9, 9, 9}), c.plane_written);
  }
}

TEST_F(ContactProbeTest, OffsetTableIsBuiltOnFirstUseOnly) {
  hit_on = 99;
  ProbeContactPlane(g, 0x1234, m, source, transform, plane);
  EXPECT_EQ(g.Read<u32>(global::kProbeOffsetsGuard) & 1, 1u);
  EXPECT_EQ(GetVec(global::kProbeOffsets + 16 * 4), V4({0, -1, 0, 0}));
  env.PutTitle<float>(title::kUnitScale, 7.0f);
  starts.clear();
  ProbeContactPlane(g, 0x1234, m, source, transform, plane);
  EXPECT_EQ(GetVec(global::kProbeOffsets + 16 * 1), V4({1, 0, 0, 0}));
}

TEST_F(ContactProbeTest, UntranslatedStepsAnswerNoContact) {
  CollisionVolumeNeighbours() = {};
  EXPECT_EQ(ClassifyContact(g, 1, source, m), 0u);
  EXPECT_EQ(CastSegment(g, source, m, m, plane), 0u);
  EXPECT_EQ(ProbeContactPlane(g, 0x1234, m, source, transform, plane), 0);
  EXPECT_TRUE(bounds->calls().empty());
}

// ---- Volumes --------------------------------------------------------------------

class VolumeQueryTest : public VolumesTest {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    box_volume = &env.AddFake("box volume").ReturnsFloat(8.0);
    env.PutTitle<u32>(title::kBoxVtable + 4 * shape_slot::kVolume, box_volume->address());
    box = Object({{shape_slot::kVolume, box_volume->address()}});
    PutVec(box + shape::kExtents, {1, 1, 1, 0});
    list = env.Alloc(tl::kSize + 16);
    g.Write<u32>(list + tl::kSize, 0xC0FFEE);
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
    g.Write<u32>(hull + hull::kVertices, CountedVectors(vertices));
    g.Write<u32>(hull + hull::kNormals, CountedVectors(std::vector<V4>(counts.size(), V4{0, 0, 1, 0})));
    g.Write<u32>(hull + hull::kCornerIndices, CountedBytes(corners));
    g.Write<s32>(hull + hull::kFaceCount, s32(counts.size()));
    std::vector<u8> faces;
    u32 first = 0;
    for (u32 f = 0; f < counts.size(); ++f) {
      faces.insert(faces.end(), {u8(first), counts[f], u8(f), 0});
      first += counts[f];
    }
    g.Write<u32>(hull + hull::kFaces, CountedBytes(faces));
    return hull;
  }
  u32 Count() { return g.Read<u32>(list + tl::kCount); }

  FakeFunction* box_volume;
  u32 box = 0, list = 0, volume = 0, centre = 0;
};

TEST_F(VolumeQueryTest, BoxCapsuleAndHullRouting) {
  // Every shape spans z from 4 to 6 under its frame; the plane is z = d.
  const u32 frame = Frame({0, 0, 5, 1});
  const u32 capsule = env.Alloc(224);
  g.Write<float>(capsule + shape::kCapsuleRadius, 1.0f);
  g.Write<float>(capsule + shape::kHalfHeight, 0.0f);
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
      g.Write<u32>(list + tl::kCount, 0);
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
  EXPECT_EQ(g.Read<u32>(list + tl::kSize), 0xC0FFEEu);
}

TEST_F(VolumeQueryTest, CapsuleIsAnsweredAsItsEnclosingBox) {
  const u32 capsule = env.Alloc(224);
  g.Write<float>(capsule + shape::kCapsuleRadius, 1.0f);
  g.Write<float>(capsule + shape::kHalfHeight, 2.0f);
  CapsuleSubmergedVolume(g, capsule, list, Vec({0, 0, 1, 0}), Frame(), volume, centre);
  EXPECT_NEAR(F(volume), 12.0f, 1e-5f);  // 2 x 2 x 3 of the 2 x 2 x 6 box
  ExpectNear(GetVec(centre), {0, 0, -1.5f, 0});
}

TEST_F(VolumeQueryTest, CubeCutAtSeveralHeightsAndTiltedFrames) {
  const u32 cube = CubeHull();
  for (const float h : {0.125f, 0.5f, 0.9f}) {
    SCOPED_TRACE(h);
    g.Write<u32>(list + tl::kCount, 0);
    ConvexHullSubmergedVolume(g, cube, list, Vec({0, 0, 1, h}), Frame({10, 0, 0, 1}), volume, centre, 0);
    EXPECT_NEAR(F(volume), h, 1e-5f);
    ExpectNear(GetVec(centre), {10.5f, 0.5f, h / 2, 0});
    // Bottom face (2), four side faces cut to quads (2 each).
    EXPECT_EQ(Count(), 10u);
    for (u32 t = 0; t < Count(); ++t) {
      for (u32 k = 0; k < 3; ++k) EXPECT_LE(F(list + tl::kTriangles + 48 * t + 16 * k + 8), h + 1e-6f);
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
  for (u32 i = 0; i < tl::kSize; i += 4) g.Write<u32>(list + i, 0x5A5A5A5A);
  g.Write<u32>(list + tl::kCount, tl::kCapacity);
  std::vector<u8> before(g.Host(list), g.Host(list) + tl::kSize + 4);
  BoxSubmergedVolume(g, box, list, Vec({0, 0, 1, 0.5f}), Frame(), volume, centre);
  BoxSubmergedVolume(g, box, list, Vec({0, 0, 1, 5}), Frame(), volume, centre);
  ConvexHullSubmergedVolume(g, CubeHull(), list, Vec({0, 0, 1, 0.5f}), Frame(), volume, centre, 0);
  EXPECT_EQ(std::vector<u8>(g.Host(list), g.Host(list) + tl::kSize + 4), before);
}

TEST_F(VolumeQueryTest, CachedVolumeIsComputedOnce) {
  const u32 cube = CubeHull();
  EXPECT_NEAR(env.Call<float>(0x820F8250, cube), 1.0f, 1e-6f);
  // Moving a vertex changes nothing once the volume is cached.
  PutVec(g.Read<u32>(cube + hull::kVertices) + 16 * 7, {3, 3, 3, 1});
  EXPECT_NEAR(env.Call<float>(0x820F8250, cube), 1.0f, 1e-6f);
  const u32 mass_centre = env.Alloc(16);
  env.Call<void>(0x820F84D0, cube, 0u, mass_centre, 5.0f);
  EXPECT_NEAR(F(cube + hull::kVolume), 1.0f, 1e-6f);
  EXPECT_GT(GetVec(mass_centre)[0], 0.5f);  // the centre is computed afresh
}

TEST_F(VolumeQueryTest, HullOfMoreThan256FacesIsRefused) {
  const u32 cube = CubeHull();
  g.Write<s32>(cube + hull::kFaceCount, 300);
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
    block = env.Alloc(as::kFailed + 64);
    for (u32 i = 0; i < 16; ++i) g.Write<u32>(block + as::kFailed + 16 + 4 * i, 0xFEEDFACE);
  }
  float& A(std::vector<float>& a, u32 i, u32 j) { return a[32 * i + j]; }
  void Put(const std::vector<float>& a, const std::vector<u8>& active) {
    for (u32 i = 0; i < 32 * 32; ++i) g.Write<float>(block + as::kA + 4 * i, a[i]);
    for (u32 i = 0; i < 32; ++i) g.Write<u8>(block + as::kActive + i, i < active.size() ? active[i] : 0);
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
    ASSERT_EQ(g.Read<u8>(block + as::kFailed), 0);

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
    for (u32 i = 0; i < n; ++i) EXPECT_NEAR(F(block + as::kX + 4 * i), x[i], 1e-5) << "trial " << trial << " x" << i;
  }
}

TEST_F(SolveColumnTest, NoActiveRowSingularSetAndRefusedSizes) {
  std::vector<float> a(32 * 32, 1.0f);
  Put(a, {});
  g.Write<float>(block + as::kX + 4 * 5, 9.0f);
  ActiveSetSolveColumn(g, block, 2, 4);
  EXPECT_EQ(GetVec(block + as::kX), V4({0, 0, 1, 0}));
  EXPECT_EQ(F(block + as::kX + 4 * 5), 9.0f);
  EXPECT_EQ(g.Read<u8>(block + as::kFailed), 0);

  Put(a, {1, 1, 0, 0});  // two equal rows
  ActiveSetSolveColumn(g, block, 2, 4);
  EXPECT_EQ(g.Read<u8>(block + as::kFailed), 1);
  EXPECT_EQ(GetVec(block + as::kX), V4({0, 0, 1, 0}));

  for (const auto& [k, n] : {std::pair{33, 33}, std::pair{4, 4}, std::pair{-1, 4}, std::pair{0, 0}}) {
    SCOPED_TRACE(n);
    g.Write<u8>(block + as::kFailed, 0);
    std::vector<u8> before(g.Host(block), g.Host(block) + as::kFailed + 80);
    ActiveSetSolveColumn(g, block, k, n);
    EXPECT_EQ(g.Read<u8>(block + as::kFailed), 1);
    before[as::kFailed] = 1;
    EXPECT_EQ(std::vector<u8>(g.Host(block), g.Host(block) + as::kFailed + 80), before);
  }
}

}  // namespace
}  // namespace corvale::guest::world::testing
