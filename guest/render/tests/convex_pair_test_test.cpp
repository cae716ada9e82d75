// The general convex pair test: polytope expansion over box and sphere shapes
// against analytic penetration, the distance query's answers scripted, and
// the swapped mesh entry.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "guest/kit/testing/guest_test.h"
#include "guest/kit/varargs.h"
#include "guest/platform/platform_calls.h"
#include "guest/render/collision_pairs.h"
#include "guest/render/epa_work.h"
#include "guest/render/tests/collision_fixture.h"
#include "runtime/kernel/kernel.h"
#include "guest/console/routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::collision {
namespace {

namespace cl = contact_list;
using guest::testing::FakeFunction;

constexpr u32 kExpandPolytope = 0x82147BE8;
constexpr u32 kMinkowskiSupport = 0x820C4220;
constexpr u32 kGjkDistance = 0x820C4EF8;
constexpr u32 kMeshHullEntry = 0x821485C8;
constexpr u32 kTolerance = 0x820023FC;
constexpr u32 kFirstDirection = 0x82001740;
constexpr u32 kBoxTable = 0x82003200, kSphereTable = 0x82003300;
// Shape records: +16 half extents (box) or radius (sphere, x lane).
constexpr u32 kExtent = 16;

void PutVec(Guest& g, u32 at, float x, float y, float z, float w = 0.0f) {
  const float v[4] = {x, y, z, w};
  for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
}
// A transform turned by `angle` about z and placed at (x, y, z).
void PutTransform(Guest& g, u32 at, float angle, float x, float y, float z) {
  const float c = std::cos(angle), s = std::sin(angle);
  PutVec(g, at, c, s, 0);
  PutVec(g, at + 16, -s, c, 0);
  PutVec(g, at + 32, 0, 0, 1);
  PutVec(g, at + 48, x, y, z, 1);
}

// Support points of a box (half extents) and a sphere, in world space.
void BoxSupport(PPCContext& c, u8* b) {
  Guest g(c, b);
  const u32 shape = c.r3.u32, dir = c.r4.u32, t = c.r5.u32, out = c.r6.u32;
  float p[3] = {g.Read<float>(t + 48), g.Read<float>(t + 52), g.Read<float>(t + 56)};
  for (u32 row = 0; row < 3; ++row) {
    float along = 0;
    for (u32 l = 0; l < 3; ++l) along += g.Read<float>(t + 16 * row + 4 * l) * g.Read<float>(dir + 4 * l);
    const float h = g.Read<float>(shape + kExtent + 4 * row) * (along < 0 ? -1.0f : 1.0f);
    for (u32 l = 0; l < 3; ++l) p[l] += h * g.Read<float>(t + 16 * row + 4 * l);
  }
  PutVec(g, out, p[0], p[1], p[2]);
}
void SphereSupport(PPCContext& c, u8* b) {
  Guest g(c, b);
  const u32 shape = c.r3.u32, dir = c.r4.u32, t = c.r5.u32, out = c.r6.u32;
  const float r = g.Read<float>(shape + kExtent);
  float d[3], len = 0;
  for (u32 l = 0; l < 3; ++l) d[l] = g.Read<float>(dir + 4 * l), len += d[l] * d[l];
  len = std::sqrt(len);
  PutVec(g, out, g.Read<float>(t + 48) + r * d[0] / len, g.Read<float>(t + 52) + r * d[1] / len,
         g.Read<float>(t + 56) + r * d[2] / len);
}

// A simplex of support points of A - B in four spread directions, wound as
// the distance query leaves it: d behind the face (a, b, c). `dir` is 16 bytes
// of scratch.
void PutSimplex(Guest& g, u32 a, u32 b, u32 ta, u32 tb, u32 simplex, u32 dir) {
  const float dirs[4][3] = {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}};
  for (u32 i = 0; i < 4; ++i) {
    PutVec(g, dir, dirs[i][0], dirs[i][1], dirs[i][2]);
    g.CallAt(kMinkowskiSupport, dir, a, b, ta, tb, simplex + 16 * i);
  }
  float p[4][3];
  for (u32 i = 0; i < 4; ++i) {
    for (u32 l = 0; l < 3; ++l) p[i][l] = g.Read<float>(simplex + 16 * i + 4 * l) - (i ? p[0][l] : 0.0f);
  }
  const float side = (p[1][1] * p[2][2] - p[1][2] * p[2][1]) * p[3][0] +
                     (p[1][2] * p[2][0] - p[1][0] * p[2][2]) * p[3][1] +
                     (p[1][0] * p[2][1] - p[1][1] * p[2][0]) * p[3][2];
  if (side > 0) {
    u8 swap[16];
    std::memcpy(swap, g.Host(simplex + 16), 16);
    std::memcpy(g.Host(simplex + 16), g.Host(simplex + 32), 16);
    std::memcpy(g.Host(simplex + 32), swap, 16);
  }
}

class PolytopeTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    testing::PutCollisionTitleData(env);
    env.PutTitle<float>(kTolerance, 1e-4f);
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(0x82001780 + 4 * i, i < 3 ? 0x80000000u : 0u);
    const u32 box = env.AddFake("box support").Does(BoxSupport).address();
    const u32 sphere = env.AddFake("sphere support").Does(SphereSupport).address();
    for (u32 s = 0; s < 40; ++s) {
      env.PutTitle<u32>(kBoxTable + 4 * s, box);
      env.PutTitle<u32>(kSphereTable + 4 * s, sphere);
    }
    ta = env.Alloc(64);
    tb = env.Alloc(64);
    out = env.Alloc(64);
    at_exit = &env.FakeAt(AddressOf(guest::console::routine::AtExit), "at exit");
  }
  u32 Box(float hx, float hy, float hz) {
    const u32 shape = env.Alloc(64);
    g.Write<u32>(shape, kBoxTable);
    PutVec(g, shape + kExtent, hx, hy, hz);
    return shape;
  }
  u32 Sphere(float r) {
    const u32 shape = env.Alloc(64);
    g.Write<u32>(shape, kSphereTable);
    PutVec(g, shape + kExtent, r, 0, 0);
    return shape;
  }
  // A simplex of support points of A - B in four spread directions.
  u32 Simplex(u32 a, u32 b) {
    const u32 simplex = env.Alloc(64);
    PutSimplex(g, a, b, ta, tb, simplex, env.Alloc(16));
    return simplex;
  }
  // Runs the expansion; answers the iterations done.
  u32 Expand(u32 a, u32 b, u32 max_iterations, u32 max_export = 0, u32 export_buffer = 0, u32 given_simplex = 0) {
    const u32 simplex = given_simplex != 0 ? given_simplex : Simplex(a, b);
    const u32 counter = env.Alloc(16);
    GuestFrame frame(g, 64);
    const u32 sp = frame.StackPointer();
    g.Write<u32>(sp + kParameterSaveOffset + 64 + 4, max_export);
    g.Write<u32>(sp + kParameterSaveOffset + 72 + 4, export_buffer);
    g.Write<u32>(sp + kParameterSaveOffset + 80 + 4, counter);
    g.CallAt(kExpandPolytope, a, b, ta, tb, simplex, out, out + 32, max_iterations);
    return g.Read<u32>(counter);
  }
  float Depth() { return g.Read<float>(out + 32); }
  float N(u32 lane) { return g.Read<float>(out + 4 * lane); }

  u32 ta = 0, tb = 0, out = 0;
  FakeFunction* at_exit{};
};

TEST_F(PolytopeTest, TheTitlesWorkAreaIsBuiltOnTheFirstExpansionOnly) {
  namespace w = epa_work;
  std::memset(g.Host(guest::render::title::kWorkArea), 0xCD, w::kSize);
  g.Write<u32>(guest::render::title::kWorkAreaGuard, 0x00F0F0F0);  // other bits of the guard word stay
  const u32 a = Box(1, 1, 1), b = Box(1, 1, 1);
  PutTransform(g, ta, 0, 0, 0, 0);
  PutTransform(g, tb, 0, 1.5f, 0, 0);
  Expand(a, b, 100);
  EXPECT_EQ(g.Read<u32>(guest::render::title::kWorkAreaGuard), 0x00F0F0F1u);
  EXPECT_GE(g.Read<u32>(guest::render::title::kWorkArea + offsetof(w::WorkArea, face_count)), 4u) << "the expansion's faces";
  ASSERT_EQ(at_exit->calls().size(), 1u);
  EXPECT_EQ(at_exit->calls()[0].r[0], AddressOf(guest::render::routine::DestroyWorkArea));

  // The vertex pool's capacity word is written by the area's set-up alone.
  const u32 capacity = guest::render::title::kWorkArea + offsetof(w::WorkArea, vertices) + offsetof(w::VertexSet, pool) +
                       offsetof(platform::FixedPool32, capacity);
  g.Write<u32>(capacity, 150);
  Expand(a, b, 100);
  EXPECT_EQ(g.Read<u32>(capacity), 150u) << "built again";
  EXPECT_EQ(at_exit->calls().size(), 1u);
  // The handler at exit leaves it empty.
  g.Call(guest::render::routine::DestroyWorkArea);
  EXPECT_EQ(g.Read<u32>(guest::render::title::kWorkArea + offsetof(w::WorkArea, face_count)), 0u);
  EXPECT_EQ(g.Read<u32>(guest::render::title::kWorkArea + offsetof(w::WorkArea, heap_count)), 0u);
  EXPECT_EQ(g.Read<u32>(capacity), w::pool::kEntries);
}

