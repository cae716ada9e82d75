// The drawing of a camera stack's view through its Class237, and the rate
// target a float command sets on a camera block: the projection mode is
// cleared, the field-of-view record aims at the value, and a step pointing
// away from the target is cancelled.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/camera_stack_views.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/camera.h"

namespace corvale::guest::script {
namespace {

// Each test lays out guest memory, calls a guest routine through its address or a flow function
// directly, and then compares the calls that fakes recorded with the memory left behind. The first
// fixture fakes one callee, the projection mode, and looks at a single record inside a slot. The
// second fakes the platform, render and math callees, which append rows to the shared calls
// vector, so the order of the rows is the order of the calls. Buffers that belong to the routine
// under test are known just by the address a fake received, so the tests take them from one row
// and look for them in later rows.
constexpr u32 kRecord = offsetof(CameraController, field_of_view);

class CameraStackViewsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    block = env.Alloc(sizeof(CameraStackSlot));
    // The case table expects 0x80000000 for a cancelled step. A routine that stored a literal 0.0f
    // would leave 0x00000000 and fail, although the two compare equal as floats.
    env.PutTitle<float>(guest::core::title::kFloatZero, -0.0f);  // a negative zero, so the bits show
    env.PutTitle<float>(guest::core::title::kTickScale, 1.0f);
    // The second argument is cut to its low byte, so whatever the upper bits of the register hold
    // does not matter to the comparison.
    env.FakeAt(AddressOf(guest::script::routine::SetProjectionMode), "mode").Does([this](PPCContext& c, u8*) {
      modes.push_back({c.r3.u32, c.r4.u32 & 0xFF});
    });
  }
  u32 block = 0;
  // One row per call: the block handed over and the mode byte.
  std::vector<std::vector<u32>> modes;
};

// The routine compares two signs, that of value - current and that of the step already stored.
// From 1 to 5 the distance is 4, so a step of 0.5 stays and -0.5 is replaced by the title's zero;
// from 5 to 1 it is the other way round.
TEST_F(CameraStackViewsTest, SetRateTargetACancelsAStepThatPointsAwayFromTheTarget) {
  const float nan = std::nanf("");
  struct Case {
    float current, value, step;
    s32 ticks;
    // Kept as bits because a float comparison fails for a NaN that was rightly kept, and cannot
    // tell the title's negative zero from a positive one.
    u32 want_step;  // bits
  };
  const Case cases[] = {
      {1.0f, 5.0f, 0.5f, 0, 0x80000000},                            // zero ticks: the update sets the step, d = 0
      {1.0f, 5.0f, 0.5f, 4, std::bit_cast<u32>(0.5f)},              // towards the target: kept
      {1.0f, 5.0f, -0.5f, 4, 0x80000000},                           // away: cancelled
      {5.0f, 1.0f, 0.5f, 4, 0x80000000},                            // away: cancelled
      {5.0f, 1.0f, -0.5f, 4, std::bit_cast<u32>(-0.5f)},            // towards: kept
      {1.0f, 1.0f, -0.5f, 4, 0x80000000},                           // d = 0 counts as not negative
      {1.0f, 5.0f, nan, 4, 0x80000000},                             // a NaN step counts as negative
      {5.0f, 1.0f, nan, 4, std::bit_cast<u32>(nan)},                // ... so it matches a negative distance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.current << " -> " << c.value << " step " << c.step << " ticks " << c.ticks);
    // The fake appends, so without this the second case would see two rows.
    modes.clear();
    // Offsets in the record as this test uses them: current value at 0, target at 4, step at 8,
    // rate at 20.
    g.Write<float>(block + kRecord, c.current);
    g.Write<float>(block + kRecord + 8, c.step);
    // A marker no case computes. It shows that zero ticks leave the rate alone, where a division
    // by the tick count would have no meaning.
    g.Write<float>(block + kRecord + 20, 99.0f);
    // Through its address, as the camera control command reaches it.
    env.Call(AddressOf(guest::script::routine::StartTimedValueA), block, c.value, c.ticks);
    // Exactly one call with mode 0 is expected in every case, also when the value is set at once.
    EXPECT_EQ(modes, (std::vector<std::vector<u32>>{{block, 0}}));
    EXPECT_EQ(g.Read<float>(block + kRecord + 4), c.value);
    // With zero ticks the current value jumps to the target; otherwise it waits for later steps
    // and just the target changes.
    EXPECT_EQ(g.Read<float>(block + kRecord), c.ticks == 0 ? c.value : c.current);
    EXPECT_EQ(g.Read<u32>(block + kRecord + 8), c.want_step);
    // From 1 to 5 in 4 ticks the rate is |5 - 1| / 4 = 1. It carries no sign, so 5 to 1 gives 1 as
    // well, and an unchanged value gives 0.
    EXPECT_EQ(g.Read<float>(block + kRecord + 20), c.ticks == 0 ? 99.0f : std::fabs(c.value - c.current) / c.ticks);
  }
}

