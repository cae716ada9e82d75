// The camera controller's evaluators and the float queries they lean on:
// angle wrap and pitch limits, the shake, the blend passes, the projection,
// the atmosphere, the automatic camera's gate and the stack collapse.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/threads.h"
#include "guest/math/routines.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/services/camera.h"
#include "guest/script/services/float_queries.h"
#include "guest/script/tests/angle_constants.h"
#include "guest/script/tests/object_world.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using namespace camera;

// Most tests fill fields of a controller in guest memory, call an evaluator by its address and
// read the results back at offsets of the same structure. Title constants are set to values that
// keep the expected numbers short. Where an evaluator steps blend records, the fixture replaces
// the stepping routines with fakes that journal the record's offset, so the tests check order and
// data flow apart from the arithmetic of a step. The atmosphere fixture builds on this one and
// adds a settings object found through a handle. ColourByte is also tested directly, without guest
// memory.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The controller comes zeroed from the allocator, so a test writes just the fields that matter to
// it. The journal vectors grow over the whole test, and a test that calls an evaluator twice
// clears them itself if it compares them again.
class CameraTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    testing::PutAngleConstants(env);
    env.PutTitle<float>(guest::core::title::kFloatFour, 0.5f);
    // A byte read through this scale becomes half its number, so 0x5D reads as 46.5 and is exact
    // in a float.
    env.PutTitle<float>(guest::core::title::kByteToUnit, 0.5f);
    env.PutTitle<float>(guest::core::title::kMathConstUnitToByte, 255.0f);
    env.PutTitle<float>(guest::core::title::kDepthOffsetScale2, 1.0f);
    controller = env.Alloc(sizeof(CameraController));
  }
  float F(u32 at) { return g.Read<float>(at); }
  // A fake that journals the controller offset of each record it gets, with
  // the frame time and rate.
  FakeFunction& Journal(u32 at, const std::string& kind) {
    return env.FakeAt(at, kind).Does([this, kind](PPCContext& c, u8*) {
      // The offset is appended to the kind: a follower stepped at controller + 3564 is noted as
      // f3564.
      steps.push_back(kind + std::to_string(c.r3.u32 - controller));
      times.push_back({c.f[1], c.f[2]});
    });
  }
  u32 controller = 0;
  std::vector<std::string> steps;
  std::vector<std::pair<double, double>> times;
};

// ---------------------------------------------------------------------------
// Angles.

TEST_F(CameraTest, AnglesWrapOnceAndPitchIsClamped) {
  struct Case {
    float yaw, pitch, roll;           // base + offset sums
    float want_yaw, want_pitch, want_roll;
  };
  // Yaw and roll turn by 360 at most once: 180.5 becomes -179.5, but 600 becomes 240 and stays
  // there. The bounds of 180 themselves are not turned. Pitch is held between -80 and 80. A NaN
  // passes the yaw comparisons untouched, while the pitch limit replaces it with -80.
  const Case cases[] = {
      {180.5f, 0.0f, -180.5f, -179.5f, 0.0f, 179.5f},  // just outside the range: one turn back
      {600.0f, 0.0f, -600.0f, 240.0f, 0.0f, -240.0f},  // more than a turn out: still outside
      {180.0f, 80.0f, -180.0f, 180.0f, 80.0f, -180.0f},  // the bounds themselves
      {0.0f, 80.5f, 0.0f, 0.0f, 80.0f, 0.0f},
      {0.0f, -80.0f, 0.0f, 0.0f, -80.0f, 0.0f},
      {0.0f, -95.0f, 0.0f, 0.0f, -80.0f, 0.0f},
      {kNaN, kNaN, 5.0f, kNaN, -80.0f, 5.0f},  // NaN yaw stays, NaN pitch is the lowest
  };
  for (const Case& c : cases) {
    // Half in the base, half in the offsets.
    const float in[3] = {c.yaw, c.pitch, c.roll};
    for (u32 i = 0; i < 3; ++i) {
      // Halving a float and adding the halves is exact for these inputs, so the sum is the number
      // in the table and the wrap is tested at its very bounds.
      g.Write<float>(controller + offsetof(CameraController, base_angles) + 4 * i, in[i] / 2);
      g.Write<float>(controller + offsetof(CameraController, angle_offsets) + 4 * i, in[i] / 2);
    }
    env.Call(AddressOf(guest::script::routine::ComposeCameraAngles), controller);
    const float want[3] = {c.want_yaw, c.want_pitch, c.want_roll};
    for (u32 i = 0; i < 3; ++i) {
      const float got = F(controller + offsetof(CameraController, composed_angles) + 4 * i);
      // NaN is unequal to itself, so it needs its own check.
      if (std::isnan(want[i])) {
        EXPECT_TRUE(std::isnan(got)) << c.yaw << " lane " << i;
      } else {
        EXPECT_EQ(got, want[i]) << c.yaw << " " << c.pitch << " lane " << i;
      }
    }
  }
}

