#include <cmath>

#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using VolumeTest = MathTest;

TEST_F(VolumeTest, BoxesOverlap) {
  struct Case {
    Vec3 a_min, a_max, b_min, b_max;
    u32 result;
  };
  const Case cases[] = {
      {{0, 0, 0}, {2, 2, 2}, {0, 0, 0}, {2, 2, 2}, 2},  // equal: b inside a
      {{0, 0, 0}, {2, 2, 2}, {1, 1, 1}, {1.5f, 1.5f, 1.5f}, 2},
      {{1, 1, 1}, {1.5f, 1.5f, 1.5f}, {0, 0, 0}, {2, 2, 2}, 1},  // a inside b
      {{0, 0, 0}, {2, 2, 2}, {2, 0, 0}, {3, 2, 2}, 1},  // sharing a face
      {{0, 0, 0}, {2, 2, 2}, {1, -1, 1}, {3, 1, 3}, 1},
      {{0, 0, 0}, {2, 2, 2}, {2.5f, 0, 0}, {3, 2, 2}, 0},  // shifted past along x
      {{0, 0, 0}, {2, 2, 2}, {0, 0, -3}, {2, 2, -0.5f}, 0},
      {{0, 0, 0}, {2, 2, 2}, {std::nanf(""), 0.5f, 0.5f}, {1, 1, 1}, 2},  // a NaN min counts as inside
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::BoxesOverlap), Box(c.a_min, c.a_max), Box(c.b_min, c.b_max)), c.result)
        << c.b_min[0] << "," << c.b_min[1] << "," << c.b_min[2];
  }
  // w takes no part: w lanes that would part the boxes, or put b outside a,
  // change nothing.
  const u32 a = Box({0, 0, 0}, {2, 2, 2}), b = Box({1, 1, 1}, {1.5f, 1.5f, 1.5f});
  g.Write<float>(a + 12, 5.0f);
  g.Write<float>(b + 28, -5.0f);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::BoxesOverlap), a, b), 2u);
  g.Write<float>(b + 12, -1.0f);
  g.Write<float>(b + 28, 9.0f);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::BoxesOverlap), a, b), 2u);
  // The comparisons are the scalar mode's, whatever mode the caller left: a
  // gap of one denormal parts the boxes, and a denormal past a's min puts b
  // outside it.
  const float tiny = std::ldexp(1.0f, -140);
  for (const u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    g.ctx.vscr_nj = nj;
    EnterVectorFloatMode(g.ctx);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::BoxesOverlap), Box({-2, 0, 0}, {0, 2, 2}),
                              Box({tiny, 0, 0}, {1, 1, 1})),
              0u);
    EnterVectorFloatMode(g.ctx);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::BoxesOverlap), Box({0, 0, 0}, {2, 2, 2}),
                              Box({-tiny, 1, 1}, {1, 1, 1})),
              1u);
  }
  g.ctx.vscr_nj = 1;
  EnterScalarFloatMode(g.ctx);
}

TEST_F(VolumeTest, BoxSphereOverlap) {
  const u32 box = Box({0, 0, 0}, {4, 4, 4});
  struct Case {
    Vec4 sphere;
    u32 result;
  };
  const Case cases[] = {
      {{-1, 2, 2, 1}, 1},     // outside at exactly the radius: touching
      {{-1.5f, 2, 2, 1}, 0},  // farther
      {{7, 8, 4, 5}, 1},      // (3, 4, 0) from the corner, radius 5
      {{7, 8, 4, 4.9f}, 0},
      {{2, 2, 2, 1}, 2},      // inside, every face farther than the radius
      {{2, 2, 3.5f, 1}, 1},   // inside, one face nearer
      {{0.5f, 2, 2, 1}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::BoxSphereOverlap), box, Vector(c.sphere)), c.result)
        << c.sphere[0] << "," << c.sphere[1] << "," << c.sphere[2] << " r " << c.sphere[3];
  }
}

class PlaneSetTest : public MathTest {
 protected:
  // The planes of -10 <= x, y, z <= 10, normals pointing in.
  u32 Planes() {
    const u32 p = env.Alloc(96);
    const Vec4 planes[6] = {{0, 1, 0, -10}, {0, -1, 0, -10}, {1, 0, 0, -10},
                            {-1, 0, 0, -10}, {0, 0, -1, -10}, {0, 0, 1, -10}};
    for (u32 i = 0; i < 6; ++i) WriteVector(p + 16 * i, planes[i]);
    return p;
  }
};