// Holds five slots and a fake for each callee the draws go through. The first column of a calls
// row names the callee: 1 apply, 2 reset, 3 constants, 4 multiply, 5 attached. The pointer to the
// slots is not stored in the title data here; a test that needs it writes it itself, which lets
// one test also clear it.
class CameraStackViewTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    stacks = env.Alloc(5 * sizeof(CameraStackSlot));
    env.PutTitle<float>(guest::core::title::kFloatZero, -0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.FakeAt(AddressOf(guest::platform::routine::ApplyA), "apply").Does([this](PPCContext& c, u8*) {
      calls.push_back({1, c.r3.u32, c.r4.u32, c.r5.u32 & 0xFF});
    });
    env.FakeAt(AddressOf(guest::render::routine::CameraViewReset), "reset").Does([this](PPCContext& c, u8*) {
      // The reset leaves known flags in the view's first word, so a bit that is added afterwards
      // can be told from the flags that were there.
      g.Write<u32>(c.r3.u32, 0x00000005);
      calls.push_back({2, c.r3.u32});
    });
    env.FakeAt(AddressOf(guest::render::routine::GetVmxConstants), "constants").Does([this](PPCContext& c, u8*) {
      calls.push_back({3, c.r3.u32});
    });
    // The row holds the destination and then both factors. The product itself is not computed; the
    // destination's address is enough to follow it into the draws.
    env.FakeAt(AddressOf(guest::math::routine::Mat44MultiplyAffine), "multiply").Does([this](PPCContext& c, u8*) {
      calls.push_back({4, c.r3.u32, c.r4.u32, c.r5.u32});
    });
    env.FakeAt(AddressOf(guest::effects::routine::SetViewProjectionFromExtents), "attached").Does([this](PPCContext& c, u8*) {
      calls.push_back({5, c.r3.u32, c.r4.u32});
    });
    // Each host element of the manager's ring draws its tree.
    env.FakeAt(AddressOf(guest::script::routine::HostElementDrawTree), "host").Does([this](PPCContext& c, u8*) {
      // The register holds a double. Narrowing it to float and taking the bits lets the value sit
      // in the same vector as the addresses.
      draws.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, std::bit_cast<u32>(static_cast<float>(c.f[1]))});
    });
  }
  // Does no range check; indices past the fourth are passed to the routine itself, not to this
  // helper.
  u32 Unit(u32 i) const { return stacks + sizeof(CameraStackSlot) * i; }
  u32 stacks = 0;
  std::vector<std::vector<u32>> calls;
  std::vector<std::vector<u32>> draws;  // host, device, view, transform, value bits
};