// Follows the eye with numbers. The pitch of 95 is clamped to 80, and the tilt pair takes 65 off
// it, leaving 15, and adds its own angle of 5. With a distance of 10 and the target at (1, 2, 7)
// the eye comes to about (10.54, 4.86, -2.66).
TEST_F(CameraTest, EyeSitsAtTheDistanceAlongTheTiltedDirection) {
  // Writes 1, 2, 3, 4 as the position. The 3 must not survive, because the controller's own value
  // of 7 takes its place.
  env.FakeAt(AddressOf(guest::script::routine::GetMarkerPosition), "target").Does([this](PPCContext& c, u8*) {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r4.u32 + 4 * i, 1.0f + static_cast<float>(i));
  });
  env.PutTitle<float>(0x820019B4, 0.01745329f);  // degrees to radians for the sine and cosine
  g.Write<float>(controller + offsetof(CameraController, base_angles) + 4, 7.0f);  // the target's third component
  // This lane holds the distance to the eye in this evaluator, not an angle.
  g.Write<float>(controller + offsetof(CameraController, composed_angles[2]), 10.0f);
  const float offsets[4] = {72.0f, 95.0f, 2.0f, 9.0f};
  for (u32 i = 0; i < 4; ++i) g.Write<float>(controller + offsetof(CameraController, angle_offsets) + 4 * i, offsets[i]);
  const u32 eye = env.Alloc(16), angles = env.Alloc(16), target = env.Alloc(16), tilt = env.Alloc(8);
  g.Write<float>(tilt, 5.0f);
  g.Write<float>(tilt + 4, 65.0f);
  env.Call(AddressOf(guest::script::routine::ComputeFloatRecordA), controller, eye, angles, target, tilt);

  EXPECT_EQ(F(angles), 72.0f);
  EXPECT_EQ(F(angles + 4), 80.0f);  // pitch clamped
  EXPECT_EQ(F(angles + 8), 2.0f);
  // The reference: sines of the angles in double, products rounded to f32,
  // the cross terms fused with one rounding.
  const auto sc = [](float deg) {
    // The product is rounded to single before the sine is taken. Doing the conversion in double
    // would change the last bits, and the results are compared bit by bit.
    const float r = deg * 0.01745329f;
    return std::pair{static_cast<float>(std::sin(static_cast<double>(r))),
                     static_cast<float>(std::cos(static_cast<double>(r)))};
  };
  const auto [sa, ca] = sc(5.0f);
  const auto [sy, cy] = sc(72.0f);
  const auto [sp, cp] = sc(15.0f);  // the clamped pitch 80 less 65
  // sp * cy and sy * ca are rounded to single first; the fused step then multiplies and adds with
  // a single rounding before the cast.
  const float dx = static_cast<float>(-qel::FusedMultiplyAdd(static_cast<double>(sp * cy), sa, static_cast<double>(sy * ca)));
  const float dy = static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(sp * sy), sa, -static_cast<double>(cy * ca)));
  // The inputs tell the fused steps from a rounded product and sum.
  const float separate_dx = -((sp * cy) * sa + sy * ca);
  const float separate_dy = (sp * sy) * sa - cy * ca;
  // Checks the test's own inputs: if both ways of rounding gave the same bits, the comparison
  // below could not tell them apart.
  EXPECT_NE(std::bit_cast<u32>(separate_dx), std::bit_cast<u32>(dx));
  EXPECT_NE(std::bit_cast<u32>(separate_dy), std::bit_cast<u32>(dy));
  // The direction points from the eye to the target, so the distance enters with a minus: for the
  // third lane 7 - 10 * cos(15) is about -2.66.
  const float want[3] = {1.0f + -10.0f * dx, 2.0f + -10.0f * dy, 7.0f + -10.0f * cp};
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(std::bit_cast<u32>(F(eye + 4 * i)), std::bit_cast<u32>(want[i])) << i;
  EXPECT_EQ(F(target), 1.0f);
  // The target output carries the replaced third component, the same one the eye was measured
  // from.
  EXPECT_EQ(F(target + 8), 7.0f);

  // Without a target output only the eye is written.
  const u32 other_eye = env.Alloc(16);
  // A null target output is allowed, and the eye has to come out the same.
  env.Call(AddressOf(guest::script::routine::ComputeFloatRecordA), controller, other_eye, angles, u32{0}, tilt);
  EXPECT_EQ(F(other_eye), F(eye));
}

