// Camera views: angle fitting, perspective and box volumes, the world
// matrix, the projection of a point to the screen and the view reset, with
// single-precision host references and the C runtime's tangent routines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "guest/kit/hook_sites.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

namespace cv = camera_view;
using guest::testing::FakeFunction;

constexpr float kKA = 0.008726646f;  // half a degree in radians
// Degrees per radian. Together with kKC it turns the half angle that atan returns back into a full
// angle in degrees.
constexpr float kKB = 57.29578f;
constexpr float kKC = 2.0f;
constexpr float kKH = 0.5f;
// The smaller of the two factors applied to a box extent: the box test expects each extent once
// times kKL and once times kKH.
constexpr float kKL = 0.0625f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Comparing bit patterns makes a difference in the last place visible and lets a NaN result match
// an expected NaN, which a float comparison would reject.
u32 Bits(float f) { return std::bit_cast<u32>(f); }

// The angle across the other axis, every step rounded to single.
float FittedAngle(float angle, float scale, float aspect, bool divide) {
  // The product with kKA is rounded to single before tan sees it, while tan times scale stays in
  // double and is rounded once. Moving either rounding changes the last bits for some of the
  // table's inputs.
  const float t = static_cast<float>(std::tan(static_cast<double>(angle * kKA)) * static_cast<double>(scale));
  // Scale cancels on paper but not in rounding, so it is still multiplied in and divided out. With
  // angle 60, scale 1 and aspect 3 the ratio is 0.577 / 3 = 0.192, which gives a fitted angle of
  // about 21.8 degrees.
  const float ratio = divide ? (t / aspect) / scale : (t * aspect) / scale;
  return static_cast<float>(std::atan(static_cast<double>(ratio)) * static_cast<double>(kKB)) * kKC;
}
// The same in double arithmetic rounded once at the end.
float FittedAngleDouble(float angle, float scale, float aspect, bool divide) {
  // Nothing is narrowed until the return, so this is the result the guest routine must not produce
  // where the two roundings disagree.
  const double t = std::tan(double{angle} * kKA) * scale;
  const double ratio = divide ? (t / aspect) / scale : (t * aspect) / scale;
  return static_cast<float>(std::atan(ratio) * kKB * kKC);
}

// Fixture around one guest CameraView. The routine under test runs for real, the routines it calls
// are replaced by fakes, and a test checks the arguments the fakes recorded and the fields left in
// the view.
class CameraViewTest : public guest::testing::GuestTest {
 protected:
  // The guest routines read their constants from title memory, so these must be in place before a
  // call. The values match the host constants above, which keeps the reference arithmetic
  // comparable bit for bit.
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, kKH);
    env.PutTitle<float>(guest::core::title::kDepthBias1, kKL);
    env.PutTitle<float>(guest::render::title::kKA, kKA);
    env.PutTitle<float>(guest::core::title::kMathConstInvAngleFactor, kKB);
    env.PutTitle<float>(guest::core::title::kFloatTwo, kKC);
    env.PutTitle<float>(0x820019A4, 0.0f);    // the dot product of a box volume's side normals
    env.PutTitle<float>(0x820023FC, 0.001f);  // and its tolerance
    // A projection build reaches both of these routines. Faking them here lets the tests count the
    // calls and look at the pointers without needing a valid world matrix.
    transform_bounds = &env.FakeAt(AddressOf(guest::render::routine::TransformBoundsByMatrix));
    zoom = &env.FakeAt(AddressOf(guest::render::routine::RenderViewUpdateDistanceScale));
    view = env.Alloc(sizeof(CameraView));
  }
  // The projection test installs a hook that outlives the fixture object. Clearing it here keeps
  // that hook from changing angles in later tests.
  void TearDown() override { SetHookSiteRoutine(HookSiteName::kProjectionBuild, nullptr); }
  // Writes the flags as well as the size, so a call without the third argument also clears a stale
  // or display-pixel flag left by an earlier step.
  void Viewport(s32 width, s32 height, u32 flags = 0) {
    g.Write<u32>(view + offsetof(CameraView, flags), flags);
    g.Write<s32>(view + offsetof(CameraView, viewport.width), width);
    g.Write<s32>(view + offsetof(CameraView, viewport.height), height);
  }
  // A volume is a run of 16-byte rows with a normal in the first three floats and the plane
  // distance in the last. Row 3, for example, has its distance at 16 * 3 + 12 = 60. Rows 0 and 1
  // are near and far, rows 2 to 5 the sides.
  void PutD(u32 at, u32 row, float d) { g.Write<float>(at + offsetof(CameraView, local_volume) + 16 * row + 12, d); }
  // The recorded floating-point arguments are narrowed to single so that they compare exactly with
  // float expectations. Index 0 is the first floating-point argument.
  std::vector<float> Floats(const guest::testing::FakeCall& call, unsigned n) const {
    std::vector<float> out;
    for (unsigned i = 0; i < n; ++i) out.push_back(static_cast<float>(call.f[i]));
    return out;
  }
  FakeFunction* transform_bounds = nullptr;
  FakeFunction* zoom = nullptr;
  u32 view = 0;
};