// Follows one frame of an active slot through five callees in a fixed order: apply, reset,
// attached, constants, multiply. The elements of the ring are then drawn with what those calls
// prepared.
TEST_F(CameraStackViewTest, AnActiveUnitAppliesItsDeviceStateAndDrawsItsClass237InTheResetView) {
  const u32 device = env.Alloc(64);
  g.Write<u32>(guest::core::title::kCameraStacks, stacks);
  const u32 unit = Unit(3), object = unit + 6208;
  g.Write<u8>(unit + offsetof(CameraStackSlot, in_use), 1);
  // Any value other than zero would do: the draw has to overwrite it with the title's zero.
  g.Write<float>(object + 320, 7.0f);
  // A ring of two elements that closes, as the drawing walks it.
  const u32 a = env.Alloc(512), b = env.Alloc(512);
  // The object's word at 336 is the head of the ring and an element's word at 508 is its next. The
  // walk ends when next is the head again, here after b.
  g.Write<u32>(object + 336, a);
  g.Write<u32>(a + 508, b);
  g.Write<u32>(b + 508, a);
  env.Call(AddressOf(guest::script::elements::routine::DrawCameraStackView), device, u32{3});
  // The rows are indexed below, so the test has to stop here if there are fewer.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], (std::vector<u32>{1, device, unit + 4568, 0}));
  // The view is a buffer of the routine, so its address is learnt from the reset call and then
  // expected in the attached call and in the draws.
  const u32 view = calls[1][1];
  EXPECT_EQ(calls[1], (std::vector<u32>{2, view}));
  EXPECT_EQ(g.Read<u32>(view), 0x40000005u);  // the reset flags with the attached-object bit
  EXPECT_EQ(calls[2], (std::vector<u32>{5, view, unit + 4560})) << "the reset view takes the unit's view record";
  const u32 constants = calls[3][1];
  EXPECT_EQ(calls[3], (std::vector<u32>{3, constants}));
  // The multiply takes the object's own matrix at 256 and the constants, in that order. Swapped
  // factors would give another transform.
  EXPECT_EQ(calls[4][2], object + 256);
  EXPECT_EQ(calls[4][3], constants);
  EXPECT_EQ(g.Read<u32>(object + 320), 0x80000000u);  // the title's zero, as bits
  const u32 t = calls[4][1], one = std::bit_cast<u32>(1.0f);
  EXPECT_EQ(draws, (std::vector<std::vector<u32>>{{a, device, view, t, one}, {b, device, view, t, one}}));
}

// The unit's Class237 is drawn by the routine at its own address, handed the
// object, the device, the reset view, the constants and the title's one.
TEST_F(CameraStackViewTest, TheUnitsClass237IsDrawnThroughItsRoutinesAddress) {
  const u32 device = env.Alloc(64);
  g.Write<u32>(guest::core::title::kCameraStacks, stacks);
  const u32 unit = Unit(1);
  g.Write<u8>(unit + offsetof(CameraStackSlot, in_use), 1);
  // Differs from the fixture's 1.0, so a routine that passed a literal one instead of reading the
  // title data would fail.
  env.PutTitle<float>(guest::core::title::kFloatOne, 0.75f);
  std::vector<std::vector<u32>> heard;
  // Standing in for the whole Class237 draw, this fake keeps the multiply and the ring walk from
  // running. That is why four calls remain and draws stays empty.
  env.FakeAt(AddressOf(guest::script::routine::ApplyViewRecord), "class237").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, std::bit_cast<u32>(static_cast<float>(c.f[1]))});
  });
  env.Call(AddressOf(guest::script::elements::routine::DrawCameraStackView), device, u32{1});
  ASSERT_EQ(calls.size(), 4u);
  const u32 view = calls[1][1], constants = calls[3][1];
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{unit + 6208, device, view, constants, std::bit_cast<u32>(0.75f)}}));
  EXPECT_TRUE(draws.empty());
}