// ---------------------------------------------------------------------------
// Shake.

TEST_F(CameraTest, NeutralShakeChangesNothing) {
  const u32 angles = env.Alloc(16);
  g.Write<float>(angles, 10.0f);
  g.Write<float>(angles + 4, 20.0f);
  g.Write<float>(controller + offsetof(CameraController, shake_amplitude), 0.0f);
  // Faked to count its calls. An amplitude of zero must not draw a number, since that would shift
  // the random sequence for whoever draws next.
  FakeFunction& random = env.FakeAt(AddressOf(guest::core::routine::RandomFloat), "random");
  env.Call(AddressOf(guest::script::routine::ApplyCameraShake), controller, angles);
  EXPECT_EQ(F(angles), 10.0f);
  EXPECT_EQ(F(angles + 4), 20.0f);
  EXPECT_EQ(F(controller + offsetof(CameraController, shake_amplitude)), 0.0f);
  EXPECT_TRUE(random.calls().empty());
}

// The expected shake is built by drawing from the same generator with the same seed before the
// routine does. The direction has to be drawn first and the factor second, because each draw moves
// the generator on.
TEST_F(CameraTest, ShakeDisturbsOnceFromTheSeededGenerator) {
  env.PutTitle<float>(0x82000A10, 1.0f);
  // The reference draw: the same seed through the core's generator.
  env.Call(AddressOf(guest::core::routine::SeedRandom), u32{1234}, u32{0});
  const u32 v = env.Alloc(16);
  env.Call(AddressOf(guest::math::routine::RandomConeDirection), v, 180.0f);
  const float factor = env.Call<float>(AddressOf(guest::core::routine::RandomFloat));
  // The amplitude of 3 is scaled by the random factor and by 0.5, and the three lanes of the
  // direction share this scale.
  const float scale = 3.0f * factor * 0.5f;
  const float dx = F(v) * scale, dy = F(v + 4) * scale, dz = F(v + 8) * scale;

  // Rewinds the generator so that the routine sees the numbers used above.
  env.Call(AddressOf(guest::core::routine::SeedRandom), u32{1234}, u32{0});
  const u32 angles = env.Alloc(16);
  // One unit below the bound, so a shake upwards can carry the yaw over 180 and a turn has to be
  // taken off. A small shake downwards stays far from -180, so the lower wrap needs no expected
  // value.
  g.Write<float>(angles, 179.0f);
  g.Write<float>(angles + 4, 10.0f);
  g.Write<float>(angles + 8, -30.0f);
  g.Write<float>(controller + offsetof(CameraController, shake_amplitude), 3.0f);
  env.Call(AddressOf(guest::script::routine::ApplyCameraShake), controller, angles);
  float yaw = 179.0f + dx;
  if (yaw > 180.0f) yaw -= 360.0f;
  EXPECT_EQ(F(angles), yaw);
  EXPECT_EQ(F(angles + 4), std::fmin(std::fmax(10.0f + dy, -80.0f), 80.0f));
  EXPECT_EQ(F(angles + 8), -30.0f + dz);
  // Makes sure that the shake did something; a routine that left the angle alone would otherwise
  // pass for a tiny disturbance.
  EXPECT_NE(F(angles + 4), 10.0f);
  // The amplitude is spent by being used, and that is what makes the next call a neutral one.
  EXPECT_EQ(F(controller + offsetof(CameraController, shake_amplitude)), 0.0f);

  // Used once: a second call leaves the angles alone.
  const float held = F(angles + 4);
  env.Call(AddressOf(guest::script::routine::ApplyCameraShake), controller, angles);
  EXPECT_EQ(F(angles + 4), held);
}

// ---------------------------------------------------------------------------
// Blends.