// The larger side of the viewport keeps the given angle and the other side gets the fitted one.
// The results are compared by bits, because the order and the width of the rounding steps are part
// of what is checked.
TEST_F(CameraViewTest, ViewAnglesFitTheViewportInSinglePrecision) {
  struct Case {
    s32 width, height;
    float angle, scale;
  };
  const Case cases[] = {
      {1280, 720, 70.0f, 0.1f},  {720, 1280, 70.0f, 0.1f}, {512, 512, 55.5f, 3.0f},  // square: kept across the height
      {1281, 719, 33.3f, 0.37f}, {640, 480, 89.9f, 7.77f}, {17, 1000, 1.0f, 1e-3f},
      {300, 0, 60.0f, 1.0f},     {0, 0, 60.0f, 1.0f},      {0, 300, 60.0f, 1.0f},     {100, 720, 17.3f, 0.37f},
      // Each of these changes its bits when one step is left in double: wide,
      // the aspect, f1 x KA, t x f2 or the quotient by the aspect (first row),
      // the division by f2 (second); narrow, the aspect, the product with it or
      // the division by f2 (third), f1 x KA or t x f2 (fourth). The product by
      // KB is exact to round once KC is 2.
      {622, 341, 59.9567757f, 4.5004158f}, {1434, 877, 94.858078f, 0.947657287f},
      {158, 1929, 100.456047f, 4.33334303f}, {375, 1265, 101.844612f, 7.64010859f},
  };
  const u32 out = env.Alloc(8);
  // Becomes true once a case gives other bits in double arithmetic. Without such a case the
  // comparisons below would pass for either way of rounding.
  bool readings_differ = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << c.angle);
    Viewport(c.width, c.height);
    env.Call(AddressOf(guest::render::routine::ComputeViewAngles), view, 0u, out, out + 4, c.angle, c.scale);
    // Float division keeps the zero sizes defined: 300 x 0 gives infinity and a fitted angle of 0,
    // while 0 x 0 gives NaN, which then runs through the fit as NaN.
    const float aspect = static_cast<float>(c.width) / static_cast<float>(c.height);
    const bool wide = aspect > 1.0f;  // NaN (0 x 0) is not wide; infinity (height 0) is
    // For 1280 x 720 and 70 degrees the aspect is 1.78, so the width keeps 70 and the height gets
    // about 43. The flag also picks the direction of the fit: divide by the aspect when wide,
    // multiply when not.
    const float kept = c.angle, fitted = FittedAngle(c.angle, c.scale, aspect, wide);
    // The first output is the angle across the width, the second the angle across the height.
    EXPECT_EQ(Bits(g.Read<float>(out)), Bits(wide ? kept : fitted));
    EXPECT_EQ(Bits(g.Read<float>(out + 4)), Bits(wide ? fitted : kept));
    readings_differ |= Bits(fitted) != Bits(FittedAngleDouble(c.angle, c.scale, aspect, wide));
  }
  EXPECT_TRUE(readings_differ) << "the table tells single steps from one final rounding";
}