// The camera-height view draws the global element manager in a fresh view
// with the identity transform lifted to the highest active stack's height.
TEST_F(CameraStackViewTest, TheCameraHeightViewDrawsTheGlobalManagerWithTheLiftedTransform) {
  // The manager lies at the title address itself; the constant is not the address of a pointer to
  // it.
  const u32 device = env.Alloc(64), manager = guest::core::title::kWaitScreenSource;
  g.Write<u32>(guest::core::title::kCameraStacks, stacks);
  g.Write<u8>(Unit(1) + offsetof(CameraStackSlot, in_use), 1);
  // 6528 is 6208 + 320, the float inside the slot's Class237 that DrawCameraStackView resets when
  // it draws.
  g.Write<float>(Unit(1) + 6528, 12.5f);
  env.FakeAt(AddressOf(guest::math::routine::GetStaticIdentityRows), "identity").Does([this](PPCContext& c, u8*) {
    // Twelve floats in rows of four: bytes 0, 20 and 40 are the diagonal. The fourth row is not
    // written here, so the lifted row has to come from the routine.
    for (u32 i = 0; i < 48; i += 4) g.Write<float>(c.r3.u32 + i, i % 20 == 0 ? 1.0f : 0.0f);
  });
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook), "hook");
  float lifted = 0.0f;
  // Replaces the fixture's multiply. The lifted height is read during the call, at byte 52, which
  // is the second lane of the fourth row.
  env.FakeAt(AddressOf(guest::math::routine::Mat44MultiplyAffine), "multiply").Does([&](PPCContext& c, u8*) {
    calls.push_back({4, c.r3.u32, c.r4.u32, c.r5.u32});
    lifted = g.Read<float>(c.r5.u32 + 52);
  });
  g.Write<float>(manager + 320, 7.0f);
  env.Call(AddressOf(guest::script::routine::ApplyCameraHeightView), device);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3][0], 4u) << "the manager's render multiplies its transform";
  EXPECT_EQ(calls[3][2], manager + 256);
  EXPECT_EQ(lifted, 12.5f) << "by the lifted identity";
  EXPECT_EQ(g.Read<u32>(manager + 320), 0x80000000u) << "and resets the manager's float to the title's zero";
}

// Each refusal is isolated. Slot 1 alone is not in use, so index 1 fails on that flag. The other
// slots are in use, so the remaining calls are stopped by the index or the missing array.
TEST_F(CameraStackViewTest, AnInactiveUnitAnIndexPastTheFifthAndAMissingArrayDrawNothing) {
  const u32 device = env.Alloc(64);
  g.Write<u32>(guest::core::title::kCameraStacks, stacks);
  for (u32 i = 0; i < 5; ++i) g.Write<u8>(Unit(i) + offsetof(CameraStackSlot, in_use), i == 1 ? 0 : 1);
  g.Write<float>(Unit(1) + 6208 + 320, 7.0f);
  env.Call(AddressOf(guest::script::elements::routine::DrawCameraStackView), device, u32{1});
  EXPECT_EQ(g.Read<float>(Unit(1) + 6208 + 320), 7.0f);
  // 0xFFFFFFFF is -1 when read as signed. A signed test for less than five would let it through
  // and address memory before the array.
  for (const u32 index : {5u, 0xFFFFFFFFu}) env.Call(AddressOf(guest::script::elements::routine::DrawCameraStackView), device, index);
  // Index 0 is valid and its slot is in use, so the null array is the one reason left to draw
  // nothing.
  g.Write<u32>(guest::core::title::kCameraStacks, 0);
  env.Call(AddressOf(guest::script::elements::routine::DrawCameraStackView), device, u32{0});
  EXPECT_TRUE(calls.empty());
}

// The walk looks for the head, not for elements it has seen before, so a list that loops further
// down would run forever without a bound.
TEST_F(CameraStackViewTest, AnElementRingThatDoesNotCloseIsCutOff) {
  const u32 object = env.Alloc(512), a = env.Alloc(512), b = env.Alloc(512);
  g.Write<u32>(object + 336, a);
  g.Write<u32>(a + 508, b);
  g.Write<u32>(b + 508, b);  // comes back to b, never to a
  // Device, view and constants can be zero because the fakes just record them and do not read
  // through them.
  flow::Class237Render(g, object, 0, 0, 0, 1.0f);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][2], object + 256);
  EXPECT_EQ(g.Read<u32>(object + 320), 0x80000000u);
  // a once, then b until the walk's bound.
  ASSERT_EQ(draws.size(), 30000u);
  // The head is drawn once and b takes the other 29999 turns.
  EXPECT_EQ(draws.front()[0], a);
  EXPECT_EQ(draws.back()[0], b);
}