TEST_F(CameraTest, GeneralBlendsStepWithTheFrameTimeAndPublishTheirValues) {
  // In place of a step, the fake writes the record's own offset into its current value. A
  // published value then tells which record it came from.
  env.FakeAt(AddressOf(guest::script::routine::StepFloatFollower), "step").Does([this](PPCContext& c, u8*) {
    times.push_back({c.f[1], c.f[2]});
    g.Write<float>(c.r3.u32, static_cast<float>(c.r3.u32 - controller));
  });
  env.Call(AddressOf(guest::script::routine::StepGeneralBlends), controller, s32{3});
  ASSERT_EQ(times.size(), 16u);
  for (u32 i = 0; i < 16; ++i) {
    // Three ticks give 0.75, a quarter per tick, and the rate handed along is the reciprocal. It
    // is compared as a float because 1 / 0.75 has no exact binary form.
    EXPECT_EQ(times[i].first, 0.75);
    EXPECT_EQ(static_cast<float>(times[i].second), 1.0f / 0.75f);
    // The records are 24 bytes apart and the values 4. The expected number is there just if the
    // value is copied after its record was stepped; before that the field is zero.
    EXPECT_EQ(F(controller + offsetof(CameraController, general_values) + 4 * i), static_cast<float>(offsetof(CameraController, general_blends) + 24 * i));
  }
}

// The stepping fakes leave the records unchanged, so what is written here is what the pass finds
// after its steps. The test then follows these values into the projection record.
TEST_F(CameraTest, AtmospherePassStepsInOrderAndWritesTheRecord) {
  // Both kinds go into one journal, so the order between float and vector records is checked too.
  Journal(AddressOf(guest::script::routine::StepFloatFollower), "f");
  Journal(AddressOf(guest::script::routine::StepVectorSeeker), "v");
  std::vector<u32> colours;
  env.FakeAt(AddressOf(guest::script::routine::SetThreeColours), "colours").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, controller + offsetof(CameraController, projection));
    colours = {c.r4.u32, c.r5.u32, c.r6.u32};
  });
  // The fog flag depends on the near distance: the pass sets bit 1 when -10 - 1 is above the fog's
  // near value of -20.
  g.Write<float>(controller + offsetof(CameraController, projection.near_distance), 10.0f);
  g.Write<float>(controller + offsetof(CameraController, fog_near), -20.0f);
  g.Write<float>(controller + offsetof(CameraController, fog_far), 55.0f);
  // Colour lanes: in range, above 255 (low 8 bits kept), negative, NaN.
  g.Write<float>(controller + offsetof(CameraController, fog_alpha), 1.0f);
  const float lanes[3] = {2.0f, -1.0f / 255.0f, kNaN};
  for (u32 i = 0; i < 3; ++i) g.Write<float>(controller + offsetof(CameraController, fog_colour) + 4 * i, lanes[i]);
  for (u32 i = 0; i < 3; ++i) {
    // 0.5 * 255 is 127.5 and truncates to 0x7F. The three plain colours leave their top byte zero.
    g.Write<float>(controller + offsetof(CameraController, colour_a) + 4 * i, 0.5f);
    g.Write<float>(controller + offsetof(CameraController, colour_b) + 4 * i, 1e30f);  // beyond 64 bits: the extreme, low byte 0xFF
    g.Write<float>(controller + offsetof(CameraController, colour_c) + 4 * i, -1e30f);  // the lowest: low byte 0
  }
  g.Write<float>(controller + offsetof(CameraController, blend_e78), 4.5f);
  g.Write<u32>(controller + offsetof(CameraController, word_e90), 0xABCD);
  g.Write<float>(controller + offsetof(CameraController, strength), 0.5f);
  g.Write<float>(controller + offsetof(CameraController, distance_a), 11.0f);
  g.Write<float>(controller + offsetof(CameraController, distance_b), 12.0f);
  g.Write<u32>(controller + offsetof(CameraController, switch_word), 77);
  const u32 record = controller + offsetof(CameraController, projection);
  // A bit foreign to the pass. It has to survive both setting and clearing bit 1.
  g.Write<u32>(record, 0x100);
  env.Call(AddressOf(guest::script::routine::StepCameraBlends), controller, s32{2});

  // The offsets show the layout: a float record takes 24 bytes, as from 3564 to 3588, and a vector
  // record 64, as from 3616 to 3680.
  const std::vector<std::string> order = {"f3564", "f3588", "v3616", "f3680", "f3704", "v3744",
                                          "v3808", "v3872", "f3936", "f3960", "f3984", "v4016"};
  EXPECT_EQ(steps, order);
  for (const auto& [dt, rate] : times) {
    // Two ticks at a quarter each are 0.5, and the rate is 1 / 0.5.
    EXPECT_EQ(dt, 0.5);
    EXPECT_EQ(rate, 2.0);
  }
  EXPECT_EQ(g.Read<u32>(record), 0x102u);  // -10 - 1 > -20
  EXPECT_EQ(F(record + offsetof(CameraProjection, fog_near)), -20.0f);
  EXPECT_EQ(F(record + offsetof(CameraProjection, fog_far)), 55.0f);
  EXPECT_EQ(g.Read<u32>(record + offsetof(CameraProjection, fog_colour)), 0xFFFEFF00u);  // 255, 510 & 255, -1 & 255, NaN
  EXPECT_EQ(F(controller + offsetof(CameraController, blend_e78_copy)), 4.5f);
  EXPECT_EQ(g.Read<u32>(controller + offsetof(CameraController, word_e90_copy)), 0xABCDu);
  EXPECT_EQ(colours, (std::vector<u32>{0x007F7F7Fu, 0x00FFFFFFu, 0x00000000u}));
  EXPECT_EQ(F(record + offsetof(CameraProjection, strength)), 0.5f);
  EXPECT_EQ(F(record + offsetof(CameraProjection, distance_a)), 11.0f);
  EXPECT_EQ(F(record + offsetof(CameraProjection, distance_b)), 12.0f);
  EXPECT_EQ(g.Read<u32>(record + offsetof(CameraProjection, switch_word)), 77u);

  // Bit 1 cleared from a near fog; the switch off at the neutral strength.
  g.Write<float>(controller + offsetof(CameraController, fog_near), -11.0f);
  // The controller's own switch word is still 77. The zero in the record comes from the strength
  // alone, so the two must be looked at together.
  g.Write<float>(controller + offsetof(CameraController, strength), 0.0f);
  env.Call(AddressOf(guest::script::routine::StepCameraBlends), controller, s32{2});
  EXPECT_EQ(g.Read<u32>(record), 0x100u);
  EXPECT_EQ(g.Read<u32>(record + offsetof(CameraProjection, switch_word)), 0u);
}

