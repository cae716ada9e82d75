// The query volumes: constructors, translates, the shared volumes of the
// shapes (built once, filled on every call) and the capsule sampling.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "guest/console/routines.h"
#include "guest/core/testing/heap_world.h"
#include "guest/effects/query_volumes.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/core/title_data.h"
#include "guest/effects/tests/vector_words.h"
#include "guest/kit/called_routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects {
namespace {

using effects::testing::V;
namespace title = guest::effects::title;

// Calls the volume routines by their guest addresses and reads the results back from guest memory
// at fixed offsets. Constructors and translates work on volumes that the test allocates, while the
// two kinds of shape routine return shared instances that live at fixed title addresses and
// persist between calls. Those shared volumes are constructed on first use under a guard bit,
// which also registers one exit routine, and are then refilled from the shape on each call. The
// sampling routine that spreads points along a capsule is also tested on its own, with its limits
// and its zero and NaN inputs.
constexpr u32 kBase = 0x8212B338, kSphere = 0x8212B440, kSphereDefault = 0x8212B3C8, kCapsuleDefault = 0x8212B4C0;
constexpr u32 kSphereTranslate = 0x8212B420, kCapsuleTranslate = 0x8212B518;
constexpr u32 kShapeSphere = 0x8212CC40, kShapeCapsule = 0x8212C7A8, kSegmentQuery = 0x8212B6D8;
constexpr u32 kSample = 0x820BFEA8;
constexpr u32 kUntouched = 0xEEEEEEEE;

// Supplies the title constants and the axis that the routines read from guest memory. The axis is
// z, so the capsules built from shapes differ from their centre in z alone.
class QueryVolumesTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatTwo, 2.0f);
    env.PutTitle<float>(title::kSubdivideSpacing, 1.0f);
    Put(guest::world::title::kThirdUnitAxis, {0, 0, 1, 0});
  }
  void Put(u32 at, V v) { effects::testing::PutVector(g, at, v); }
  V Get(u32 at) { return effects::testing::GetVector(g, at); }
  // Fills the whole volume with a marker, so a field that a constructor skips can be told from one
  // it sets to zero. The default size is that of the capsule volume, and the tests use it for base
  // and sphere volumes too.
  u32 Volume(u32 size = sizeof(CapsuleQueryVolume)) {
    const u32 volume = env.Alloc(size);
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(volume + i, kUntouched);
    return volume;
  }
  // A shape with the bounding radius r, the radius and the half length.
  u32 Shape(float bounding, float radius, float half) {
    const u32 shape = env.Alloc(256);
    g.Write<float>(shape + kShapeBoundingRadius, bounding);
    g.Write<float>(shape + kShapeRadius, radius);
    g.Write<float>(shape + kShapeHalfLength, half);
    return shape;
  }
  u32 Vector(V v) {
    const u32 at = env.Alloc(16);
    Put(at, v);
    return at;
  }
  // Every hit record of the pool as its constructor leaves it.
  void ExpectPool(u32 volume) {
    // Looks at records 0, 37, 74 and so on, which spreads the check over the pool without reading
    // each record.
    for (u32 i = 0; i < kQueryHitCapacity; i += 37) {
      const u32 hit = volume + offsetof(QueryVolume, hits) + sizeof(QueryHit) * i;
      EXPECT_EQ(g.Read<u32>(hit + 36), 0u) << i;
      EXPECT_EQ(g.Read<u32>(hit + 40), 0u) << i;
    }
  }
};