// The expansion keeps its polytope in the work area, as the area's own
// routines make it: every live face is named by its edges in the slot of its
// direction, the edge tree holds exactly the live faces' edges (an edge left
// without a face has left it), the vertex set every corner, and the exported
// triangles are the live faces in order.
TEST_F(PolytopeTest, TheWorkAreaHoldsThePolytopeOfTheExpansion) {
  namespace w = epa_work;
  const u32 area = guest::render::title::kWorkArea;
  struct Case {
    const char* name;
    bool spheres;
    float tolerance;  // 0: never converges on a curved surface, so it grows until the faces run out
    u32 iterations;
  };
  // The sphere pair first: the box pair's expansion then starts from the
  // area that one left.
  for (const Case& c : {Case{"a sphere pair past the face limit", true, 0.0f, 100000}, Case{"a box pair", false, 1e-4f, 100}}) {
    SCOPED_TRACE(c.name);
    g.Write<float>(kTolerance, c.tolerance);
    const u32 a = c.spheres ? Sphere(1) : Box(1, 1, 1), b = c.spheres ? Sphere(1) : Box(1, 1.5f, 1.5f);
    PutTransform(g, ta, 0.3f, 0, 0, 0);
    PutTransform(g, tb, 0.3f, 1.6f, 0.2f, 0.1f);
    const u32 buffer = env.Alloc(80 * w::kMaxFaces);
    const u32 done = Expand(a, b, c.iterations, w::kMaxFaces, buffer);
    EXPECT_GT(done, 0u);
    const u32 faces = g.Read<u32>(area + offsetof(w::WorkArea, face_count));
    std::set<u32> edges, corners;
    u32 live = 0;
    for (u32 i = 0; i < faces; ++i) {
      const u32 f = area + offsetof(w::WorkArea, faces) + w::kFaceSize * i;
      EXPECT_EQ(g.Read<u8>(f + offsetof(w::FaceRecord, visited)), 0u) << "face " << i << ": no search mark is left";
      if (g.Read<u8>(f + offsetof(w::FaceRecord, alive)) == 0) continue;
      for (u32 k = 0; k < 3; ++k) {
        const u32 e = g.Read<u32>(f + 4 * k);
        ASSERT_NE(e, 0u);
        const bool along = g.Read<u32>(e + offsetof(w::EdgeRecord, face_ab)) == f;
        EXPECT_TRUE(along || g.Read<u32>(e + offsetof(w::EdgeRecord, face_ba)) == f) << "face " << i << " edge " << k;
        edges.insert(e);
        const u32 corner = g.Read<u32>(e + (along ? offsetof(w::EdgeRecord, a) : offsetof(w::EdgeRecord, b)));
        corners.insert(corner);
        EXPECT_EQ(std::memcmp(g.Host(buffer + 80 * live + 16 * k), g.Host(corner), 16), 0) << "triangle " << live;
      }
      EXPECT_EQ(g.Read<u32>(buffer + 80 * live + 64), 255u);
      ++live;
    }
    EXPECT_GT(live, 4u);
    if (!c.spheres) {
      EXPECT_EQ(edges.size() * 2, live * 3) << "a closed polytope";
    }
    EXPECT_EQ(g.Read<u32>(area + offsetof(w::WorkArea, edges) + offsetof(w::EdgeTree, count)), edges.size());
    // Every corner is a vertex of the set's pool; the set keeps the vertices
    // of the faces that went, so the box's closed polytope uses all of them.
    const u32 pool = area + offsetof(w::WorkArea, vertices) + offsetof(w::VertexSet, entries);
    for (const u32 corner : corners) EXPECT_TRUE(corner >= pool && corner < pool + w::pool::kEntries * w::pool::kEntrySize);
    const u32 vertices = g.Read<u32>(area + offsetof(w::WorkArea, vertices) + offsetof(w::VertexSet, count));
    EXPECT_GE(vertices, corners.size());
    if (!c.spheres) {
      EXPECT_EQ(vertices, corners.size());
    }
    if (c.spheres) {
      EXPECT_EQ(faces, w::kMaxFaces) << "grown to the face limit";
    }
  }
}