TEST_F(CameraViewTest, DisplayPixelViewportsTakeTheAspectOfTheDisplaySize) {
  // Frame size and display size differ in shape on purpose, 16:9 against 4:3. If the routine
  // skipped the scaling, the aspect would stay at 1.78 and the 4:3 case would fail.
  g.Write<u32>(guest::core::title::kFrameWidth, 1280);
  g.Write<u32>(guest::core::title::kFrameHeight, 720);
  // The display size sits in two words of the swap parameters, the width at 16 and the height at
  // 20.
  g.Write<u32>(guest::core::title::kSwapParameters + 16, 640);
  g.Write<u32>(guest::core::title::kSwapParameters + 20, 480);
  const u32 out = env.Alloc(8);
  struct Case {
    u8 widescreen;
    float aspect;  // of the display-pixel size of 1280 x 720
  };
  for (const Case& c : {Case{0, 640.0f / 720 * 1280 / 480}, Case{1, 1.0f}}) {
    g.Write<u8>(guest::core::title::kFrontEndFlag, c.widescreen);
    Viewport(1280, 720, cv::kFlagDisplayPixels);
    env.Call(AddressOf(guest::render::routine::ComputeViewAngles), view, 0u, out, out + 4, 60.0f, 1.0f);
    // 1280 x 720 -> 640 x 480 (4:3) or 853 x 480 (16:9 of the display's height).
    const float display = c.widescreen ? 853.0f / 480.0f : 640.0f / 480.0f;
    // With 60 degrees kept across the width, the height gets about 46.8 degrees at 640 x 480 and
    // about 36.0 at 853 x 480. The widescreen width is the whole number 853, not 853.33, and the
    // bit comparison depends on that.
    EXPECT_EQ(Bits(g.Read<float>(out + 4)), Bits(FittedAngle(60.0f, 1.0f, display, true))) << int{c.widescreen};
  }
  // Without a frame size the sizes are used unscaled (no division by zero).
  g.Write<u32>(guest::core::title::kFrameWidth, 0);
  Viewport(300, 100, cv::kFlagDisplayPixels);
  env.Call(AddressOf(guest::render::routine::ComputeViewAngles), view, 0u, out, out + 4, 60.0f, 1.0f);
  EXPECT_EQ(Bits(g.Read<float>(out + 4)), Bits(FittedAngle(60.0f, 1.0f, 3.0f, true)));
}

// The hook site sees the angle before it is fitted, so a change made there must reach both angles
// that are passed on.
TEST_F(CameraViewTest, ProjectionRunsTheSiteFirstAndBuildsFromTheFittedAngles) {
  // The fake writes a different word at each offset of the result buffer, so a partial or shifted
  // copy into the view shows up in the comparison further down.
  FakeFunction& perspective = env.FakeAt(AddressOf(guest::math::routine::PerspectiveFrustumPlanes)).Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    for (u32 i = 0; i < kVolumeSize; i += 4) guest.Write<u32>(c.r3.u32 + i, 0x3F000000 + i);
  });
  // The hook is a lambda without captures and can only reach static storage. The vector is cleared
  // first because it keeps its contents when the test runs more than once in a process.
  static std::vector<u32> site_views;
  site_views.clear();
  // The hook receives the view in r3 and the angle as the bits of a double, which it may replace
  // in place. It doubles the angle for the main camera view and leaves the other view's value
  // alone.
  SetHookSiteRoutine(HookSiteName::kProjectionBuild, [](PPCContext& c, u8*, u64* value) {
    site_views.push_back(c.r3.u32);
    if (c.r3.u32 == guest::core::title::kMainCameraView) *value = std::bit_cast<u64>(std::bit_cast<double>(*value) * 2);
  });
  const u32 main_view = guest::core::title::kMainCameraView;
  // The plain view goes first and the main view second, and the checks below index the recorded
  // calls in that order.
  for (u32 v : {view, main_view}) {
    g.Write<u32>(v + offsetof(CameraView, flags), 0);
    g.Write<s32>(v + offsetof(CameraView, viewport.width), 1280);
    g.Write<s32>(v + offsetof(CameraView, viewport.height), 720);
    env.Call(AddressOf(guest::render::routine::BuildCameraProjection), v, 40.0f, 0.25f, 900.0f);
  }
  EXPECT_EQ(site_views, (std::vector<u32>{view, main_view}));
  ASSERT_EQ(perspective.calls().size(), 2u);
  const float aspect = 1280.0f / 720.0f;
  for (u32 i = 0; i < 2; ++i) {
    const float angle = i == 0 ? 40.0f : 80.0f;  // the site changes the main view's angle only
    // The second build must fit from 80 degrees, which gives about 50.5 across the height.
    // Doubling after the fit of 40 would give about 46.3, so the values tell the two orders apart.
    EXPECT_EQ(Floats(perspective.calls()[i], 4),
              (std::vector<float>{angle, FittedAngle(angle, 0.25f, aspect, true), 0.25f, 900.0f}));
  }
  for (u32 i = 0; i < kVolumeSize; i += 4) ASSERT_EQ(g.Read<u32>(main_view + offsetof(CameraView, local_volume) + i), 0x3F000000 + i);
  // The build leaves the stale flag set, which makes a later ProjectPointToScreen call rebuild the
  // matrices before using them.
  EXPECT_EQ(g.Read<u32>(main_view + offsetof(CameraView, flags)), cv::kFlagStale);
  // One call per build, with the world volume as destination, then the local volume and the world
  // matrix as sources. Index 1 is the main view's call.
  ASSERT_EQ(transform_bounds->calls().size(), 2u);
  EXPECT_EQ(transform_bounds->calls()[1].r[0], main_view + offsetof(CameraView, world_volume));
  EXPECT_EQ(transform_bounds->calls()[1].r[1], main_view + offsetof(CameraView, local_volume));
  EXPECT_EQ(transform_bounds->calls()[1].r[2], main_view + offsetof(CameraView, world_matrix));
  EXPECT_EQ(zoom->calls().size(), 2u);
}