TEST_F(PlaneSetTest, SphereVsPlanes) {
  const u32 planes = Planes();
  struct Case {
    Vec4 sphere;
    u32 mask;
    u32 result;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, 0, 63},
      {{0, 0, 0, 1}, 0x100, 0x13F},    // other bits are kept
      {{9.5f, 0, 0, 1}, 0, 63 & ~8u},  // straddles the plane x = 10
      {{12, 0, 0, 1}, 0, 0},           // wholly outside it
      {{12, 0, 0, 1}, 8, 8 | 7 | 48},  // skipped when its bit is set
      {{0, -10.5f, 0, 1}, 0, 62},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SphereVsPlanes), planes, Vector(c.sphere), c.mask), c.result)
        << c.sphere[0] << "," << c.sphere[1] << " mask " << c.mask;
  }
  // With every bit set the planes are not read: these would reject any sphere.
  const u32 rejecting = Scratch(96);
  for (u32 i = 0; i < 6; ++i) WriteVector(rejecting + 16 * i, {0, 1, 0, 1e30f});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SphereVsPlanes), rejecting, Vector(0, 0, 0, 1), 63u), 63u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SphereVsPlanes), rejecting, Vector(0, 0, 0, 1), 62u), 0u);
}

TEST_F(PlaneSetTest, BoxVsPlanes) {
  const u32 planes = Planes();
  struct Case {
    Vec3 min, max;
    u32 mask;
    u32 result;
  };
  const Case cases[] = {
      {{-1, -1, -1}, {1, 1, 1}, 0, 63},
      {{9, -1, -1}, {11, 1, 1}, 0, 63 & ~8u},  // straddles plane 3
      {{11, -1, -1}, {12, 1, 1}, 0, 0},        // behind plane 3 though planes 0-2 contain it
      {{11, -1, -1}, {12, 1, 1}, 8, 63},
      {{-1, -1, 10}, {1, 1, 12}, 0, 63 & ~16u},  // touching plane 4 from inside
      {{-1, -1, 10.5f}, {1, 1, 12}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::BoxVsPlanes), planes, Box(c.min, c.max), c.mask), c.result)
        << c.min[0] << "," << c.min[2] << " mask " << c.mask;
  }
}

// The dot products are vector work (denormals flushed, vscr_nj set); the
// distance and the compares are scalar (denormals kept). Only plane 0 is
// tested.
TEST_F(PlaneSetTest, BoxVsPlanesFlushesTheDotsButNotTheDistance) {
  const float tiny = 1e-40f;  // a denormal
  struct Case {
    Vec4 plane;
    Vec3 min, max;
    u32 result;
  };
  const Case cases[] = {
      {{1, 0, 0, tiny}, {0, 0, 0}, {0, 0, 0}, 0},           // tiny > 0 in the scalar compare
      {{1, 0, 0, tiny}, {tiny, 0, 0}, {tiny, 0, 0}, 0},     // the dots flush to 0
      {{1, 0, 0, -tiny}, {0, 0, 0}, {0, 0, 0}, 63},         // -tiny is not > 0
      {{1, 0, 0, 2}, {1, 0, 0}, {3, 0, 0}, 62},             // straddles: the bit stays clear
  };
  const u32 planes = Scratch(96);
  for (const Case& c : cases) {
    WriteVector(planes, c.plane);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::BoxVsPlanes), planes, Box(c.min, c.max), 62u), c.result)
        << "w " << c.plane[3] << " min " << c.min[0];
  }
}

TEST_F(VolumeTest, FrustumExtentsPerspective) {
  const u32 planes = Scratch(96);
  env.Call(AddressOf(guest::math::routine::PerspectiveFrustumPlanes), planes, 90.0f, 60.0f, 2.0f, 50.0f);
  const u32 e = Scratch(24);
  env.Call(AddressOf(guest::math::routine::FrustumExtentsPerspective), planes, e, e + 4, e + 8, e + 12, e + 16, e + 20);
  const float k1 = 1.0f, k2 = 0.57735026f;  // tan 45 and tan 30
  const float expected[6] = {2, 50, -k1 * 2, k1 * 2, k2 * 2, -k2 * 2};
  for (u32 i = 0; i < 6; ++i) EXPECT_NEAR(F(e + 4 * i), expected[i], 1e-5f) << "e" << i;
}

TEST_F(VolumeTest, FrustumExtentsOrthoCopiesTheDistancesBitForBit) {
  const u32 planes = Scratch(96);
  env.Call(AddressOf(guest::math::routine::OrthoFrustumPlanes), planes, 1.0f, 100.0f, -5.0f, 5.0f, 4.0f, -4.0f);
  g.Write<u32>(planes + 12, 0x7FC01234);  // a NaN with a payload as plane 0's distance
  const u32 e = Scratch(24);
  env.Call(AddressOf(guest::math::routine::FrustumExtentsOrtho), planes, e, e + 4, e + 8, e + 12, e + 16, e + 20);
  EXPECT_EQ(W(e), 0x7FC01234u);
  const float expected[5] = {100, -5, 5, 4, -4};
  for (u32 i = 1; i < 6; ++i) EXPECT_EQ(F(e + 4 * i), expected[i - 1]) << "e" << i;
}

}  // namespace
}  // namespace corvale::guest::math::testing