TEST_F(PolytopeTest, BoxPairsMatchAnalyticPenetration) {
  struct Case {
    float depth, angle;
  };
  for (const Case c : {Case{0.1f, 0.0f}, Case{0.5f, 0.0f}, Case{0.25f, 0.3f}, Case{0.8f, 1.1f}, Case{0.05f, -0.7f}}) {
    SCOPED_TRACE(::testing::Message() << "depth " << c.depth << " angle " << c.angle);
    const u32 a = Box(1, 1, 1), b = Box(1, 1.5f, 1.5f);
    const float gap = 2.0f - c.depth;
    PutTransform(g, ta, c.angle, 0, 0, 0);
    PutTransform(g, tb, c.angle, gap * std::cos(c.angle), gap * std::sin(c.angle), 0.1f);
    Expand(a, b, 100);
    EXPECT_NEAR(Depth(), c.depth, 1e-4);
    // The nearest face of A - B to the origin faces along B's offset.
    EXPECT_NEAR(N(0), std::cos(c.angle), 1e-4);
    EXPECT_NEAR(N(1), std::sin(c.angle), 1e-4);
    EXPECT_NEAR(N(2), 0.0f, 1e-4);
  }
}

TEST_F(PolytopeTest, SpherePairPastTheFaceLimitAnswersTheBestPoint) {
  env.PutTitle<float>(kTolerance, 0.0f);  // never converges on a curved surface
  const u32 a = Sphere(1), b = Sphere(1);
  PutTransform(g, ta, 0, 0, 0, 0);
  PutTransform(g, tb, 0, 1.5f, 0, 0);
  const u32 done = Expand(a, b, 100000);
  EXPECT_LT(done, 100000u);  // the heap ran dry once the faces were used up
  EXPECT_NEAR(Depth(), 0.5f, 0.02f);
  EXPECT_NEAR(N(0), 1.0f, 0.02f);
  const float length = std::sqrt(N(0) * N(0) + N(1) * N(1) + N(2) * N(2));
  EXPECT_NEAR(length, 1.0f, 1e-5);
}

// Stopped before its first iteration, the expansion answers the simplex point
// nearest the origin: its length in single precision (the squared length
// rounded at each step) and its direction as Vec3Normalize gives it (a product
// with the refined reciprocal of the length). Each nearest point's length
// changes its bits when the squared length is summed in double.
TEST_F(PolytopeTest, AnExpansionStoppedAtOnceAnswersTheNearestSimplexPoint) {
  const std::array<float, 3> nearest[] = {{0.347670257f, -1.39778984f, -0.513211966f},
                                          {-1.12536871f, 1.2838316f, -0.140617222f},
                                          {-1.13256633f, -0.0710238293f, 0.981054246f}};
  const u32 a = Sphere(1), simplex = env.Alloc(64), expected = env.Alloc(16);
  for (const auto& p : nearest) {
    SCOPED_TRACE(::testing::Message() << p[0] << " " << p[1] << " " << p[2]);
    PutVec(g, simplex, p[0], p[1], p[2]);
    PutVec(g, simplex + 16, 4, 0, -3);
    PutVec(g, simplex + 32, -3, 4, -3);
    PutVec(g, simplex + 48, 0, -3, 5);
    EXPECT_EQ(Expand(a, a, 0, 0, 0, simplex), 0u);
    const float squared = (p[0] * p[0] + p[1] * p[1]) + p[2] * p[2];
    EXPECT_EQ(std::bit_cast<u32>(Depth()), std::bit_cast<u32>(std::sqrt(squared)));
    PutVec(g, expected, p[0], p[1], p[2]);
    env.Call(AddressOf(guest::math::routine::Vec3Normalize), expected);
    for (u32 lane = 0; lane < 3; ++lane) {
      EXPECT_EQ(std::bit_cast<u32>(N(lane)), g.Read<u32>(expected + 4 * lane)) << lane;
    }
  }
}