// The object's Class237 starts at 400, so its matrix is at 400 + 256. The device keeps the render
// state in two words, a mode at 19368 and a record address at 19372, and both modes have to leave
// them as they were.
TEST_F(CameraStackViewTest, Class130DrawsDirectlyInMode2AndUnderATemporaryRenderStateOtherwise) {
  const u32 device = env.Alloc(19376), object = env.Alloc(1024), parameters = env.Alloc(64);
  g.Write<float>(parameters + 20, 0.25f);
  std::vector<u32> during;  // the device's mode and record, and the record's words, while the Class237 draws
  // The state is sampled inside the multiply, which runs while the Class237 draws. After the
  // return the device words are back and the temporary record could not be seen.
  env.FakeAt(AddressOf(guest::math::routine::Mat44MultiplyAffine), "multiply").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, object + 400 + 256);
    const u32 record = g.Read<u32>(device + 19372);
    during = {g.Read<u32>(device + 19368), record};
    // 0xBBBB0000 is a marker and not a record, so nothing is read through it. In mode 2 the vector
    // therefore has two entries, otherwise five.
    if (record != 0xBBBB0000) for (const u32 at : {92u, 96u, 100u}) during.push_back(g.Read<u32>(record + at));
  });
  for (const u8 mode : {u8{2}, u8{1}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    g.Write<u8>(parameters + 42, mode);
    g.Write<u32>(device + 19368, 0xAAAA0000);
    g.Write<u32>(device + 19372, 0xBBBB0000);
    flow::Class130Render(g, object, device, 0x1000, parameters);
    if (mode == 2) {
      EXPECT_EQ(during, (std::vector<u32>{0xAAAA0000, 0xBBBB0000}));
    } else {
      ASSERT_EQ(during.size(), 5u);
      EXPECT_EQ(during[0], 1u);
      // 2 | 0xD is 0xF: the default word has bit 1 and the pass adds bits 0, 2 and 3.
      EXPECT_EQ(during[2], 2u | 0xD);  // the record's default word with the three bits
      EXPECT_EQ(during[3], 0u);
      EXPECT_EQ(during[4], 2u);
    }
    EXPECT_EQ(g.Read<u32>(device + 19368), 0xAAAA0000u);
    EXPECT_EQ(g.Read<u32>(device + 19372), 0xBBBB0000u);
  }
}

// The four words are minus half of x and y, then x and y, each truncated to a signed integer.
// 100.7 gives -50.35, so -50, and 100. Values out of range take the nearest extreme, as 5e9
// becomes 0x7FFFFFFF and its negated half 0x80000000, and NaN becomes 0x80000000.
TEST_F(CameraStackViewTest, TheClippedPassSaturatesItsRectangleAndRestoresTheDeviceBlock) {
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  const u32 device = env.Alloc(18240), object = env.Alloc(528), transform = env.Alloc(64);
  std::vector<std::vector<u32>> applied;
  env.FakeAt(AddressOf(guest::platform::routine::ApplyB), "apply b").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r5.u32 & 0xFF, 0u);
    std::vector<u32> words;
    for (u32 i = 0; i < 16; i += 4) words.push_back(g.Read<u32>(c.r4.u32 + i));
    // The fake stores the block in the device as well, so the second apply and the final memory
    // show whether the old block was put back.
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(device + 18216 + i, words[i / 4]);
    applied.push_back(words);
  });
  struct Case {
    float x, y;
    std::vector<u32> rectangle;  // x1, y1, x0, y0
  };
  const Case cases[] = {
      {100.7f, 40.2f, {0xFFFFFFCE, 0xFFFFFFEC, 100, 40}},
      {-9.9f, 5.0e9f, {4, 0x80000000, 0xFFFFFFF7, 0x7FFFFFFF}},
      {std::nanf(""), -5.0e9f, {0x80000000, 0x7FFFFFFF, 0x80000000, 0x80000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    applied.clear();
    // A different value in each word, so a restore that mixed up the words would show.
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(device + 18216 + 4 * i, 0xD0 + i);
    g.Write<float>(object + 516, c.x);
    g.Write<float>(object + 520, c.y);
    flow::ClippedRenderPass(g, object, device, 0, transform, 1.0f);
    // The first apply narrows the clip and the second restores it.
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[0], c.rectangle);
    EXPECT_EQ(applied[1], (std::vector<u32>{0xD0, 0xD1, 0xD2, 0xD3}));
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(device + 18216 + 4 * i), 0xD0 + i);
  }
}

