// Measures: box extents, the view's corner radius, marked points and the
// projection kind of a view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "guest/core/objects.h"
#include "guest/math/routines.h"
#include "guest/script/services/camera.h"
#include "guest/script/services/measures.h"
#include "guest/script/services/services.h"
#include "guest/script/tests/object_world.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Calls four guest routines on hand-built guest memory and checks the floats, bytes and calls that
// come out. Where a routine leans on another routine, a fake takes that place: it writes extents
// or a matrix chosen by the test, or answers a test with a fixed word, so the arithmetic and the
// branches can be checked by themselves. Inputs are written at the byte offsets the routine reads,
// the routine is called by address, and the outputs are read back from guest memory.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class MeasuresTest : public testing::ObjectWorldTest {
 protected:
  float F(u32 at) { return g.Read<float>(at); }
};

TEST_F(MeasuresTest, BoundsExtent) {
  struct Case {
    float min[3], max[3];
    float want[3];
  };
  const Case cases[] = {
      {{0, 1, 2}, {4, 6, 8}, {4, 5, 6}},
      {{5, 5, 5}, {1, 1, 1}, {0, 0, 0}},      // inverted in every lane: empty
      {{5, 5, 0}, {1, 1, 3}, {-4, -4, 3}},    // two lanes only: plain differences
      {{1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
  };
  // The box keeps its minimum at +48 and its maximum at +64, four bytes a lane. The output is
  // filled with 99 first, so a lane that the routine leaves unwritten fails the comparison.
  for (const Case& c : cases) {
    const u32 box = env.Alloc(80), out = env.Alloc(16);
    for (u32 i = 0; i < 3; ++i) {
      g.Write<float>(box + 48 + 4 * i, c.min[i]);
      g.Write<float>(box + 64 + 4 * i, c.max[i]);
      g.Write<float>(out + 4 * i, 99.0f);
    }
    env.Call(AddressOf(guest::script::routine::GetBoundsExtent), out, box);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(F(out + 4 * i), c.want[i]) << c.min[0] << " lane " << i;
  }
}

TEST_F(MeasuresTest, CornerRadiusNeverBelowItsFloor) {
  float extents[6] = {};
  // The fake reads extents by reference, so each case has to copy its six numbers in before the
  // call. The routine passes six output addresses in the registers from r4 on, after the matrix in
  // r3.
  FakeFunction& kernel = env.FakeAt(AddressOf(guest::math::routine::FrustumExtentsPerspective)).Does([&](PPCContext& c, u8*) {
    for (u32 i = 0; i < 6; ++i) g.Write<float>(c.Gpr(4 + i).u32, extents[i]);
  });
  struct Case {
    float o[6];
    float floor, want;
  };
  // The answer is the largest of the first extent, the distance and the floor. For 9, 0, 3, 0, 0,
  // 4 the distance is sqrt(9 + 16) = 5, so 9 wins; for -5 and zeros with a floor of -1 the
  // distance 0 wins.
  const Case cases[] = {
      {{1, 0, 3, -4, 0, 0}, 0.5f, 4},        // r from the larger squares: sqrt(16 + 0)
      {{1, 0, 3, 0, 0, -4}, 0.5f, 5},        // sqrt(9 + 16)
      {{9, 0, 3, 0, 0, 4}, 0.5f, 9},         // o1 larger
      {{1, 0, 3, 0, 0, 4}, 7, 7},            // the floor
      {{kNaN, 0, kNaN, 0, 0, 0}, 2, 2},      // NaNs never beat the floor
      {{-5, 0, 0, 0, 0, 0}, -1, 0},
  };
  const u32 view = env.Alloc(4700);
  for (const Case& c : cases) {
    for (u32 i = 0; i < 6; ++i) extents[i] = c.o[i];
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::ComputeViewCornerRadius), view, c.floor), c.want) << c.o[0] << " " << c.floor;
  }
  EXPECT_EQ(kernel.calls().back().r[0], view + offsetof(CameraController, projection.view_matrix));
}