// The value is scaled, truncated to a signed 64-bit integer and cut to its low byte, with no clamp
// to 255. -2 gives -510, whose low byte is 2. Infinity takes the largest integer, which ends in
// 0xFF; minus infinity the smallest, which ends in 0, as NaN does.
TEST_F(CameraTest, ColourBytesKeepTheLowBitsOfTheTruncatedValue) {
  struct Case {
    float value;
    u8 byte;
  };
  for (const Case c : {Case{1.0f, 255}, Case{0.5f, 127}, Case{2.0f, 254}, Case{-1.0f / 255.0f, 255},
                       Case{-2.0f, 2}, Case{kNaN, 0}, Case{std::numeric_limits<float>::infinity(), 255},
                       Case{-std::numeric_limits<float>::infinity(), 0}}) {
    EXPECT_EQ(ColourByte(c.value, 255.0f), c.byte) << c.value;
  }
  // The product rounds to single before the truncation: 100 x 0.01f is
  // 0.99999997..., which rounds to 1.
  EXPECT_EQ(ColourByte(0.01f, 100.0f), 1);
}

// ---------------------------------------------------------------------------
// Projection.

TEST_F(CameraTest, ProjectionCallsTheBuilderOfItsMode) {
  // The journal shows which size record was stepped: the field of view in perspective, the ortho
  // size otherwise, and never both in one call.
  Journal(AddressOf(guest::script::routine::StepFloatFollower), "f");
  FakeFunction& perspective = env.FakeAt(AddressOf(guest::render::routine::BuildCameraProjection), "perspective");
  FakeFunction& ortho = env.FakeAt(AddressOf(guest::render::routine::SetOrthoVolume), "ortho");
  g.Write<float>(controller + offsetof(CameraController, field_of_view), 60.0f);
  g.Write<float>(controller + offsetof(CameraController, ortho_size), 8.0f);
  g.Write<float>(controller + offsetof(CameraController, projection.aspect), 1.5f);
  g.Write<float>(controller + offsetof(CameraController, projection.near_distance), 0.25f);
  env.Call(AddressOf(guest::script::routine::UpdateCameraProjection), controller, s32{1});
  ASSERT_EQ(perspective.calls().size(), 1u);
  EXPECT_EQ(perspective.calls()[0].r[0], controller + offsetof(CameraController, projection));
  EXPECT_EQ(perspective.calls()[0].f[0], 60.0);
  EXPECT_EQ(perspective.calls()[0].f[1], 1.5);
  // The record stores the near distance as a positive number and the builder is given its
  // negative.
  EXPECT_EQ(perspective.calls()[0].f[2], -0.25);
  EXPECT_EQ(steps, std::vector<std::string>{"f" + std::to_string(offsetof(CameraController, field_of_view))});

  steps.clear();
  g.Write<u8>(controller + offsetof(CameraController, orthographic), 1);
  env.Call(AddressOf(guest::script::routine::UpdateCameraProjection), controller, s32{1});
  ASSERT_EQ(ortho.calls().size(), 1u);
  EXPECT_EQ(ortho.calls()[0].r[0], controller + offsetof(CameraController, projection));
  EXPECT_EQ(ortho.calls()[0].f[0], 8.0);
  // Still one from the first call, so the orthographic mode did not run the perspective builder as
  // well.
  EXPECT_EQ(perspective.calls().size(), 1u);
  EXPECT_EQ(steps, std::vector<std::string>{"f" + std::to_string(offsetof(CameraController, ortho_size))});
}