TEST_F(QueryVolumesTest, ConstructorsSetTheirFields) {
  const u32 description = env.Alloc(64);
  Put(description, {1, 2, 3, 4});
  Put(description + 16, {5, 6, 7, 8});
  Put(description + 32, {9, 10, 11, 12});
  g.Write<float>(description + 48, 13.0f);
  const u32 centre = Vector({-1, -2, -3, 0.5f});

  const u32 base = Volume();
  // Constructors return the volume they were given. The sphere's takes the centre as an extra
  // argument ahead of the description; the rest of the order is the same.
  EXPECT_EQ(env.Call<u32>(kBase, base, 256u, 0x40001000u, description, 0x82345678u, 0x1234u), base);
  const u32 sphere = Volume();
  EXPECT_EQ(env.Call<u32>(kSphere, sphere, 256u, 0x40001000u, centre, description, 0x82345678u, 0x1234u), sphere);
  for (const u32 v : {base, sphere}) {
    SCOPED_TRACE(v == base ? "base" : "sphere");
    EXPECT_EQ(g.Read<u32>(v + 100), 0u);
    EXPECT_EQ(g.Read<u32>(v + 104), 256u);
    EXPECT_EQ(g.Read<u32>(v + 108), 0x40001000u);
    EXPECT_EQ(Get(v + 112), (V{1, 2, 3, 4}));
    EXPECT_EQ(Get(v + 128), (V{5, 6, 7, 8}));
    EXPECT_EQ(Get(v + 144), (V{9, 10, 11, 12}));
    EXPECT_EQ(g.Read<float>(v + 160), 13.0f);
    // The third vector of the description is stored twice, at +144 and again at +240.
    EXPECT_EQ(Get(v + 240), (V{9, 10, 11, 12}));
    EXPECT_EQ(g.Read<u32>(v + 18800), 0x82345678u);
    EXPECT_EQ(g.Read<u32>(v + 18804), 0x1234u);
    EXPECT_EQ(g.Read<u8>(v + 18808), 0u);
    ExpectPool(v);
  }
  EXPECT_EQ(g.Read<u32>(base), title::kQueryVolumeVtable);
  EXPECT_EQ(g.Read<u32>(sphere), title::kSphereQueryVolumeVtable);
  // The centre and radius, packed in one vector, start out the same in both places; a translate
  // later moves only the first.
  EXPECT_EQ(Get(sphere + 18816), (V{-1, -2, -3, 0.5f}));
  EXPECT_EQ(Get(sphere + 18832), (V{-1, -2, -3, 0.5f}));

  const u32 plain_sphere = Volume(), plain_capsule = Volume();
  env.Call(kSphereDefault, plain_sphere);
  env.Call(kCapsuleDefault, plain_capsule);
  EXPECT_EQ(g.Read<u32>(plain_sphere), title::kSphereQueryVolumeVtable);
  EXPECT_EQ(g.Read<u32>(plain_capsule), title::kCapsuleQueryVolumeVtable);
  for (const u32 v : {plain_sphere, plain_capsule}) {
    EXPECT_EQ(g.Read<u32>(v + 100), 0u);
    ExpectPool(v);
    // The default constructors set the vtable, the word at +100 and the hit records. These other
    // fields must still hold the marker, so a caller has to fill them before use.
    for (const u32 at : {104u, 112u, 160u, 18800u, 18816u, 18832u}) EXPECT_EQ(g.Read<u32>(v + at), kUntouched) << at;
  }
}

TEST_F(QueryVolumesTest, TranslatesMoveCentresEndsAndPoints) {
  // The w of 100 is there to show up wherever a translate adds all four lanes.
  const u32 delta = Vector({1, 2, 3, 100});
  const u32 sphere = Volume();
  Put(sphere + 18816, {1, 1, 1, 0.5f});
  Put(sphere + 18832, {1, 1, 1, 0.5f});
  env.Call(kSphereTranslate, sphere, delta);
  // The radius in w stays 0.5 although the delta's w is 100.
  EXPECT_EQ(Get(sphere + 18816), (V{2, 3, 4, 0.5f}));
  // The second copy does not move, so after a translate the two differ by the delta.
  EXPECT_EQ(Get(sphere + 18832), (V{1, 1, 1, 0.5f}));

  // Three points are written but at most two are counted, so the third must stay put. With a count
  // of 0 or -1 no point moves, though both ends still do.
  for (const s32 count : {2, 0, -1}) {
    SCOPED_TRACE(count);
    const u32 capsule = Volume();
    g.Write<s32>(capsule + 18816, count);
    Put(capsule + 18832, {0, 0, 0, 1});
    Put(capsule + 18848, {0, 0, 4, 1});
    for (u32 i = 0; i < 3; ++i) Put(capsule + 18880 + 16 * i, {0, 0, 2.0f * i, 0.25f});
    env.Call(kCapsuleTranslate, capsule, delta);
    // The ends take the delta in all four lanes, 1 + 100 giving 101, unlike the sampled points,
    // whose w holds a radius and is kept.
    EXPECT_EQ(Get(capsule + 18832), (V{1, 2, 3, 101}));
    EXPECT_EQ(Get(capsule + 18848), (V{1, 2, 7, 101}));
    for (u32 i = 0; i < 3; ++i) {
      // The comparison is signed, as the count is: as an unsigned number -1 would be huge and each
      // point would be expected to move. For a count of 2, point 1 goes from (0, 0, 2) to (1, 2,
      // 5).
      const bool moved = static_cast<s32>(i) < count;
      const V expected = moved ? V{1, 2, 3 + 2.0f * i, 0.25f} : V{0, 0, 2.0f * i, 0.25f};
      EXPECT_EQ(Get(capsule + 18880 + 16 * i), expected) << i;
    }
  }
}

