// View set-up of the planar and cube view classes: the depth constants and
// range vectors bit for bit against a host reference (each operation rounded
// once to single), the finishing call touching only the auxiliary
// parameters, the cube path never asking for them, and a zero surface.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

// The last four floats stand in title memory during the tests. Each is exact in binary, so reading
// one back adds no rounding. kCubeBias is deliberately not 1 / kCubeNear: that would be 8, so a
// pass that recomputed the reciprocal instead of reading 0.375 would store a visibly different
// depth constant.
inline constexpr u32 kClass632Pass = 0x8214BD98, kCubeClassPass = 0x8214C5A0;
inline constexpr float kBound = 50.0f, kCubeAngle = 1.25f, kCubeNear = 0.125f, kCubeBias = 0.375f;

// Comparing bit patterns catches a difference in the last place, and tells -0 from 0, which a
// plain float comparison treats as equal.
u32 Bits(float f) { return std::bit_cast<u32>(f); }

// Single-precision reference: every step rounded once.
float Sub(double a, double b) { return static_cast<float>(a - b); }
// The product of two singles needs at most 48 significant bits and a double holds 53, so the cast
// is the only rounding. For Sub and Div the double result is also wide enough that rounding it
// again to single gives the directly rounded value.
float Mul(double a, double b) { return static_cast<float>(a * b); }
float Div(double a, double b) { return static_cast<float>(a / b); }