// The given size spans the larger side, and the smaller side is scaled by the aspect. With
// kFlagPixelBox the size argument is ignored and the viewport's own width and height become the
// extents.
TEST_F(CameraViewTest, BoxVolumesFollowTheAspectOrThePixelSize) {
  FakeFunction& box = env.FakeAt(AddressOf(guest::math::routine::OrthoFrustumPlanes));
  struct Case {
    s32 width, height;
    u32 flags;
    float size, x, y;
  };
  // In the first row size 10 on 1280 x 720 gives x = 10 and y = 5.625, so the half extents passed
  // on are 5 and 2.8125. The wide rows multiply by the reciprocal of the aspect, which can round
  // differently from a division.
  const Case cases[] = {
      {1280, 720, 0, 10.0f, 10.0f, 10.0f * (1.0f / (1280.0f / 720.0f))},
      {720, 1280, 0, 10.0f, (720.0f / 1280.0f) * 10.0f, 10.0f},
      {300, 300, 0, 3.0f, 3.0f, 3.0f},
      {1280, 720, cv::kFlagPixelBox, 10.0f, 1280.0f, 720.0f},
      {300, 0, 0, 4.0f, 4.0f, 0.0f},  // infinite aspect: the height's extent is 0
      // Bits that change when the aspect or its reciprocal is left in double
      // (wide), when the aspect is (narrow).
      {1381, 1289, 0, 7.02012157f, 7.02012157f, 7.02012157f * (1.0f / (1381.0f / 1289.0f))},
      {126, 1961, 0, 83.8281708f, (126.0f / 1961.0f) * 83.8281708f, 83.8281708f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " flags " << c.flags);
    Viewport(c.width, c.height, c.flags);
    // SetOrthoVolume has no depth arguments and takes near and far from the distances already in
    // the view. The far row holds its distance negated, so -250 is expected as 250.
    PutD(view, 0, 0.5f);
    PutD(view, 1, -250.0f);
    env.Call(AddressOf(guest::render::routine::SetOrthoVolume), view, c.size);
    EXPECT_EQ(Floats(box.calls().back(), 6),
              (std::vector<float>{0.5f, 250.0f, kKL * c.x, kKH * c.x, kKH * c.y, kKL * c.y}));
  }
}