// Each support point is asked along the normal of a face that is alive when
// it is popped: a face taken off the polytope while still on the heap is
// passed over.
TEST_F(PolytopeTest, EachSupportIsAskedAlongALiveFacesNormal) {
  namespace w = epa_work;
  env.PutTitle<float>(kTolerance, 0.0f);
  const u32 a = Sphere(1), b = Sphere(1);
  PutTransform(g, ta, 0, 0, 0, 0);
  PutTransform(g, tb, 0, 1.5f, 0, 0);
  const u32 simplex = Simplex(a, b);
  PPCFunc* support = env.LinkedBody(kMinkowskiSupport);
  u32 asked = 0, off_polytope = 0;
  env.FakeAt(kMinkowskiSupport).Does([&](PPCContext& c, u8* base) {
    const u32 area = guest::render::title::kWorkArea;
    bool live = false;
    for (u32 i = 0; i < g.Read<u32>(area + offsetof(w::WorkArea, face_count)) && !live; ++i) {
      const u32 f = area + offsetof(w::WorkArea, faces) + w::kFaceSize * i;
      live = g.Read<u8>(f + offsetof(w::FaceRecord, alive)) != 0 &&
             std::memcmp(g.Host(f + offsetof(w::FaceRecord, plane)), g.Host(c.r3.u32), 12) == 0;
    }
    ++asked;
    if (!live) ++off_polytope;
    support(c, base);
  });
  Expand(a, b, 100000, 0, 0, simplex);
  EXPECT_GT(asked, 20u);
  EXPECT_EQ(off_polytope, 0u);
}

// A regular tetrahedron (inradius 1) whose vertex set takes no new vertex:
// each support point (1.5 along the face's normal) sees its face alone, the
// face leaves and nothing takes its place; the fourth face empties the heap
// and ends the search unexpanded. Stopped at once, the answer is the first
// of the four simplex points, all of one length.
TEST_F(PolytopeTest, ATetrahedronThatCannotGrowSpendsItsFacesAndAnswersTheBestPoint) {
  namespace w = epa_work;
  env.FakeAt(kMinkowskiSupport).Does([this](PPCContext& c, u8*) {
    for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r8.u32 + 4 * i, 1.5f * g.Read<float>(c.r3.u32 + 4 * i));
    g.Write<float>(c.r8.u32 + 12, 0.0f);
  });
  const float k = std::sqrt(3.0f);
  const u32 simplex = env.Alloc(64), a = Sphere(1), expected = env.Alloc(16);
  const float corners[4][3] = {{k, k, k}, {k, -k, -k}, {-k, k, -k}, {-k, -k, k}};
  for (u32 i = 0; i < 4; ++i) PutVec(g, simplex + 16 * i, corners[i][0], corners[i][1], corners[i][2]);

  EXPECT_EQ(Expand(a, a, 0, 0, 0, simplex), 0u);
  const float squared = (k * k + k * k) + k * k;
  EXPECT_EQ(std::bit_cast<u32>(Depth()), std::bit_cast<u32>(std::sqrt(squared)));
  PutVec(g, expected, k, k, k);
  env.Call(AddressOf(guest::math::routine::Vec3Normalize), expected);
  for (u32 lane = 0; lane < 3; ++lane) EXPECT_EQ(std::bit_cast<u32>(N(lane)), g.Read<u32>(expected + 4 * lane)) << lane;

  g.Write<u32>(guest::render::title::kWorkArea + offsetof(w::WorkArea, vertices) + offsetof(w::VertexSet, pool) +
                   offsetof(platform::FixedPool32, capacity),
               4);
  EXPECT_EQ(Expand(a, a, 100, 0, 0, simplex), 3u);
  EXPECT_NEAR(Depth(), 1.5f, 1e-5f) << "the first support point";
  EXPECT_NEAR(N(0) * N(0) + N(1) * N(1) + N(2) * N(2), 1.0f, 1e-5f);
}