// SetUp replaces the routines that the passes call with fakes which append a name to log, so a
// test checks both which calls were made and their order by comparing one vector. Some fakes also
// check their arguments, keep values for the test or write results that the pass goes on to use.
class OffScreenViewsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(0x82003650, kBound);
    env.PutTitle<float>(0x82004444, kCubeAngle);
    env.PutTitle<float>(0x8200294C, kCubeNear);
    env.PutTitle<float>(0x82002134, kCubeBias);
    // The name is captured by value because the fake runs long after SetUp and its local objects
    // are gone.
    const auto track = [this](u32 at, std::string name) {
      env.FakeAt(at).Does([this, name](PPCContext&, u8*) { log.push_back(name); });
    };
    track(0x820E2F10, "bind");
    track(0x820B0018, "finish");
    track(0x820B0920, "aux A");
    track(0x820B0978, "aux B");
    track(0x82125BE8, "viewport");
    env.FakeAt(0x820AD3E0).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(guest.Read<u32>(c.r4.u32 + 8), 256u);
      EXPECT_EQ(guest.Read<u32>(c.r4.u32 + 12), 256u);
      log.push_back("apply");
    });
    // Offset 48 is the first float of the fourth row when rows are four floats wide. The tests
    // compare it with the position written into the object.
    env.FakeAt(0x8209E5A8).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      moved_row = guest.Read<float>(c.r4.u32 + 48);
      log.push_back("place");
    });
    env.FakeAt(0x8210E5E8).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r3.u32, camera);
      world_row3 = {guest.Read<float>(c.r4.u32 + 48), guest.Read<float>(c.r4.u32 + 60)};
      log.push_back("world");
    });
    // One routine serves several transforms, so the fake tells them apart by the source address in
    // r4. For the source at object + 736 it writes near and the negated far into the camera; the
    // planar depth expectations are built from those two members, so the pass has to pick them up
    // after this call and undo the sign.
    env.FakeAt(0x820EB138).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      if (c.r4.u32 == object + 736) {
        guest.Write<float>(camera + 44, near);
        guest.Write<float>(camera + 60, -far);
        log.push_back("transform rows");
      } else {
        log.push_back(c.r4.u32 == camera + 32 ? "transform own" : "transform projection");
      }
    });
    // Fills the output with 1.5, 3, 4.5 and 6, so that each lane is distinct and a swapped lane
    // would show in world_row3.
    env.FakeAt(0x820E07C0).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      EXPECT_EQ(c.r3.u32, 4u);
      EXPECT_EQ(c.r6.u32, 256u);
      for (u32 l = 0; l < 4; ++l) guest.Write<float>(c.r5.u32 + 4 * l, 1.5f * static_cast<float>(l + 1));
      log.push_back("face");
    });
    env.FakeAt(0x822622E8).Does([this](PPCContext& c, u8*) {
      volume = {static_cast<float>(c.f[1]), static_cast<float>(c.f[2]), static_cast<float>(c.f[3]),
                static_cast<float>(c.f[4])};
      log.push_back("perspective");
    });
    context = env.Alloc(sizeof(RenderContext));
    camera = env.Alloc(960);
    object = env.Alloc(1056);
    resource = env.Alloc(256);
    // The pass reaches the byte that gates the auxiliary call through this pointer: at +104 for
    // the one class and +112 for the other.
    g.Write<u32>(object + 240, resource);
    g.Write<float>(object + 928, 3.0f);
    g.Write<float>(object + 1024, 5.0f);
    // Range and factor for the planar range vector: 7 * 1.1 - 7 is about 0.7, whose reciprocal is
    // stored. The values are inexact on purpose, so a different order of rounding can show.
    g.Write<float>(object + 400, 7.0f);
    g.Write<float>(object + 404, 1.1f);
    g.Write<float>(object + 1040, 3.0f);
    // The cube path uses this pair instead: 900.3 is its far distance and 1.001 its factor.
    g.Write<float>(object + 728, 900.3f);
    g.Write<float>(object + 732, 1.001f);
    for (u32 l = 0; l < 4; ++l) g.Write<float>(object + 64 + 4 * l, 0.25f);
  }
  // Eight arguments go through env.Call; the camera and the surface are written to the stack at
  // +84 and +92 beforehand, where the callee picks them up. The default surface only has to be
  // nonzero, since zero makes the pass return 0 early.
  u32 Pass(u32 at, u32 begin, u32 cube = 0, u32 surface = 0x40A00000) {
    g.Write<u32>(ctx.r1.u32 + 84, camera);
    g.Write<u32>(ctx.r1.u32 + 92, surface);
    return env.Call<u32>(at, object, context, 0x11u, begin, 0u, cube, 4u, 256u);
  }
  float Slot(u32 at) const { return g.Read<float>(context + at); }
  // With n = 1 and f = 3, u is 0.5, z3 is 0.5, z2 is 3 / 2 - 0.5 = 1 and z0 is 0.5 * (1.5 - 0.5) =
  // 0.5. On paper z2 is just 1 / n and z0 is u, but the longer forms round differently, so the
  // steps must not be simplified. The caller supplies z1 because the planar and cube paths derive
  // it differently.
  void ExpectDepth(float n, float f, float z1) const {
    const float u = Div(1.0, Sub(f, n));
    const float z3 = Mul(n, u);
    const float z2 = Sub(Div(f, Mul(Sub(f, n), n)), u);
    const float z0 = Mul(u, Sub(Mul(u, f), z3));
    EXPECT_EQ(Bits(Slot(19328)), Bits(z0));
    EXPECT_EQ(Bits(Slot(19332)), Bits(z1));
    EXPECT_EQ(Bits(Slot(19336)), Bits(z2));
    EXPECT_EQ(Bits(Slot(19340)), Bits(z3));
  }

  float near = 0.37f, far = 1234.5f, moved_row = 0;
  std::vector<float> world_row3, volume;
  u32 context = 0, camera = 0, object = 0, resource = 0;
  std::vector<std::string> log;
};

TEST_F(OffScreenViewsTest, AZeroSurfaceTouchesNeitherCameraNorContext) {
  // The log is not cleared between the four calls, so one check afterwards covers both classes,
  // beginning and finishing.
  for (u32 at : {kClass632Pass, kCubeClassPass}) {
    EXPECT_EQ(Pass(at, 1, 0, 0), 0u);
    EXPECT_EQ(Pass(at, 0, 0, 0), 0u);
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g.Read<u32>(context + 19328), 0u);
}