// RefreshProjection has no size or angle arguments. It recovers them from the local volume and
// builds again, choosing box or perspective by the dot product of the normals in rows 2 and 3.
TEST_F(CameraViewTest, RefreshKeepsTheLargerAngleOrTheLargerBoxExtent) {
  FakeFunction& box = env.FakeAt(AddressOf(guest::math::routine::OrthoFrustumPlanes));
  FakeFunction& perspective = env.FakeAt(AddressOf(guest::math::routine::PerspectiveFrustumPlanes));
  // The aspect is 0.5 for the whole test, so the value that is kept goes to the height in the box
  // part and in the perspective part.
  Viewport(400, 800);
  // A box volume: side normals {1,0,0} and {-1,0,0}... dot -1 is not a box here; use perpendicular
  // normals {1,0,0} and {0,0,1} (dot 0, the title's box value).
  g.Write<float>(view + offsetof(CameraView, local_volume) + 32, 1.0f);
  g.Write<float>(view + offsetof(CameraView, local_volume) + 48 + 8, 1.0f);
  // The side distances add up in pairs: |-3 - 4| = 7 and |-1 - 2| = 3. The larger sum, 7, becomes
  // the size, and half of it, 3.5, is the expected height argument.
  PutD(view, 2, -3.0f);
  PutD(view, 3, -4.0f);
  PutD(view, 4, -1.0f);
  PutD(view, 5, -2.0f);
  env.Call(AddressOf(guest::render::routine::RefreshProjection), view);
  ASSERT_EQ(box.calls().size(), 1u);
  EXPECT_EQ(static_cast<float>(box.calls()[0].f[4]), kKH * 7.0f) << "size 7, tall: the height keeps it";

  // Each build installs the (unwritten) stack rows: before each refresh the
  // side normals become {1, 0, 0} twice (dot 1: a perspective volume).
  const auto perspective_volume = [&] {
    for (u32 i = 0; i < kVolumeSize; i += 4) g.Write<u32>(view + offsetof(CameraView, local_volume) + i, 0);
    g.Write<float>(view + offsetof(CameraView, local_volume) + 32, 1.0f);
    g.Write<float>(view + offsetof(CameraView, local_volume) + 48, 1.0f);
    // Near 0.5 and far 100, the far one stored negated. The refresh has to carry both over
    // unchanged into the new build.
    PutD(view, 0, 0.5f);
    PutD(view, 1, -100.0f);
  };
  struct Case {
    float a, b, kept;
  };
  // The first angle is kept only if it compares greater than the second. A NaN makes that
  // comparison false, so {NaN, 20} keeps 20 and {40, NaN} keeps NaN. Swapping the operands would
  // reverse both rows.
  const Case cases[] = {{80.0f, 50.0f, 80.0f}, {30.0f, 60.0f, 60.0f}, {kNaN, 20.0f, 20.0f}, {40.0f, kNaN, kNaN}};
  // The fake is installed once and reads its angles through this pointer, so the pointer must be
  // moved to the next case before the refresh runs.
  const Case* current = nullptr;
  env.FakeAt(AddressOf(guest::math::routine::FrustumViewAngles)).Does([&current](PPCContext& ctx, u8* b) {
    Guest(ctx, b).Write<float>(ctx.r4.u32, current->a);
    Guest(ctx, b).Write<float>(ctx.r5.u32, current->b);
  });
  for (const Case& c : cases) {
    current = &c;
    perspective_volume();
    env.Call(AddressOf(guest::render::routine::RefreshProjection), view);
    // Guards the call to back() on an empty list. If the volume was taken for a box, the printed
    // count of box calls shows it.
    ASSERT_FALSE(perspective.calls().empty()) << box.calls().size();
    const auto f = Floats(perspective.calls().back(), 4);
    // The viewport is tall: the kept angle goes across the height (B).
    EXPECT_EQ(Bits(f[1]), Bits(c.kept)) << c.a << " " << c.b;
    // The first 0.5 is the near distance, which serves as the scale of the fit, and the second is
    // the aspect 400 / 800. A kept angle of 80 gives about 45.5 across the width.
    EXPECT_EQ(Bits(f[0]), Bits(FittedAngle(c.kept, 0.5f, 0.5f, false)));
    EXPECT_EQ(f[2], 0.5f);
    EXPECT_EQ(f[3], 100.0f);
  }
}

// SetWorldMatrix copies the matrix, updates the flags and, for a view with tracked_in set, looks
// up the tracked object again.
TEST_F(CameraViewTest, WorldMatrixFlagsAndTheTrackedObject) {
  FakeFunction& query = env.FakeAt(AddressOf(guest::input::routine::QueryFirstLiveObject)).Returns(0x40500000);
  const u32 matrix = env.Alloc(64);
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(matrix + i, 0x40000000 + i);
  struct Case {
    u32 flags_before;
    u8 force;
    u32 flags_after;
  };
  // ForcedLast follows the current call and is dropped when force is 0, while ForcedOnce stays set
  // from then on. Any nonzero byte counts as force, as 0x80 shows, and the unrelated bit 0x100
  // survives.
  const Case cases[] = {
      {0, 0, cv::kFlagStale},
      {cv::kFlagForcedOnce | cv::kFlagForcedLast, 0, cv::kFlagForcedOnce | cv::kFlagStale},
      {0, 1, cv::kFlagForcedOnce | cv::kFlagForcedLast | cv::kFlagStale},
      {0x100, 0x80, 0x100 | cv::kFlagForcedOnce | cv::kFlagForcedLast | cv::kFlagStale},
  };
  for (const Case& c : cases) {
    g.Write<u32>(view + offsetof(CameraView, flags), c.flags_before);
    env.Call(AddressOf(guest::render::routine::SetWorldMatrix), view, matrix, u32{c.force});
    EXPECT_EQ(g.Read<u32>(view + offsetof(CameraView, flags)), c.flags_after) << std::hex << c.flags_before << " " << int{c.force};
  }
  for (u32 i = 0; i < 64; i += 4) ASSERT_EQ(g.Read<u32>(view + offsetof(CameraView, world_matrix) + i), 0x40000000 + i);
  EXPECT_TRUE(query.calls().empty()) << "not tracked in a structure";

  // With a structure to search, the object the query returns replaces the old one, so
  // tracked_object goes from 0x40400000 to 0x40500000.
  g.Write<u32>(view + offsetof(CameraView, tracked_in), 0x40600000);
  g.Write<u32>(view + offsetof(CameraView, tracked_object), 0x40400000);
  env.Call(AddressOf(guest::render::routine::SetWorldMatrix), view, matrix, 0u);
  ASSERT_EQ(query.calls().size(), 1u);
  EXPECT_EQ(query.calls()[0].r[0], 0x40600000u);
  EXPECT_EQ(query.calls()[0].r[1], 0x40400000u);
  EXPECT_EQ(query.calls()[0].r[2], matrix + 48) << "the translation row";
  EXPECT_EQ(g.Read<u32>(view + offsetof(CameraView, tracked_object)), 0x40500000u);
}