TEST_F(PolytopeTest, IterationLimitAndExport) {
  env.PutTitle<float>(kTolerance, 0.0f);
  const u32 a = Sphere(1), b = Sphere(1);
  PutTransform(g, ta, 0, 0, 0, 0);
  PutTransform(g, tb, 0, 1.0f, 0, 0);
  const u32 buffer = env.Alloc(80 * 4);
  std::memset(g.Host(buffer), 0xAB, 80 * 4);
  EXPECT_EQ(Expand(a, b, 3, 2, buffer), 3u);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(g.Read<u32>(buffer + 80 * i + 64), 255u);
    // Corners are Minkowski points: within the sum of the radii of the origin.
    for (u32 k = 0; k < 3; ++k) {
      const u32 p = buffer + 80 * i + 16 * k;
      const float x = g.Read<float>(p), y = g.Read<float>(p + 4), z = g.Read<float>(p + 8);
      EXPECT_LE(std::sqrt((x + 1) * (x + 1) + y * y + z * z), 2.0f + 1e-4f);
    }
  }
  EXPECT_EQ(g.Read<u32>(buffer + 80 * 2 + 64), 0xABABABABu);
}

// ---- The pair test with a scripted distance query ---------------------------

class PairTestTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    testing::PutCollisionTitleData(env);
    PutTitleVec(kFirstDirection, 0, 1, 0);
    gjk = &env.FakeAt(kGjkDistance).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      PutVec(guest, guest.Read<u32>(c.r1.u32 + StackArgumentAddress(0, 8)), v[0], v[1], v[2]);
      c.r3.u64 = overlap ? 1 : 0;
    });
    epa = &env.FakeAt(kExpandPolytope).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      PutVec(guest, c.r8.u32, 0, 0, 1, 0.25f);
      guest.Write<float>(c.r9.u32, 0.25f);
    });
    collide = &env.FakeAt(AddressOf(guest::world::routine::CollideShapePair)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Write<u32>(c.r5.u32 + offsetof(ContactList, count), guest.Read<u32>(c.r5.u32 + offsetof(ContactList, count)) + adds);
    });
    feature = &env.AddFake("feature");
    for (u32 s = 0; s < 40; ++s) env.PutTitle<u32>(0x82003400 + 4 * s, feature->address());
    a = env.Alloc(64);
    b = env.Alloc(64);
    g.Write<u32>(a, 0x82003400);
    g.Write<u32>(b, 0x82003400);
    result = env.Alloc(sizeof(ContactList));
  }
  void PutTitleVec(u32 at, float x, float y, float z) {
    const float f[4] = {x, y, z, 0};
    for (u32 i = 0; i < 4; ++i) env.PutTitle<float>(at + 4 * i, f[i]);
  }
  u32 Run() { return env.Call<u32>(AddressOf(guest::render::routine::ConvexPairTest), a, b, 0x1000u, 0x2000u, result); }

  FakeFunction *gjk{}, *epa{}, *collide{}, *feature{};
  float v[3] = {0, 0, 0};
  bool overlap = false;
  u32 adds = 0, a = 0, b = 0, result = 0;
};