// ---------------------------------------------------------------------------
// Atmosphere settings.

class AtmosphereTest : public CameraTest {
 protected:
  // Prepares a settings object whose bytes tell where they were read from, and records the colour
  // blends that are started from it.
  void SetUp() override {
    CameraTest::SetUp();
    env.FakeAt(AddressOf(guest::script::routine::UpdateSpeedTracker), "start").Does([this](PPCContext& c, u8*) {
      // The three lanes are read during the call, through the pointer the routine passes, and kept
      // by value for the comparison later.
      starts.push_back({c.r3.u32 - controller, F(c.r4.u32), F(c.r4.u32 + 4), F(c.r4.u32 + 8), c.r5.s32});
    });
    switches = &env.FakeAt(AddressOf(guest::script::routine::BeginRateTransition), "switch");
    settings = Object();
    // Every byte holds its own offset, so a colour taken from the wrong place shows as a wrong
    // number. The fields written below lie partly in this range and have to be set after the fill.
    for (u32 b = 0x5D; b <= 0x8B; ++b) g.Write<u8>(settings + b, static_cast<u8>(b));
    g.Write<u32>(settings + 0x58, 0x5858);
    g.Write<u32>(settings + 0x68, 1);
    g.Write<float>(settings + 0x6C, 6.0f);
    g.Write<float>(settings + 0x70, 7.0f);
    g.Write<float>(settings + 0x74, 3.0f);
    // Zero here means that the settings' own fog distances are not used. The near and far fog then
    // both fall back to the negative near distance.
    g.Write<u8>(settings + 0x7C, 0);
    g.Write<float>(settings + 0x80, 40.0f);
    g.Write<float>(settings + 0x84, 50.0f);
    g.Write<u32>(settings + 0x8C, 0x8C8C);
    g.Write<float>(controller + offsetof(CameraController, projection.near_distance), 2.0f);
  }
  struct Start {
    u32 record;
    float x, y, z;
    s32 ticks;  // 0: at once
    // Lets whole vectors of starts be compared, order included.
    bool operator==(const Start&) const = default;
  };
  std::vector<Start> starts;
  FakeFunction* switches = nullptr;
  u32 settings = 0;
};

// The handle is made first and the object's word at 68 changed afterwards, so the handle still
// names a used slot but no longer matches the object in it.
TEST_F(AtmosphereTest, MissingOrStaleHandlesChangeNothing) {
  const u32 handle = Live(settings, 5);
  g.Write<u32>(settings + 68, handle + (1u << 17));  // the slot now holds a newer object
  for (const u32 h : {0u, handle}) {
    env.Call(AddressOf(guest::script::routine::ApplyAtmosphereSettings), controller, h);
  }
  EXPECT_TRUE(starts.empty());
  EXPECT_TRUE(switches->calls().empty());
  // Goes through the controller word by word. 0x40000000 is the 2.0 that the setup stored as near
  // distance; every other word must still be zero.
  for (u32 at = 0; at < sizeof(CameraController); at += 4) ASSERT_EQ(g.Read<u32>(controller + at), at == offsetof(CameraController, projection.near_distance) ? 0x40000000u : 0u) << at;
}