TEST_F(CameraViewTest, PointsProjectToTheScreenRectangle) {
  FakeFunction& update = env.FakeAt(AddressOf(guest::world::routine::UpdateMatrices));
  // World-to-clip: a scale of the point by {2, 3, 1} with w = z + 0.5.
  const float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0.5f};
  for (u32 i = 0; i < 16; ++i) g.Write<float>(view + offsetof(CameraView, world_to_clip) + 4 * i, m[i]);
  struct Case {
    float x, y, z;
    s32 width, height;
    u32 on_screen;
  };
  // Results are measured from the centre of the screen. The first row has w = 100, so x = 20 / 100
  // * 320 = 64 and y = 30 / 100 * 240 = 72, both inside. In the last row y is about -410, beyond
  // the half height of 360.
  const Case cases[] = {
      {10, 10, 99.5f, 640, 480, 1},
      {0.1f, -0.3f, 0.7f, 640, 480, 1},
      {-1000, 0, 1.5f, 640, 480, 0},     // left of the screen
      {0, 0, -5, 640, 480, 0},           // behind the camera
      {0.5f, 0, 0.5f, 640, 480, 1},      // x exactly on the right edge: 320
      {0.5f, 0.34f, 0.5f, 640, 480, 0},  // just above the top edge
      {0, 0, -0.5f, 640, 480, 1},        // w = 0: q infinite, x and y NaN: nothing rejects it
      {1, 1, 1, 0, 0, 1},                // a zero screen maps every point to its centre
      // x changes its bits when w, q or the clip x times q is left in double.
      {-0.327885598f, -1.52126598f, 3.5113852f, 1280, 720, 0},
  };
  const u32 point = env.Alloc(16), out = env.Alloc(12);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z);
    g.Write<u32>(view + offsetof(CameraView, flags), 0);
    g.Write<float>(point, c.x);
    g.Write<float>(point + 4, c.y);
    g.Write<float>(point + 8, c.z);
    g.Write<float>(point + 12, kNaN);  // w is not used
    // The outputs are filled with a marker because the checks below also run for rejected points:
    // the coordinates must be written even when the result is 0.
    for (u32 i = 0; i < 12; i += 4) g.Write<u32>(out + i, 0xDEADBEEF);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::ProjectPointToScreen), view, point, out, c.width, c.height), c.on_screen);
    // The reciprocal of w is rounded on its own and then multiplied in. Dividing the clip
    // coordinates by w directly could give other bits.
    const float cw = c.z * 1 + 0.5f, q = 1.0f / cw;
    const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    EXPECT_EQ(Bits(g.Read<float>(out)), Bits((c.x * 2 * q) * (w * kKH)));
    EXPECT_EQ(Bits(g.Read<float>(out + 4)), Bits((c.y * 3 * q) * (kKH * h)));
    EXPECT_EQ(Bits(g.Read<float>(out + 8)), Bits(c.z)) << "the clip z, not divided";
  }
  EXPECT_TRUE(update.calls().empty());
  g.Write<u32>(view + offsetof(CameraView, flags), cv::kFlagStale);
  env.Call(AddressOf(guest::render::routine::ProjectPointToScreen), view, point, out, 1, 1);
  EXPECT_EQ(update.calls().size(), 1u) << "stale matrices are rebuilt first";
}