// The pass draws as the sheet frame's draw does: the frame's own draw record
// first, then the children, both with the pass's element, frame record, view
// and opacity and with the transform moved by +504 along x, while the
// narrowed clip block is in force.
TEST_F(CameraStackViewTest, TheClippedPassDrawsTheSheetFrameAndThenTheChildrenUnderItsClip) {
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  const u32 device = env.Alloc(18240), object = env.Alloc(528), transform = env.Alloc(64);
  env.FakeAt(AddressOf(guest::platform::routine::ApplyB), "apply b").Does([&](PPCContext& c, u8*) {
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(device + 18216 + i, g.Read<u32>(c.r4.u32 + i));
  });
  std::vector<std::string> calls;
  // Builds a fake that writes one line of text per call. The name is captured by value because the
  // parameter is gone by the time the fake runs.
  const auto record = [&](const char* name) {
    return [&, name](PPCContext& c, u8*) {
      std::string row;
      // Bytes 48 to 63 are the fourth row of the matrix, where the translation is.
      for (u32 lane = 0; lane < 4; ++lane) row += fmt::format(" {}", g.Read<float>(c.r6.u32 + 48 + 4 * lane));
      calls.push_back(fmt::format("{} {:X} {:X} {:X} {} clip {}:{}", name, c.r3.u32, c.r4.u32, c.r5.u32, c.f[1], g.Read<s32>(device + 18224),
                                  g.Read<s32>(device + 18228)) + row);
    };
  };
  env.FakeAt(AddressOf(guest::script::elements::routine::SheetFrameElementDrawFrame), "frame").Does(record("frame"));
  env.FakeAt(AddressOf(guest::script::routine::CullChildren), "children").Does(record("children"));
  // Starts from an empty block, so 64:32 in the text can come from nothing but the narrowed clip.
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(device + 18216 + i, 0);
  // Identity axes with the translation 10, 20, 30. The move of 2.5 along x then gives 12.5 and
  // leaves the other lanes alone.
  const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 0};
  for (u32 i = 0; i < 16; ++i) g.Write<float>(transform + 4 * i, rows[i]);
  g.Write<float>(object + 504, 2.5f);
  g.Write<float>(object + 516, 64.0f);
  g.Write<float>(object + 520, 32.0f);
  flow::ClippedRenderPass(g, object, device, 0x1234, transform, 0.75f);
  const std::string tail = fmt::format(" {:X} {:X} 1234 0.75 clip 64:32 12.5 20 30 0", object, device);
  // One shared tail checks that both draws get the same arguments, and the vector's order that the
  // frame comes before the children.
  EXPECT_EQ(calls, (std::vector<std::string>{"frame" + tail, "children" + tail}));
  EXPECT_EQ(g.Read<float>(transform + 48), 10.0f) << "the caller's transform is not moved";
}

}  // namespace
}  // namespace corvale::guest::script