// One call has to reach all blends: five colours through the faked start, six floats checked
// directly in their records, and the switch word with its transition.
TEST_F(AtmosphereTest, LiveSettingsStartEveryBlend) {
  env.Call(AddressOf(guest::script::routine::ApplyAtmosphereSettings), controller, Live(settings, 6));
  EXPECT_EQ(g.Read<u32>(controller + offsetof(CameraController, settings_word)), 0x5858u);
  const auto half = [](u32 b) { return static_cast<float>(b) * 0.5f; };
  // The lanes are the bytes scaled by 0.5, so 0x5D gives 46.5. The byte in front of the fog
  // colour, 0x88, does not appear here; it feeds the fog alpha as a float blend.
  const std::vector<Start> want = {
      {offsetof(CameraController, colour_a), half(0x5D), half(0x5E), half(0x5F), 0}, {offsetof(CameraController, colour_b), half(0x61), half(0x62), half(0x63), 0},
      {offsetof(CameraController, colour_c), half(0x65), half(0x66), half(0x67), 0}, {offsetof(CameraController, colour_d), half(0x79), half(0x7A), half(0x7B), 0},
      {offsetof(CameraController, fog_colour), half(0x89), half(0x8A), half(0x8B), 0}};
  EXPECT_EQ(starts, want);
  // Float blends start at their targets (a zero tick count).
  struct Target {
    u32 record;
    float value;
  };
  // Both fog distances expect -2 because the byte at 0x7C is 0 and the near distance is 2.
  for (const Target tgt : {Target{offsetof(CameraController, distance_a), 6.0f}, Target{offsetof(CameraController, distance_b), 7.0f}, Target{offsetof(CameraController, strength), 3.0f},
                           Target{offsetof(CameraController, fog_near), -2.0f}, Target{offsetof(CameraController, fog_far), -2.0f}, Target{offsetof(CameraController, fog_alpha), half(0x88)}}) {
    // The current value and the target next to it are equal, so there is nothing left to step.
    EXPECT_EQ(F(controller + tgt.record), tgt.value) << tgt.record;
    EXPECT_EQ(F(controller + tgt.record + 4), tgt.value) << tgt.record;
  }
  EXPECT_EQ(g.Read<u32>(controller + offsetof(CameraController, switch_word)), 1u);
  ASSERT_EQ(switches->calls().size(), 1u);
  EXPECT_EQ(switches->calls()[0].r[0], controller);
  EXPECT_EQ(switches->calls()[0].r[1], 0x8C8Cu);
  EXPECT_EQ(static_cast<s32>(switches->calls()[0].r[2]), 0) << "the switch at once";

  // The settings' own fog distances, and the strength scaled by the neutral
  // constant when the switch word is 0.
  g.Write<u8>(settings + 0x7C, 1);
  // With the switch word at 0 the strength of 3 is multiplied by the neutral constant, and the
  // target becomes 0.
  g.Write<u32>(settings + 0x68, 0);
  env.Call(AddressOf(guest::script::routine::ApplyAtmosphereSettings), controller, Live(settings, 6));
  EXPECT_EQ(F(controller + offsetof(CameraController, fog_near) + 4), 40.0f);
  EXPECT_EQ(F(controller + offsetof(CameraController, fog_far) + 4), 50.0f);
  EXPECT_EQ(F(controller + offsetof(CameraController, strength) + 4), 0.0f);
  EXPECT_EQ(g.Read<u32>(controller + offsetof(CameraController, switch_word)), 0u);
}

// ---------------------------------------------------------------------------
// Automatic camera and the stack.

TEST_F(CameraTest, AutoCameraGate) {
  float first = 0, second = 0;
  env.FakeAt(AddressOf(guest::script::routine::SumPadInputValue), "pads").Does([&](PPCContext& c, u8*) {
    // Just two queries are answered from the case: 12 with 1, and 13 with 0. Any other pair of
    // arguments yields 99, which would count as input and turn the answer to 0.
    c.f[1] = c.r3.u32 == 1 && c.r4.u32 == 12 ? first : c.r3.u32 == 0 && c.r4.u32 == 13 ? second : 99.0;
  });
  struct Case {
    u8 enabled, gate;
    float first, second;
    u32 answer;
  };
  // Not enabled means 0. With the gate off the enabled byte itself is returned, 3 and not 1, and
  // the pads are ignored. With the gate on the answer is 1 while neither pad value is above zero,
  // so -1 does not block it and 0.5 does.
  for (const Case c : {Case{0, 1, 0, 0, 0}, Case{3, 0, 5, 5, 3}, Case{3, 1, 0, 0, 1}, Case{3, 1, 0.5f, 0, 0},
                       Case{3, 1, 0, 0.5f, 0}, Case{1, 1, -1, -1, 1}}) {
    g.Write<u8>(controller + offsetof(CameraController, auto_enabled), c.enabled);
    env.PutTitle<u8>(guest::script::title::kAutoCameraGate, c.gate);
    first = c.first;
    second = c.second;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsAutoCameraAllowed), controller), c.answer)
        << int{c.enabled} << " " << int{c.gate} << " " << c.first << " " << c.second;
  }
}