// A negative width makes the routine set up a second camera from the view and take both screen
// dimensions from its side distances. The height of 480 that is passed in is then unused.
TEST_F(CameraViewTest, ANegativeSizeTakesTheScreenFromTheAttachedCamera) {
  env.FakeAt(AddressOf(guest::render::routine::CameraViewReset));
  FakeFunction& attach = env.FakeAt(AddressOf(guest::effects::routine::SetViewProjectionFromExtents)).Does([this](PPCContext& c, u8* b) {
    Guest guest(c, b);
    // The pairs have opposite signs, so the test also covers taking the magnitude of each sum.
    const float d[4] = {-300.0f, -340.0f, 100.0f, 140.0f};  // |d2 + d3| = 640, |d4 + d5| = 240
    for (u32 row = 0; row < 4; ++row) guest.Write<float>(c.r3.u32 + offsetof(CameraView, local_volume) + 16 * (row + 2) + 12, d[row]);
  });
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (u32 i = 0; i < 16; ++i) g.Write<float>(view + offsetof(CameraView, world_to_clip) + 4 * i, m[i]);
  const u32 point = env.Alloc(16), out = env.Alloc(12);
  g.Write<float>(point, 1.0f);
  g.Write<float>(point + 4, 1.5f);
  // With w = 1, x is 1 * 320, exactly on the edge and still inside, and y is 1.5 * 120 = 180
  // against a limit of 120. With the passed height of 480, y would have come out as 360.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::ProjectPointToScreen), view, point, out, s32{-1}, s32{480}), 0u)
      << "y = 180 is outside the attached camera's half height";
  ASSERT_EQ(attach.calls().size(), 1u);
  EXPECT_EQ(attach.calls()[0].r[1], view);
  EXPECT_EQ(g.Read<float>(out), 320.0f);
  EXPECT_EQ(g.Read<float>(out + 4), 180.0f);
}

TEST_F(CameraViewTest, ResetAndHolderInitStartFromTheDefaults) {
  // Faking the defaults routine leaves just the writes of the init and the reset to be checked, on
  // top of the fill pattern below.
  FakeFunction& defaults = env.FakeAt(AddressOf(guest::render::routine::CameraViewApplyDefaults));
  const u32 holder = env.Alloc(1024);
  for (u32 i = 0; i < 1024; i += 4) g.Write<u32>(holder + i, 0xA5A5A5A5);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::CameraViewHolderInit), holder), holder);
  // The view is embedded 16 bytes into the holder, after a cleared row of four words.
  const u32 v = holder + 16;
  ASSERT_EQ(defaults.calls().size(), 1u);
  EXPECT_EQ(defaults.calls()[0].r[0], v);
  for (u32 at : {0u, 4u, 8u, 12u, 928u, 932u, 936u, 940u, 968u, 972u, 980u, 984u}) {
    EXPECT_EQ(g.Read<u32>(holder + at), 0u) << at;
  }
  EXPECT_EQ(g.Read<u8>(holder + 976), 0u);
  EXPECT_EQ(g.Read<u8>(holder + 977), 0xA5u) << "only the byte";
  for (u32 at : {offsetof(CameraView, defaults_index), offsetof(CameraView, cleared_a), offsetof(CameraView, cleared_b), offsetof(CameraView, cleared_c)}) EXPECT_EQ(g.Read<u32>(v + at), 0u);
  for (u32 i = 0; i < 16; ++i) {
    // Ones are expected at indices 0, 5 and 10 but not at 15: the translation row is all zeros,
    // including its last lane.
    const float expected = i < 12 && i / 4 == i % 4 ? 1.0f : 0.0f;
    EXPECT_EQ(g.Read<float>(v + offsetof(CameraView, world_matrix) + 4 * i), expected) << i;
  }
  for (u32 i = 0; i < 32; i += 4) EXPECT_EQ(g.Read<u32>(v + offsetof(CameraView, entry_block) + i), 0u);
  for (u32 e = 0; e < 8; ++e) {
    // The block begins with 32 cleared bytes, followed by eight entries of 20 bytes. An entry
    // starts with a flag byte, so only that byte is compared at offset 0.
    const u32 entry = v + offsetof(CameraView, entry_block) + 32 + 20 * e;
    EXPECT_EQ(g.Read<u8>(entry), 0u);
    EXPECT_EQ(g.Read<float>(entry + 4), 1.0f);
    EXPECT_EQ(g.Read<float>(entry + 8), 0.0f);
    EXPECT_EQ(g.Read<u32>(entry + 12), 0u);
    EXPECT_EQ(g.Read<u32>(entry + 16), 0u);
  }
  EXPECT_EQ(g.Read<u32>(holder + 944), 0xA5A5A5A5u) << "between the cleared row and words";
}