TEST_F(PairTestTest, ScriptedDistanceAnswers) {
  struct Case {
    const char* name;
    bool overlap;
    float vx;
    u32 adds;
    u32 answer;
    u8 separated;
    u8 flag;
  };
  const Case cases[] = {
      {"apart", false, 3.0f, 0, 0, 1, 0},
      {"apart with V.V at the threshold", false, 0.0f, 0, 0, 0x77, 0},
      {"overlap with contacts", true, 0, 2, 1, 0x77, 0},
      {"overlap without contacts", true, 0, 0, 1, 0x77, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(g.Host(result), 0, sizeof(ContactList));
    g.Write<u8>(result + offsetof(ContactList, separated), 0x77);
    overlap = c.overlap;
    v[0] = c.vx;
    adds = c.adds;
    EXPECT_EQ(Run(), c.answer);
    EXPECT_EQ(g.Read<u8>(result + offsetof(ContactList, separated)), c.separated);
    EXPECT_EQ(g.Read<u8>(result + offsetof(ContactList, flag)), c.flag);
    if (c.separated == 1) {
      EXPECT_FLOAT_EQ(g.Read<float>(result), 1.0f);  // normalised
    }
  }
  // The gjk call: first direction copied, 100 iterations; the features get -N and N.
  const auto& call = gjk->calls().back();
  EXPECT_EQ(call.r[6], 100u);
  EXPECT_EQ(feature->calls().size(), 4u);
  const auto& fa = feature->calls()[2];
  const auto& fb = feature->calls()[3];
  EXPECT_EQ(fa.r[0], a);
  EXPECT_EQ(fb.r[0], b);
  EXPECT_EQ(collide->calls().back().f[0], 0.25);
}

TEST_F(PairTestTest, MeshEntrySwapsAndNegatesEveryContact) {
  auto& mesh = env.FakeAt(AddressOf(guest::render::routine::CollideShapeWithMeshPart)).Does([this](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 list = c.r8.u32;
    PutVec(guest, list + offsetof(ContactList, contacts) + 64, 0, 1, 0);
    guest.Write<u32>(list + offsetof(ContactList, count), 2);
    c.r3.u64 = 1;
  });
  std::memset(g.Host(result), 0, sizeof(ContactList));
  PutVec(g, result + offsetof(ContactList, contacts), 1, 0, 0);  // there before the call
  g.Write<u32>(result + offsetof(ContactList, count), 1);
  EXPECT_EQ(env.Call<u32>(kMeshHullEntry, a, b, 5u, 99u, 0x1000u, 0x2000u, result), 1u);
  const auto& call = mesh.calls().back();
  EXPECT_EQ(call.r[0], b);
  EXPECT_EQ(call.r[1], a);
  EXPECT_EQ(call.r[2], 5u);
  EXPECT_EQ(call.r[3], 0x2000u);
  EXPECT_EQ(call.r[4], 0x1000u);
  EXPECT_EQ(call.r[5], result);
  EXPECT_FLOAT_EQ(g.Read<float>(result + offsetof(ContactList, contacts)), -1.0f);
  EXPECT_FLOAT_EQ(g.Read<float>(result + offsetof(ContactList, contacts) + 64 + 4), -1.0f);

  mesh.Returns(0).Does(nullptr);
  EXPECT_EQ(env.Call<u32>(kMeshHullEntry, a, b, 5u, 99u, 0x1000u, 0x2000u, result), 0u);
  EXPECT_FLOAT_EQ(g.Read<float>(result + offsetof(ContactList, contacts)), -1.0f);
}

// ---- Two guest threads at once -------------------------------------------------

// One thread's job: its pair and transforms, its contact list, the depth it
// must get, and what it saw.
namespace job {
inline constexpr u32 kA = 0, kB = 4, kTa = 8, kTb = 12, kResult = 16, kDepth = 20, kWrong = 24, kRuns = 28,
                     kSize = 32;
}
constexpr u32 kPairRuns = 100;
constexpr u32 kPairThread = 0x82100300;
constexpr u32 kThreadBoxTable = 0x82003500;

// Set on a thread while it is inside the polytope expansion.
thread_local bool t_expanding = false;
std::atomic<int> g_expanders{0};
std::atomic<bool> g_overlapped{false};
// Threads that have reached their first run; both start together.
std::atomic<int> g_started{0};

// Runs the thread's pair test kPairRuns times; a run counts as wrong unless it
// answers overlap with one contact at the thread's own depth.
u32 PairThread(Guest& g, u32 work) {
  const u32 result = g.Read<u32>(work + job::kResult);
  g_started.fetch_add(1);
  while (g_started.load() < 2) std::this_thread::yield();
  for (u32 i = 0; i < kPairRuns; ++i) {
    std::memset(g.Host(result), 0, sizeof(ContactList));
    const u32 answer = g.Call(guest::render::routine::ConvexPairTest, g.Read<u32>(work + job::kA),
                                   g.Read<u32>(work + job::kB), g.Read<u32>(work + job::kTa),
                                   g.Read<u32>(work + job::kTb), result);
    const float depth = g.Read<float>(result + offsetof(ContactList, contacts) + 12);
    if (answer != 1 || g.Read<u32>(result + offsetof(ContactList, count)) != 1 ||
        !(std::fabs(depth - g.Read<float>(work + job::kDepth)) < 1e-4f)) {
      g.Write<u32>(work + job::kWrong, g.Read<u32>(work + job::kWrong) + 1);
    }
    g.Write<u32>(work + job::kRuns, g.Read<u32>(work + job::kRuns) + 1);
  }
  return 0;
}
GUEST_FUNCTION(0x82100300, PairThread);

class PairThreadTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    testing::PutCollisionTitleData(env);
    env.PutTitle<float>(kTolerance, 1e-4f);
    // Box supports, each made inside the expansion checked against another
    // thread's being there at the same time.
    const u32 box = env.AddFake("box support")
                        .Does([](PPCContext& c, u8* b) {
                          if (t_expanding && g_expanders.fetch_add(1) != 0) g_overlapped = true;
                          if (t_expanding) std::this_thread::yield();
                          BoxSupport(c, b);
                          if (t_expanding) g_expanders.fetch_sub(1);
                        })
                        .address();
    for (u32 s = 0; s < 40; ++s) env.PutTitle<u32>(kThreadBoxTable + 4 * s, box);
    // The distance query: overlap, with a simplex of the thread's own pair.
    env.FakeAt(kGjkDistance).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 simplex = c.r10.u32;
      const u32 a = c.r3.u32, shape_b = c.r4.u32, ta = c.r5.u32, tb = c.r6.u32;
      GuestFrame frame(guest, 16);
      PutSimplex(guest, a, shape_b, ta, tb, simplex, frame.Locals());
      c.r3.u64 = 1;
    });
    PPCFunc* const construct = env.LinkedBody(AddressOf(guest::render::routine::PoolRecordInit));
    ASSERT_NE(construct, nullptr);
    env.FakeAt(AddressOf(guest::render::routine::PoolRecordInit)).Does([this, construct](PPCContext& c, u8* b) {
      constructions.fetch_add(1);
      construct(c, b);
    });
    PPCFunc* const expand = env.LinkedBody(kExpandPolytope);
    ASSERT_NE(expand, nullptr);
    env.FakeAt(kExpandPolytope).Does([this, expand](PPCContext& c, u8* b) {
      expansions.fetch_add(1);
      t_expanding = true;
      expand(c, b);
      t_expanding = false;
    });
    // One contact carrying the normal and depth the pair test hands on.
    env.FakeAt(AddressOf(guest::world::routine::CollideShapePair)).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 list = c.r5.u32, normal = c.r6.u32;
      PutVec(guest, list + offsetof(ContactList, contacts), guest.Read<float>(normal), guest.Read<float>(normal + 4),
             guest.Read<float>(normal + 8), static_cast<float>(c.f[1]));
      guest.Write<u32>(list + offsetof(ContactList, count), guest.Read<u32>(list + offsetof(ContactList, count)) + 1);
    });
  }
  void TearDown() override { kernel.reset(); }

  // A job for a box pair overlapping by `depth` along a direction turned by `angle` about z.
  u32 Job(float depth, float angle) {
    const u32 work = env.Alloc(job::kSize);
    const u32 a = env.Alloc(64), b = env.Alloc(64), ta = env.Alloc(64), tb = env.Alloc(64);
    g.Write<u32>(a, kThreadBoxTable);
    PutVec(g, a + kExtent, 1, 1, 1);
    g.Write<u32>(b, kThreadBoxTable);
    PutVec(g, b + kExtent, 1, 1.5f, 1.5f);
    const float gap = 2.0f - depth;
    PutTransform(g, ta, angle, 0, 0, 0);
    PutTransform(g, tb, angle, gap * std::cos(angle), gap * std::sin(angle), 0.1f);
    const u32 words[] = {a, b, ta, tb, env.Alloc(sizeof(ContactList))};
    for (u32 i = 0; i < 5; ++i) g.Write<u32>(work + 4 * i, words[i]);
    g.Write<float>(work + job::kDepth, depth);
    return work;
  }

  std::unique_ptr<qel::kernel::Kernel> kernel;
  std::atomic<u32> expansions{0}, constructions{0};
};