TEST_F(OffScreenViewsTest, FinishingChangesOnlyTheAuxiliaryParameters) {
  struct Case {
    u32 at;
    u32 offset;
    u8 byte;
    std::vector<std::string> calls;
  };
  // A zero byte asks for the auxiliary call and a nonzero one suppresses it; 1 and 2 are both
  // tried so that a test for exactly 1 would fail.
  const Case cases[] = {{kClass632Pass, 104, 0, {"finish", "aux A"}},
                        {kClass632Pass, 104, 1, {"finish"}},
                        {kCubeClassPass, 112, 0, {"finish", "aux B"}},
                        {kCubeClassPass, 112, 2, {"finish"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset * 10 + c.byte);
    log.clear();
    g.Write<u8>(resource + c.offset, c.byte);
    EXPECT_EQ(Pass(c.at, 0), 1u);
    EXPECT_EQ(log, c.calls);
    EXPECT_EQ(g.Read<u32>(context + 19328), 0u);
    EXPECT_EQ(g.Read<u32>(context + 18672), 0u);
  }
}

TEST_F(OffScreenViewsTest, PlanarViewsPlaceTheCameraAndStoreTheDepthConstants) {
  const std::vector<std::string> steps = {"bind", "aux A", "place", "world", "transform rows", "transform own",
                                          "viewport", "apply"};
  EXPECT_EQ(Pass(kClass632Pass, 1), 1u);
  EXPECT_EQ(log, steps);
  EXPECT_EQ(moved_row, 3.0f) << "the view position at +928";
  ExpectDepth(near, far, Sub(Div(1.0, far), Div(1.0, near)));
  EXPECT_EQ(g.Read<u32>(context + 18672), 0u) << "Class632 has no range vector";

  log.clear();
  EXPECT_EQ(Pass(kCubeClassPass, 1), 1u);
  // With the cube argument at 0 the cube class follows the same steps, differing only in its
  // auxiliary routine.
  std::vector<std::string> cube_steps = steps;
  cube_steps[1] = "aux B";
  EXPECT_EQ(log, cube_steps);
  EXPECT_EQ(moved_row, 5.0f) << "the view position at +1024";
  ExpectDepth(near, far, Sub(Div(1.0, far), Div(1.0, near)));
  const float x = Sub(Mul(7.0f, 1.1f), 7.0f);
  EXPECT_EQ(Bits(Slot(18672)), Bits(Div(1.0, 3.0f)));
  EXPECT_EQ(Slot(18676), 7.0f);
  EXPECT_EQ(Bits(Slot(18680)), Bits(Div(1.0, x)));
  EXPECT_EQ(Slot(18684), 0.0f);
}

TEST_F(OffScreenViewsTest, TheRangeBoundWinsTiesAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float range, factor, expected;
  };
  // The divisor is range * factor - range, limited to 50. 10 * 6 - 10 and 25 * 3 - 25 both land on
  // the bound, 10 * 2 - 10 = 10 stays below it and gives 0.1, and a NaN must fall back to the
  // bound rather than reach the context.
  const Case cases[] = {{10.0f, 6.0f, 1.0f / kBound}, {10.0f, 2.0f, 0.1f}, {10.0f, nan, 1.0f / kBound},
                        {25.0f, 3.0f, 1.0f / kBound}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    g.Write<float>(object + 400, c.range);
    g.Write<float>(object + 404, c.factor);
    EXPECT_EQ(Pass(kCubeClassPass, 1), 1u);
    EXPECT_EQ(Bits(Slot(18680)), Bits(c.expected));
  }
}

TEST_F(OffScreenViewsTest, TheCubePathPlacesTheCameraOnAFaceWithoutAuxiliaryParameters) {
  // Zero is the value that triggers the auxiliary call on the planar path, so its absence from the
  // logs below is down to the cube argument.
  g.Write<u8>(resource + 112, 0);
  EXPECT_EQ(Pass(kCubeClassPass, 1, 1), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"bind", "face", "world", "perspective", "transform projection", "viewport",
                                           "apply"}));
  EXPECT_EQ(world_row3, (std::vector<float>{1.5f + 0.25f, 6.0f + 0.25f})) << "face position plus the offset at +64";
  const float f = 900.3f;
  EXPECT_EQ(volume, (std::vector<float>{kCubeAngle, kCubeAngle, kCubeNear, f}));
  // The second constant subtracts the title value 0.375 here, where the planar path subtracts 1 /
  // near.
  ExpectDepth(kCubeNear, f, Sub(Div(1.0, f), kCubeBias));
  EXPECT_EQ(Bits(Slot(18672)), Bits(Div(1.0, f)));
  EXPECT_EQ(Slot(18676), f);
  EXPECT_EQ(Bits(Slot(18680)), Bits(Div(1.0, Sub(Mul(1.001f, f), f))));
  log.clear();
  EXPECT_EQ(Pass(kCubeClassPass, 0, 1), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"finish"})) << "the cube path never asks for the auxiliary parameters";
}

}  // namespace
}  // namespace corvale::guest::render