TEST_F(CameraViewTest, DefaultsFillTheViewAndTakeTheProjectionFromTheSettings) {
  env.PutTitle<float>(0x82002334, 0.75f);   // lanes of the first two default vectors
  env.PutTitle<float>(0x82001C24, 1000.0f);  // far depth
  env.PutTitle<float>(0x820051C0, 3.5f);
  env.PutTitle<float>(0x820066FC, 65.0f);  // projection without camera settings
  env.PutTitle<float>(0x82002404, 0.5f);
  env.PutTitle<float>(0x820066F8, 4000.0f);
  FakeFunction& projection = env.FakeAt(AddressOf(guest::render::routine::BuildCameraProjection));
  FakeFunction& world = env.FakeAt(AddressOf(guest::render::routine::SetWorldMatrix));
  const u32 settings = env.Alloc(96);
  // Angle, near and far of the projection, at 80, 84 and 88 of the settings structure.
  g.Write<float>(settings + 80, 50.0f);
  g.Write<float>(settings + 84, 0.25f);
  g.Write<float>(settings + 88, 900.0f);
  struct Case {
    u32 settings;
    std::vector<float> projection;
  };
  // A null settings pointer selects the three title constants, and a set pointer selects the
  // values in the structure. The view is filled again before each run, so the second case cannot
  // pass on leftovers of the first.
  for (const Case& c : {Case{0, {65.0f, 0.5f, 4000.0f}}, Case{settings, {50.0f, 0.25f, 900.0f}}}) {
    g.Write<u32>(guest::core::title::kCameraSettings, c.settings);
    for (u32 i = 0; i < sizeof(CameraView); i += 4) g.Write<u32>(view + i, 0xA5A5A5A5);
    env.Call(AddressOf(guest::render::routine::CameraViewApplyDefaults), view);
    EXPECT_EQ(Floats(projection.calls().back(), 3), c.projection);
    EXPECT_EQ(projection.calls().back().r[0], view);
    EXPECT_EQ(world.calls().back().r[2], 1u);
    // BuildCameraProjection and SetWorldMatrix also set this flag but are faked here, so the value
    // comes from the defaults routine itself.
    EXPECT_EQ(g.Read<u32>(view + offsetof(CameraView, flags)), cv::kFlagStale);
    struct Field {
      u32 at, bits;
    };
    // Expected words by byte offset, held as bits so that integers such as 0xFFFFFFFF and floats
    // share one table. The offsets from 528 to 584 fall in the four default vectors, 16 bytes
    // apart.
    const Field fields[] = {{4, 0},           {224, Bits(1.0f)},  {228, Bits(1.0f)},     {496, 0xFFFFFFFF},
                            {500, 0},         {504, Bits(1000.0f)}, {508, 0},             {512, 0},
                            {516, 0},         {520, Bits(3.5f)},  {528, Bits(0.75f)},    {540, 0},
                            {552, Bits(0.75f)}, {560, 0},         {576, Bits(1.0f)},     {584, Bits(1.0f)},
                            {596, 0},         {608, 0},           {612, 0},              {808, 0}};
    for (const Field& f : fields) EXPECT_EQ(g.Read<u32>(view + f.at), f.bits) << f.at;
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(g.Read<u8>(view + 648 + 20 * k), 0u) << k;
    EXPECT_EQ(g.Read<u32>(view + 592), 0xA5A5A5A5u) << "not a default";
  }
}

// Lane 3 of the four default vectors is the identity pattern's off-diagonal
// constant, never what the memory held before.
TEST_F(CameraViewTest, TheDefaultVectorsEndInTheZeroConstant) {
  // The constant is given a nonzero value so that a lane loaded from it differs from a lane
  // cleared with a literal zero and from the fill pattern.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0625f);
  env.FakeAt(AddressOf(guest::render::routine::BuildCameraProjection));
  env.FakeAt(AddressOf(guest::render::routine::SetWorldMatrix));
  for (u32 i = 0; i < sizeof(CameraView); i += 4) g.Write<u32>(view + i, 0xA5A5A5A5);
  env.Call(AddressOf(guest::render::routine::CameraViewApplyDefaults), view);
  for (const u32 at : {528u, 544u, 560u, 576u}) EXPECT_EQ(g.Read<float>(view + at + 12), 0.0625f) << at;
  // Lane 0 of the third vector comes from the same constant, not just lane 3.
  EXPECT_EQ(g.Read<float>(view + 560), 0.0625f);
}

}  // namespace
}  // namespace corvale::guest::render