// With more than one entry the top one is copied over the first and the count becomes 1; with a
// count of 0 or 1 the first entry and the count stay. Then the handler of the first entry's type
// runs, if the table has one.
TEST_F(CameraTest, CollapsedStackKeepsItsTopAndRunsItsTypeHandler) {
  FakeFunction& handler = env.AddFake("handler");
  env.PutTitle<u32>(guest::script::title::kCameraTypeHandlers + 4 * 2, handler.address());
  // Type 3 has no handler, so the cases that end with it must come through without a call.
  env.PutTitle<u32>(guest::script::title::kCameraTypeHandlers + 4 * 3, 0);
  struct Case {
    s32 count;
    u32 top_type;
    u32 want_type;
    s32 want_count;
    size_t handled;
  };
  size_t handled = 0;
  for (const Case c : {Case{0, 2, 3, 0, 0}, Case{1, 2, 3, 1, 0}, Case{3, 2, 2, 1, 1}, Case{0, 3, 2, 0, 1}}) {
    const u32 stack = env.Alloc(offsetof(CameraStack, entries) + 4 * kStackEntrySize);
    g.Write<s32>(stack + offsetof(CameraStack, count), c.count);
    // The first entry gets type 3 for the stack of three, so finding 2 there afterwards proves the
    // copy. For counts of 0 and 1 it gets the type that has to remain.
    g.Write<u32>(stack + offsetof(CameraStack, entries), c.want_type == 2 && c.count <= 1 ? 2u : 3u);
    for (u32 k = 1; k < 3; ++k) g.Write<u32>(stack + offsetof(CameraStack, entries) + kStackEntrySize * k, c.top_type);
    env.Call(AddressOf(guest::script::routine::CollapseCameraStack), stack);
    EXPECT_EQ(g.Read<u32>(stack + offsetof(CameraStack, entries)), c.want_type) << c.count;
    EXPECT_EQ(g.Read<s32>(stack + offsetof(CameraStack, count)), c.want_count) << c.count;
    // The fake keeps its calls from earlier cases, so the expected number is a running total.
    handled += c.handled;
    ASSERT_EQ(handler.calls().size(), handled) << c.count;
    if (c.handled) {
      EXPECT_EQ(handler.calls().back().r[0], stack);
    }
  }
}

// The copy goes field by field, so the destination's own bytes have to remain wherever the entry
// has no field. A plain block copy would fail the second list.
TEST_F(CameraTest, EntryCopyTakesTheFieldsOnly) {
  const u32 to = env.Alloc(640), from = env.Alloc(640);
  for (u32 i = 0; i < 640; ++i) {
    // The set high bit keeps every source byte different from the 0x11 of the destination, so a
    // byte that was copied can never look like one that was not.
    g.Write<u8>(from + i, static_cast<u8>(0x80 | (i * 13)));
    g.Write<u8>(to + i, 0x11);
  }
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FloatRecordWithSubAssign), to, from), to);
  // Words, bytes, vector lanes and sub-record fields are copied.
  for (const u32 at : {0u, 3u, 4u, 5u, 16u, 27u, 64u, 80u, 87u, 96u, 144u, 155u, 160u, 167u, 168u, 170u, 172u, 220u,
                       520u, 528u, 568u, 571u}) {
    EXPECT_EQ(g.Read<u8>(to + at), g.Read<u8>(from + at)) << at;
  }
  // Padding, fourth lanes, the sub-record's spare byte and what follows the entry are not.
  for (const u32 at : {6u, 7u, 8u, 15u, 28u, 31u, 88u, 95u, 156u, 171u, 576u, 600u}) {
    EXPECT_EQ(g.Read<u8>(to + at), 0x11) << at;
  }
}

}  // namespace
}  // namespace corvale::guest::script