TEST_F(QueryVolumesTest, TheSharedSphereIsBuiltOnceAndRefilled) {
  const u32 shape = Shape(2.5f, 0, 0);
  EXPECT_EQ(env.Call<u32>(kShapeSphere, shape, Vector({1, 2, 3, 9})), title::kSphereQuery);
  g.Write<u32>(title::kSphereQuery + 104, 0x51515151);  // a field the construction would not keep
  g.Write<float>(shape + kShapeBoundingRadius, 4.0f);
  EXPECT_EQ(env.Call<u32>(kShapeSphere, shape, Vector({-4, -5, -6, 9})), title::kSphereQuery);
  // Two calls leave a single exit registration, since it is made along with the construction.
  EXPECT_EQ(world.at_exit, (std::vector<u32>{AddressOf(guest::effects::routine::SphereQueryAtExit)}));
  EXPECT_EQ(g.Read<u32>(title::kSphereQueryGuard) & 1, 1u);
  EXPECT_EQ(g.Read<u32>(title::kSphereQuery), title::kSphereQueryVolumeVtable);
  EXPECT_EQ(g.Read<u32>(title::kSphereQuery + 104), 0x51515151u) << "built once";
  // The position's w of 9 is dropped and the shape's current bounding radius takes its place: the
  // second call sees 4, not the 2.5 of the first.
  EXPECT_EQ(Get(title::kSphereQuery + 18816), (V{-4, -5, -6, 4}));
  EXPECT_EQ(Get(title::kSphereQuery + 18832), (V{-4, -5, -6, 4}));
}