TEST_F(PairThreadTest, TwoThreadsGetTheirOwnResultsAndNeverExpandAtOnce) {
  g_expanders = 0;
  g_overlapped = false;
  g_started = 0;
  const u32 jobs[2] = {Job(0.1f, 0.0f), Job(0.6f, 1.1f)};
  u32 threads[2];
  for (u32 t = 0; t < 2; ++t) {
    threads[t] = env.Call<u32>(AddressOf(guest::console::routine::BeginThread), 0u, 0x10000u, kPairThread, jobs[t], 0u, 0u);
    ASSERT_NE(threads[t], 0u);
  }
  for (const u32 thread : threads) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::console::routine::WaitForSingleObject), thread, platform::kInfinite), 0u);
    env.Call<u32>(AddressOf(guest::console::routine::CloseHandle), thread);
  }
  for (const u32 work : jobs) {
    EXPECT_EQ(g.Read<u32>(work + job::kRuns), kPairRuns);
    EXPECT_EQ(g.Read<u32>(work + job::kWrong), 0u);
  }
  EXPECT_EQ(expansions.load(), 2 * kPairRuns);
  EXPECT_EQ(constructions.load(), 1u) << "the shared work area is built once";
  EXPECT_FALSE(g_overlapped.load()) << "two expansions ran at once";
}

}  // namespace
}  // namespace corvale::guest::render::collision
