/*
 * The render-state presets are called one at a time, and the graphics calls they log are compared
 * with an exact, ordered list. Take hands over the log and empties it, so a comparison covers just
 * the calls made since the last one. The two matrix builders are checked by reading the 16 floats
 * they leave in guest memory. The presets read their constants from title words, and several tests
 * put unusual values there to show which word an element comes from.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/device_state.h"
#include "guest/platform/frame_end.h"
#include "guest/platform/clear.h"
#include "guest/platform/presets.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;
using Calls = std::vector<gfx::GraphicsCall>;

// The addresses are fixed, and the device record has to be initialised and its address stored in
// the title's device word before a preset runs, because the logged calls take the device from that
// word.
class PresetsTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    gfx::ClearCallLog();
    gfx::InitializeDeviceRecord(g, kDevice);
    g.Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kDepthBias1, -0.5f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    // These two scales serve SetDepthOffsetFromSettings while no settings record exists; 3 and 5
    // differ so that a swap would show.
    env.PutTitle<float>(guest::core::title::kDepthOffsetScale1, 3.0f);
    env.PutTitle<float>(guest::core::title::kDepthOffsetScale2, 5.0f);
  }
  Calls Take() {
    Calls calls = gfx::CallLog();
    gfx::ClearCallLog();
    return calls;
  }

  static constexpr u32 kDevice = 0x40100000;
  static constexpr u32 kContext = 0x40200000;
};

TEST_F(PresetsTest, CullAndBlendModes) {
  // The flip byte exchanges the values 2 and 6: mode 0 sends 2 without it and 6 with it, and mode
  // 1 the reverse. Mode 2 sends 0 either way, and mode 3 makes no call.
  struct Cull {
    u32 mode;
    u8 flip;
    int value;  // -1: no call
  };
  for (const Cull& c : {Cull{0, 0, 2}, Cull{0, 1, 6}, Cull{1, 0, 6}, Cull{1, 1, 2}, Cull{2, 0, 0}, Cull{2, 1, 0},
                        Cull{3, 0, -1}, Cull{3, 1, -1}}) {
    g.Write<u8>(kContext + offsetof(render::RenderContext, stencil_select), c.flip);
    g.Call(guest::platform::routine::SetCullMode, kContext, c.mode);
    const Calls expected = c.value < 0 ? Calls{} : Calls{{"GfxSetCullMode", {kDevice, static_cast<u32>(c.value)}}};
    EXPECT_EQ(Take(), expected) << c.mode << " " << int{c.flip};
  }
  // Each row holds the source, destination and operation values for one mode, in the order in
  // which the three calls are made.
  const u32 blends[6][3] = {{1, 0, 0}, {6, 7, 0}, {6, 1, 0}, {6, 1, 4}, {1, 1, 0}, {1, 1, 4}};
  // Mode 6 lies one past the table and makes no call; the condition below keeps blends[6] from
  // being read.
  for (u32 mode = 0; mode < 7; ++mode) {
    g.Call(guest::platform::routine::SetBlendMode, kContext, mode);
    const Calls expected = mode == 6 ? Calls{}
                                     : Calls{{"GfxSetBlendSource", {kDevice, blends[mode][0]}},
                                             {"GfxSetBlendDestination", {kDevice, blends[mode][1]}},
                                             {"GfxSetBlendOperation", {kDevice, blends[mode][2]}}};
    EXPECT_EQ(Take(), expected) << mode;
  }
}

TEST_F(PresetsTest, ColourWriteGoesToAllFourTargets) {
  struct Case {
    u8 rgb, alpha;
    u32 value;
  };
  // A nonzero rgb adds 7 and a nonzero alpha adds 8. The last case, 2 and 9, gives 15 because the
  // bytes are tested for zero and not used as bits.
  for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 8}, Case{1, 0, 7}, Case{1, 1, 15}, Case{2, 9, 15}}) {
    SetColorWrite(g, kContext, c.rgb, c.alpha);
    EXPECT_EQ(Take(), (Calls{{"GfxSetColorWriteEnable", {kDevice, c.value}},
                             {"GfxSetColorWriteEnable1", {kDevice, c.value}},
                             {"GfxSetColorWriteEnable2", {kDevice, c.value}},
                             {"GfxSetColorWriteEnable3", {kDevice, c.value}}}))
        << int{c.rgb} << int{c.alpha};
  }
}

TEST_F(PresetsTest, DepthOffsetForms) {
  const auto bias = [&](float first, float second) {
    return Calls{{"GfxSetDepthBiasA", {kDevice, std::bit_cast<u32>(first)}},
                 {"GfxSetDepthBiasB", {kDevice, std::bit_cast<u32>(second)}}};
  };
  const Calls off{{"GfxSetDepthBiasA", {kDevice, 0}}, {"GfxSetDepthBiasB", {kDevice, 0}}};

  // With the enable byte at 0 the offsets are ignored and both values are sent as 0, so an earlier
  // offset does not stay in force.
  SetDepthOffset(g, kContext, 0, 2.5f, -1.25f);
  EXPECT_EQ(Take(), off);
  SetDepthOffset(g, kContext, 1, 2.5f, -1.25f);
  EXPECT_EQ(Take(), bias(2.5f, -1.25f));

  // Single-precision steps against a double reference rounded after each one.
  const float near = 0.1f, far = 3.0f, a = 0.7f, b = 1.3f;
  // The range is r = 3.0 - 0.1 = 2.9. The first value is a * (1 - r / far), about 0.7 * 0.0333 =
  // 0.0233, and the second is b * r, about 1.3 * 2.9 = 3.77. Each step is rounded to single, since
  // the comparison is on bits and a single rounding at the end could differ in the last place.
  const float r = static_cast<float>(double{far} - double{near});
  const float first = static_cast<float>(double{static_cast<float>(1.0 - double{static_cast<float>(double{r} / far)})} * a);
  SetDepthOffsetScaled(g, kContext, 0, a, b, near, far);
  EXPECT_EQ(Take(), off);
  SetDepthOffsetScaled(g, kContext, 1, a, b, near, far);
  EXPECT_EQ(Take(), bias(first, static_cast<float>(double{r} * b)));

  const float k = static_cast<float>(1.0 - double{static_cast<float>(double{r} / far)});
  SetDepthOffsetFromSettings(g, kContext, 1, near, far);
  // The factors are now the title's 3 and 5, which gives about 0.0333 * 3 = 0.1 and 5 * 2.9 =
  // 14.5.
  EXPECT_EQ(Take(), bias(k * 3.0f, 5.0f * r)) << "title defaults without a settings record";
  constexpr u32 kSettings = 0x40300000;
  // Once this word is nonzero, the floats at offsets 52 and 56 of the record replace the title's
  // two scales, and the second value becomes 8 * 2.9 = 23.2.
  g.Write<u32>(guest::core::title::kCameraSettings, kSettings);
  g.Write<float>(kSettings + 52, 0.25f);
  g.Write<float>(kSettings + 56, 8.0f);
  SetDepthOffsetFromSettings(g, kContext, 1, near, far);
  EXPECT_EQ(Take(), bias(k * 0.25f, 8.0f * r));
  SetDepthOffsetFromSettings(g, kContext, 0, near, far);
  EXPECT_EQ(Take(), off);

  // With far at 0 the range is -0.1 and -0.1 / 0 is minus infinity, so 1 minus that, times 0.7, is
  // plus infinity.
  SetDepthOffsetScaled(g, kContext, 1, a, b, near, 0.0f);
  const Calls divided = Take();
  EXPECT_EQ(divided[0].args[1], std::bit_cast<u32>(std::numeric_limits<float>::infinity()))
      << "a division by zero follows IEEE";
}

TEST_F(PresetsTest, SceneAndOverlayStates) {
  SetSceneStates(g);
  EXPECT_EQ(Take(), (Calls{{"GfxSetStencilEnable", {kDevice, 1}},
                           {"Gfx@8226EB88", {kDevice, 0}},
                           {"GfxSetStencilFunction", {kDevice, 3}},
                           {"GfxSetStencilReference", {kDevice, 1}},
                           {"GfxSetStencilFail", {kDevice, 0}},
                           {"GfxSetStencilDepthFail", {kDevice, 0}},
                           {"GfxSetStencilPass", {kDevice, 0}},
                           {"Gfx@8226DD60", {kDevice, 0}},
                           {"Gfx@8226FB38", {kDevice, 1}},
                           {"Gfx@8226FB68", {kDevice, 0}},
                           {"Gfx@822745A0", {kDevice, 0, 16, 112}}}));
  // The overlay states turn off the stencil and the state at 8226FB38 that the scene states turned
  // on. The stencil function, reference and operations are not sent again and keep the scene's
  // values.
  SetOverlayStates(g);
  EXPECT_EQ(Take(), (Calls{{"Gfx@8226FB38", {kDevice, 0}},
                           {"GfxSetStencilEnable", {kDevice, 0}},
                           {"Gfx@822745A0", {kDevice, 0, 64, 64}},
                           {"Gfx@8226DD60", {kDevice, 0}}}));
}

TEST_F(PresetsTest, ViewportMatrixUsesFusedRowThreeTerms) {
  constexpr u32 kRect = 0x40300000, kOut = 0x40300100;
  // Ka chosen so that width x Ka + x rounds differently fused and unfused.
  const float ka = 1.0f + 0x1p-23f;
  env.PutTitle<float>(guest::core::title::kFloatHalf, ka);
  const s32 rect[] = {-((1 << 23) + 2), -3, (1 << 23) + 1, 640};
  for (u32 i = 0; i < 4; ++i) g.Write<s32>(kRect + 4 * i, rect[i]);
  // The output is filled with a marker first, so an element the routine failed to write could not
  // pass for a zero.
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(kOut + i, 0xDEADBEEF);
  g.Call(guest::platform::routine::BuildViewportMatrix, kRect, kOut);

  float m[16];
  for (u32 i = 0; i < 16; ++i) m[i] = std::bit_cast<float>(g.Read<u32>(kOut + 4 * i));
  const float x = static_cast<float>(rect[0]), y = -3.0f, w = static_cast<float>(rect[2]), h = 640.0f;
  const float fused_x = static_cast<float>(qel::FusedMultiplyAdd(double{w}, double{ka}, double{x}));
  ASSERT_NE(fused_x, w * ka + x) << "the case must tell the two roundings apart";
  const float expected[16] = {w * ka, 0, 0, 0, 0, h * -0.5f, 0, 0, 0, 0, -1.0f, 0,
                              fused_x, static_cast<float>(qel::FusedMultiplyAdd(double{h}, double{ka}, double{y})), 1.0f, 1.0f};
  // Comparing bits instead of floats also tells 0 from -0, which compare equal as floats.
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(std::bit_cast<u32>(m[i]), std::bit_cast<u32>(expected[i])) << i;
}

TEST_F(PresetsTest, ProjectionMatrixTakesTheKernelsExtents) {
  constexpr u32 kSource = 0x40300000, kOut = 0x40300100;
  // The title's zero and two words are given 0.25 and 1.75, so the elements built from them can be
  // told from literal constants.
  const float k0 = 0.25f, ke = 1.75f;
  env.PutTitle<float>(guest::core::title::kFloatZero, k0);
  env.PutTitle<float>(guest::core::title::kFloatTwo, ke);
  const float p[6] = {0.1f, 977.0f, -0.7f, 1.1f, 0.9f, -0.45f};  // near, far, left, right, top, bottom
  auto writes = [&p](PPCContext& c, u8* base) {
    // The six results are returned through guest pointers in r4 to r9, in the order near, far,
    // left, right, top, bottom.
    const u64 outs[6] = {c.r4.u64, c.r5.u64, c.r6.u64, c.r7.u64, c.r8.u64, c.r9.u64};
    for (u32 i = 0; i < 6; ++i) Guest(c, base).Write<float>(static_cast<u32>(outs[i]), p[i]);
  };
  auto& perspective = env.FakeAt(AddressOf(guest::math::routine::FrustumExtentsPerspective)).Does(writes);
  auto& orthographic = env.FakeAt(AddressOf(guest::math::routine::FrustumExtentsOrtho)).Does(writes);
  const auto b = [](double v) { return std::bit_cast<u32>(static_cast<float>(v)); };
  const u32 n = b(double{p[0]} * ke);  // N of a perspective projection, rounded once
  // A flag of 0x100 has a low byte of 0 and must take the perspective path, as 0 does.
  for (const u32 ortho : {0u, 1u, 0x100u}) {
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(kOut + i, 0xDEADBEEF);
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::platform::routine::BuildProjectionMatrix), kSource, ortho, kOut), kOut);
    const bool box = (ortho & 0xFF) != 0;
    // A perspective projection scales by near times the two word, 0.1 * 1.75 = 0.175; an
    // orthographic one uses 1.75 itself. Over a width of 1.1 + 0.7 = 1.8 that gives about 0.097
    // and 0.97 for element 0.
    const double scale = box ? double{ke} : double{std::bit_cast<float>(n)};
    std::vector<u32> want(16, 0);
    want[0] = b(scale / static_cast<float>(double{p[3]} - p[2]));
    want[5] = b(scale / static_cast<float>(double{p[4]} - p[5]));
    // Elements 10 and 14 are the same in both forms, and the far distance of 977 enters no
    // expected element.
    want[10] = b(-1.0);
    want[14] = b(k0);
    if (box) {
      want[15] = b(1.0);
    } else {
      want[11] = b(-1.0);
    }
    std::vector<u32> m(16);
    for (u32 i = 0; i < 16; ++i) m[i] = g.Read<u32>(kOut + 4 * i);
    EXPECT_EQ(m, want) << ortho;
  }
  ASSERT_EQ(perspective.calls().size(), 2u) << "only the low byte of the flag counts";
  ASSERT_EQ(orthographic.calls().size(), 1u);
  EXPECT_EQ(perspective.calls()[0].r[0], kSource);
  // The two roundings of m00 differ here: (p1 Ke) / (r - l), not p1 (Ke / (r - l)).
  EXPECT_NE(b(double{p[0]} * static_cast<float>(double{ke} / static_cast<float>(double{p[3]} - p[2]))),
            b(double{std::bit_cast<float>(n)} / static_cast<float>(double{p[3]} - p[2])));
}

// The presets bound at their guest addresses read their arguments by the
// position rule: the same calls as by name.
TEST_F(PresetsTest, PresetsAreReachedAtTheirAddresses) {
  g.Call(guest::platform::routine::SetColorWrite, kContext, u8{1}, u8{0});
  g.Call(guest::platform::routine::SetDepthOffset, kContext, u8{1}, 2.5f, -1.25f);
  g.Call(guest::platform::routine::SetDepthOffsetScaled, kContext, u8{1}, 0.7f, 1.3f, 0.1f, 3.0f);
  g.Call(guest::platform::routine::SetDepthOffsetFromSettings, kContext, u8{1}, 0.1f, 3.0f);
  const Calls at_addresses = Take();
  SetColorWrite(g, kContext, 1, 0);
  SetDepthOffset(g, kContext, 1, 2.5f, -1.25f);
  SetDepthOffsetScaled(g, kContext, 1, 0.7f, 1.3f, 0.1f, 3.0f);
  SetDepthOffsetFromSettings(g, kContext, 1, 0.1f, 3.0f);
  EXPECT_EQ(at_addresses, Take());
  // One colour write makes four calls and each of the three depth offsets makes two, 4 + 3 * 2 =
  // 10; the count also rules out two equal but empty logs.
  EXPECT_EQ(at_addresses.size(), 10u);
}

}  // namespace
}  // namespace corvale::guest::platform