TEST_F(QueryVolumesTest, TheSharedCapsulesFollowTheShape) {
  struct Case {
    const char* name;
    u32 routine, instance, guard, at_exit;
  };
  // Both routines must give the same results; they differ in the shared instance, the guard and
  // the exit routine.
  const Case cases[] = {
      {"capsule shape", kShapeCapsule, title::kCapsuleQuery, title::kCapsuleQueryGuard,
       AddressOf(guest::effects::routine::CapsuleQueryAtExit)},
      {"segment shape", kSegmentQuery, title::kSegmentQuery, title::kSegmentQueryGuard,
       AddressOf(guest::effects::routine::SegmentQueryAtExit)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each routine, so the list checked at the end holds only what this one
    // registered.
    world.at_exit.clear();
    // Half length 2 and radius 1 along z: (2 + 4) / 1 = 6 points, at most 4.
    EXPECT_EQ(env.Call<u32>(c.routine, Shape(9, 1.0f, 2.0f), Vector({1, 1, 1, 1})), c.instance);
    EXPECT_EQ(g.Read<u32>(c.instance), title::kCapsuleQueryVolumeVtable);
    // The ends lie a half length either side of the centre along z: 1 - 2 = -1 and 1 + 2 = 3.
    EXPECT_EQ(Get(c.instance + 18832), (V{1, 1, -1, 1}));
    EXPECT_EQ(Get(c.instance + 18848), (V{1, 1, 3, 1}));
    EXPECT_EQ(g.Read<float>(c.instance + 18864), 1.0f);
    ASSERT_EQ(g.Read<s32>(c.instance + 18816), 4);
    for (u32 i = 0; i < 4; ++i) {
      const V p = Get(c.instance + 18880 + 16 * i);
      EXPECT_EQ(p[0], 1.0f);
      // Four points make three equal gaps over a length of 4, so z runs -1, 0.333, 1.667, 3, with
      // both ends included.
      EXPECT_NEAR(p[2], -1.0f + 4.0f * static_cast<float>(i) / 3.0f, 1e-6f) << i;
      // Each sampled point carries the capsule's radius in w.
      EXPECT_EQ(p[3], 1.0f);
    }
    // Half length 0: both ends at p, two points there; the instance is reused.
    EXPECT_EQ(env.Call<u32>(c.routine, Shape(9, 0.5f, 0.0f), Vector({7, 8, 9, 1})), c.instance);
    EXPECT_EQ(Get(c.instance + 18832), (V{7, 8, 9, 1}));
    EXPECT_EQ(Get(c.instance + 18848), (V{7, 8, 9, 1}));
    // A length of 0 with radius 0.5 gives (0 + 1) / 0.5 = 2 points, which is also the fewest the
    // sampling gives.
    ASSERT_EQ(g.Read<s32>(c.instance + 18816), 2);
    EXPECT_EQ(Get(c.instance + 18880), (V{7, 8, 9, 0.5f}));
    EXPECT_EQ(Get(c.instance + 18896), (V{7, 8, 9, 0.5f}));
    // Still one registration after the second call, so the instance was not constructed again.
    EXPECT_EQ(world.at_exit, (std::vector<u32>{c.at_exit}));
    EXPECT_EQ(g.Read<u32>(c.guard) & 1, 1u);
  }
}

// The expected count is (length + 2 x radius) / radius, truncated and then held between 2 and the
// given most. For length 2.9 and radius 1 that is 4.9, so 4. A NaN from 0 / 0 or from the radius
// falls to the lower limit, while an infinite quotient goes to the upper one.
TEST_F(QueryVolumesTest, SampledPointCounts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float length, radius;
    s32 most;
    s32 expected;
  };
  const Case cases[] = {
      {"short: two", 0.5f, 1.0f, 8, 2},                  // 2.5 points
      {"three", 1.0f, 1.0f, 8, 3},                       // 3.0
      {"truncated", 2.9f, 1.0f, 8, 4},                   // 4.9
      {"up to the most", 10.0f, 1.0f, 5, 5},             // 12
      {"zero radius: the most", 3.0f, 0.0f, 6, 6},       // infinite
      {"a point of zero radius: two", 0.0f, 0.0f, 6, 2}, // 0 / 0
      {"NaN radius: two", 1.0f, nan, 6, 2},
  };
  // The point array has room for 8 vectors, the largest limit among the cases; a case with a
  // higher limit needs a larger array.
  const u32 record = env.Alloc(48), count = env.Alloc(16), points = env.Alloc(16 * 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record holds the two ends, A at 0 and B at +16, then the radius at +32. A is the origin,
    // so x alone gives the distance along the segment.
    Put(record, {0, 0, 0, 0});
    Put(record + 16, {c.length, 0, 0, 0});
    g.Write<float>(record + 32, c.radius);
    env.Call(kSample, record, count, points, c.most);
    const s32 n = g.Read<s32>(count);
    EXPECT_EQ(n, c.expected);
    // A segment of length 0 is left out, as both its ends are the same point. For the others the
    // first point must be A, so the samples span the segment end to end even when the count was
    // cut down.
    if (c.length > 0 && n > 0) {
      EXPECT_EQ(g.Read<float>(points), 0.0f);
      EXPECT_NEAR(g.Read<float>(points + 16 * static_cast<u32>(n - 1)), c.length, 1e-5f) << "the last point is B";
    }
  }
}

}  // namespace
}  // namespace corvale::guest::effects