TEST_F(MeasuresTest, MarkerPositionFromTheObjectsPoint) {
  FakeFunction& point = env.AddFake("point").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, 0x77u);
    for (u32 i = 0; i < 16; ++i) g.Write<float>(c.r5.u32 + 4 * i, static_cast<float>(i));
  });
  const u32 object = env.Alloc(400);
  const u32 table = env.Alloc(4 * 40);
  // The object's table at +176 holds the point routine in entry 37. It fills sixteen floats, of
  // which the marker takes numbers 12 to 15 and adds its own offset to the third: 14 + 0.5 = 14.5.
  g.Write<u32>(table + 4 * 37, point.address());
  g.Write<u32>(object + 176, table);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, object);
  const u32 marker = env.Alloc(16), out = env.Alloc(16);
  g.Write<u32>(marker, 0x60009);  // generation bits are not checked
  g.Write<u32>(marker + 4, 0x77);
  g.Write<float>(marker + 12, 0.5f);
  env.Call(AddressOf(guest::script::routine::GetMarkerPosition), marker, out);
  EXPECT_EQ(F(out), 12.0f);
  EXPECT_EQ(F(out + 4), 13.0f);
  EXPECT_EQ(F(out + 8), 14.5f);
  EXPECT_EQ(F(out + 12), 15.0f);

  // An empty table entry: no call, the output as it was.
  g.Write<u32>(marker, 10);
  // A different pattern in each word, so that any write to the output shows, and so does a swap.
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(out + i, 0xABAB0000 + i);
  env.Call(AddressOf(guest::script::routine::GetMarkerPosition), marker, out);
  for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(out + i), 0xABAB0000 + i);
  EXPECT_EQ(point.calls().size(), 1u);
  EXPECT_TRUE(env.traps().empty());
}

// A rebuild needs both a new mode and a matrix that does not yet fit it. The fake's row_near
// answers the matrix test: 0 stands with a perspective matrix, 1 with an orthographic one.
TEST_F(MeasuresTest, ProjectionModeRebuildsOncePerChange) {
  u32 row_near = 0;
  env.FakeAt(AddressOf(guest::render::routine::Mat44RowDotNear)).Does([&](PPCContext& c, u8*) { c.r3.u64 = row_near; });
  FakeFunction& perspective = env.FakeAt(AddressOf(guest::render::routine::BuildCameraProjection), "perspective");
  FakeFunction& ortho = env.FakeAt(AddressOf(guest::render::routine::SetOrthoVolume), "ortho");
  const u32 platform = env.Alloc(100);
  g.Write<float>(platform + 84, 1.25f);
  g.Write<float>(platform + 88, -0.5f);
  g.Write<u32>(guest::core::title::kCameraSettings, platform);
  const u32 view = env.Alloc(4700);
  g.Write<float>(view + offsetof(CameraController, field_of_view), 60.0f);
  g.Write<float>(view + offsetof(CameraController, ortho_size), 12.0f);

  env.Call(AddressOf(guest::script::routine::SetProjectionMode), view, u8{1});
  env.Call(AddressOf(guest::script::routine::SetProjectionMode), view, u8{1});
  // The second request found the orthographic byte already 1 and built nothing. The count is
  // asserted because the first recorded call is indexed next.
  ASSERT_EQ(ortho.calls().size(), 1u);
  EXPECT_EQ(ortho.calls()[0].r[0], view + offsetof(CameraController, projection));
  EXPECT_EQ(ortho.calls()[0].f[0], 12.0);
  EXPECT_EQ(g.Read<u8>(view + offsetof(CameraController, orthographic)), 1);

  row_near = 1;
  env.Call(AddressOf(guest::script::routine::SetProjectionMode), view, u8{0});
  env.Call(AddressOf(guest::script::routine::SetProjectionMode), view, u8{0});
  ASSERT_EQ(perspective.calls().size(), 1u);
  EXPECT_EQ(perspective.calls()[0].r[0], view + offsetof(CameraController, projection));
  EXPECT_EQ(perspective.calls()[0].f[0], 60.0);
  EXPECT_EQ(perspective.calls()[0].f[1], 1.25);
  EXPECT_EQ(perspective.calls()[0].f[2], -0.5);

  // A change whose matrix test already matches the mode rebuilds nothing.
  env.Call(AddressOf(guest::script::routine::SetProjectionMode), view, u8{1});  // near: orthographic already
  row_near = 0;
  env.Call(AddressOf(guest::script::routine::SetProjectionMode), view, u8{0});
  EXPECT_EQ(ortho.calls().size(), 1u);
  EXPECT_EQ(perspective.calls().size(), 1u);
}

}  // namespace
}  // namespace corvale::guest::script
