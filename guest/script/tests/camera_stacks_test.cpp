// The camera stacks' frame pass and per-stack update over a synthetic
// camera-stack object, and the camera entry for an object, with the camera
// steps faked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/script/tests/world_fixture.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using Log = std::vector<std::string>;
using guest::testing::FakeFunction;
using testing::kDefault;
using testing::kTrue;

// Runs the pass over five stacks, the update of one stack and the entry setter, with the steps
// below them replaced by logging fakes. The names map gives guest addresses a label, so one log
// shows both the order of the steps and the part of the stack each step received. Apart from the
// log, the fixture keeps the answer of the hold query and copies of the matrix data the apply was
// given. Tests of the pass either let the update run into these fakes or replace it with a fake of
// its own.
constexpr u32 kStackSize = 18912;
// A marker word that fills the rows of the constants fake. Finding it in rows_given proves that
// the apply got that buffer.
constexpr u32 kConstants = 0x40C00000;

class CameraStacksTest : public testing::WorldTest {
 protected:
  // The world's own setup has to come first, since the names and the logging fakes used below
  // belong to it.
  void SetUp() override {
    WorldTest::SetUp();
    stacks = env.Alloc(5 * kStackSize);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    for (u32 i = 0; i < 5; ++i) {
      const u32 stack = stacks + i * kStackSize;
      // The camera part starts 16 bytes into a stack, and the update is called with that address.
      // Offsets from the camera part are therefore 16 lower than those from the stack: its 4544 is
      // the stack's 4560.
      names[stack + 16] = "camera" + std::to_string(i);
      names[stack + 16 + 5160] = "blend" + std::to_string(i);
      // The camera part's target and view parts are the stack's.
      names[stack + 4560] = "target" + std::to_string(i);
      names[stack + 6208] = "view" + std::to_string(i);
    }
    names[guest::core::title::kWaitScreenSource] = "global view";
    session = env.Alloc(512);
    g.Write<u32>(guest::core::title::kGlobalStateObject, session);
    identity = env.Alloc(64);
    // In a matrix of sixteen floats every fifth one, from index 0, is on the diagonal.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(identity + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    Logged(AddressOf(guest::script::routine::CameraStackBodyUpdateFreeCamera), "free camera");
    // An action given here takes the place of the one that logs, so it has to push its own line.
    Logged(AddressOf(guest::script::routine::IsAutoCameraAllowed), "held?").Does([this](PPCContext& c, u8*) {
      log.push_back("held? " + NameOf(c.r3.u32));
      c.r3.u64 = held ? 1 : 0;
    });
    Logged(AddressOf(guest::script::routine::CameraOverrideStep), "override");
    Logged(AddressOf(guest::script::routine::StepCameraBlends), "follow");
    Logged(AddressOf(guest::script::routine::StepGeneralBlends), "blend");
    Logged(AddressOf(guest::render::routine::BlendSetAdvance), "record");
    Logged(AddressOf(guest::script::routine::UpdateCameraProjection), "projection");
    Logged(AddressOf(guest::objects::routine::ClearFlagBit3), "target");
    // Both row routines fill the caller's buffer and return nothing (r3 is
    // left clobbered, so a caller that takes r3 for an address sees 0).
    Logged(AddressOf(guest::render::routine::GetVmxConstants), "constants").Does([this](PPCContext& c, u8*) {
      log.push_back("constants");
      for (u32 i = 0; i < 16; ++i) g.Write<u32>(c.r3.u32 + 4 * i, kConstants);
      c.r3.u64 = 0;
    });
    Logged(AddressOf(guest::math::routine::GetStaticIdentityRows), "identity").Does([this](PPCContext& c, u8*) {
      log.push_back("identity");
      // Three rows are copied, not four. The fourth row the global view receives is filled in by
      // the pass.
      for (u32 i = 0; i < 12; ++i) g.Write<u32>(c.r3.u32 + 4 * i, g.Read<u32>(identity + 4 * i));
      c.r3.u64 = 0;
    });
    Logged(AddressOf(guest::script::routine::AttachmentHolderSetWorldMatrix), "apply").Does([this](PPCContext& c, u8*) {
      log.push_back("apply " + NameOf(c.r3.u32));
      // Byte 60 is the sixteenth word. It is read during the call, while the caller's buffer still
      // holds the rows, and a null buffer is noted as 0.
      rows_given.push_back(c.r5.u32 == 0 ? 0 : g.Read<u32>(c.r5.u32 + 60));
      // The full matrix is kept for the global view alone, so the views of the stacks cannot
      // overwrite it.
      if (c.r3.u32 == guest::core::title::kWaitScreenSource) {
        for (u32 i = 0; i < 16; ++i) matrix[i] = g.Read<float>(c.r5.u32 + 4 * i);
      }
    });
  }
  u32 Stack(u32 i) const { return stacks + i * kStackSize; }
  // The byte at 18896 marks a stack as active; the float at 18840 is the value the fallback row is
  // built from.
  void Activate(u32 i, float value) {
    g.Write<u8>(Stack(i) + 18896, 1);
    g.Write<float>(Stack(i) + 18840, value);
  }
  void Pass(s32 ticks, bool view, u32 flag) {
    env.Call(AddressOf(guest::script::routine::RunCameraStackPass), static_cast<u32>(ticks), view ? 1u : 0u, flag);
  }

  u32 stacks = 0, session = 0, identity = 0;
  // The last word of the rows each apply was given.
  std::vector<u32> rows_given;
  // One answer for every stack that is asked about.
  bool held = false;
  float matrix[16] = {};
};

// ---------------------------------------------------------------------------
// The per-stack update

TEST_F(CameraStacksTest, AStepOfZeroOrBelowDoesNothing) {
  // -1 travels as 0xFFFFFFFF, so the routine has to treat the tick count as signed; an unsigned
  // test would take it for a huge step.
  for (const s32 t : {0, -1}) {
    env.Call(AddressOf(guest::script::routine::CameraStackUpdateStack), Stack(0) + 16, static_cast<u32>(t));
    EXPECT_TRUE(log.empty()) << t;
  }
}

// The hold is asked after the free camera step, so that step still runs for a held stack and the
// blends, projection and view do not.
TEST_F(CameraStacksTest, AHeldStackStopsAfterThePreparation) {
  held = true;
  env.Call(AddressOf(guest::script::routine::CameraStackUpdateStack), Stack(0) + 16, 2u);
  EXPECT_EQ(log, (Log{"free camera camera0", "held? camera0"}));
}

// The rows fit this rule: with present set, follow alone decides whether the two override steps
// run; without it they run unless the session's 0x40 is set. The flag given to the apply follows
// the 0x40 bit and not the override. A missing session counts as a clear bit, as the last row
// shows.
TEST_F(CameraStacksTest, TheOverrideStepsRunByTheOverrideFlagsAndTheSessionHold) {
  struct Case {
    u8 present, follow;
    u32 session_flags;
    bool session_object;
    bool runs;
    u32 applied_flag;
  };
  const Case cases[] = {
      {1, 1, 0x40, true, true, 1},  {1, 0, 0x00, true, false, 0}, {0, 1, 0x00, true, true, 0},
      {0, 0, 0x40, true, false, 1}, {0, 0, 0x40, false, true, 0},
  };
  const u32 camera = Stack(2) + 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.present} << int{c.follow} << " " << c.session_flags);
    log.clear();
    g.Write<u8>(camera + 4532, c.present);
    g.Write<u8>(camera + 4533, c.follow);
    g.Write<u32>(session + 360, c.session_flags);
    // In the last case the session's memory still has 0x40 set, but the pointer to it is null, so
    // the bit must not be seen.
    g.Write<u32>(guest::core::title::kGlobalStateObject, c.session_object ? session : 0);
    // Set before each update to show that the update clears it, whether the override steps ran or
    // not.
    g.Write<u8>(camera + 4536, 1);
    env.Call(AddressOf(guest::script::routine::CameraStackUpdateStack), camera, 4u);
    Log expected = {"free camera camera2", "held? camera2"};
    // Both steps run or neither does, and they come before the general blends.
    if (c.runs) expected.insert(expected.end(), {"override camera2", "follow camera2"});
    expected.insert(expected.end(), {"blend camera2", "record blend2", "projection camera2", "target target2",
                                     "constants", "apply view2"});
    EXPECT_EQ(log, expected);
    const auto& apply = Fake(AddressOf(guest::script::routine::AttachmentHolderSetWorldMatrix)).calls().back();
    EXPECT_EQ(apply.r[1], 4u);
    EXPECT_NE(apply.r[2], 0u);
    EXPECT_EQ(rows_given.back(), kConstants);
    EXPECT_EQ(apply.r[3], camera + 4544);
    EXPECT_EQ(apply.r[4], c.applied_flag);
    EXPECT_EQ(Fake(AddressOf(guest::objects::routine::ClearFlagBit3)).calls().back().r[1], 4u);
    EXPECT_EQ(g.Read<u8>(camera + 4536), 0u);
  }
}

// ---------------------------------------------------------------------------
// The camera entry for an object

TEST_F(CameraStacksTest, TheEntryForAnObjectTakesItsMarkerIndex) {
  FakeFunction& marker_index = Logged(0, "marker index", 6);
  const u32 part_table_36 = env.Alloc(4 * 40);
  // The lookup goes through a table of routines: the part's first word is the table's address and
  // the slot holds the routine.
  g.Write<u32>(part_table_36 + 4 * flow::kSlotPartMarkerIndex, marker_index.address());
  const u32 object = NewObject("object");
  g.Write<u32>(object + offsetof(flow::WorldObject, part), part_table_36);
  const u32 live = Live(object, 12);
  // Adding 1 << 17 keeps the slot number and changes the part of the handle that tells one object
  // in the slot from the next.
  const u32 stale = live + (1u << 17);
  Logged(AddressOf(guest::script::routine::CameraStackSetEntry), "set entry");
  struct Case {
    u32 handle;
    u32 marker;
  };
  // A null or stale handle is still passed on, with -1 as the marker index. For the live one the
  // routine's answer of 6 is used.
  for (const Case c : {Case{0, 0xFFFFFFFF}, Case{stale, 0xFFFFFFFF}, Case{live, 6}}) {
    env.Call(AddressOf(guest::script::routine::CameraStackSetEntryForObject), 0x40B00000u, 3u, c.handle, 0x4B45u, 0x77u);
    const auto& call = Fake(AddressOf(guest::script::routine::CameraStackSetEntry)).calls().back();
    EXPECT_EQ(call.r[0], 0x40B00000u);
    EXPECT_EQ(call.r[1], 3u);
    EXPECT_EQ(call.r[2], c.handle);
    EXPECT_EQ(static_cast<u32>(call.r[3]), c.marker);
    EXPECT_EQ(call.r[4], 0x77u);
  }
  // The lookup ran for the live handle and not for the others. It takes 0x4B45, which does not
  // reach the entry itself.
  ASSERT_EQ(marker_index.calls().size(), 1u);
  EXPECT_EQ(marker_index.calls()[0].r[0], object + offsetof(flow::WorldObject, part));
  EXPECT_EQ(marker_index.calls()[0].r[1], 0x4B45u);
  EXPECT_EQ(marker_index.calls()[0].r[2], 0u);
}

// ---------------------------------------------------------------------------
// The frame pass

TEST_F(CameraStacksTest, WithoutActiveStacksOnlyTheGlobalViewIsUpdated) {
  // No stack has been activated. The global view still gets the ticks and the flag, with a null
  // target.
  Pass(3, false, 1);
  EXPECT_EQ(Only("apply"), (Log{"apply global view"}));
  const auto& apply = Fake(AddressOf(guest::script::routine::AttachmentHolderSetWorldMatrix)).calls().back();
  EXPECT_EQ(apply.r[1], 3u);
  EXPECT_EQ(apply.r[3], 0u);
  EXPECT_EQ(apply.r[4], 1u);
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(matrix[i], g.Read<float>(identity + 4 * i)) << i;
  // The last row is the default in three lanes and kTrue in the fourth. Lane 13 is the one active
  // stacks can lower.
  EXPECT_EQ(matrix[12], kDefault);
  EXPECT_EQ(matrix[13], kDefault);
  EXPECT_EQ(matrix[14], kDefault);
  EXPECT_EQ(matrix[15], kTrue);
}

// The minimum starts at the default and keeps it just when it is below the next value. A NaN makes
// that comparison false, so it is taken over, and the stack after it replaces it without regard to
// the default: NaN, then 9, gives 9.
TEST_F(CameraStacksTest, TheFallbackRowTakesTheSmallestActiveValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<std::pair<u32, float>> stacks;
    float m;
  };
  const Case cases[] = {
      {{{1, 5.0f}, {3, 3.0f}}, 3.0f},
      {{{0, 9.0f}}, kDefault},           // above the default
      {{{0, nan}, {2, 9.0f}}, 9.0f},     // NaN is replaced by the next value
      {{{1, 2.0f}, {4, nan}}, nan},      // a last NaN stays
  };
  for (const Case& c : cases) {
    // The cases share the stacks, so those of the previous case have to be switched off.
    for (u32 i = 0; i < 5; ++i) g.Write<u8>(Stack(i) + 18896, 0);
    for (const auto& [i, value] : c.stacks) Activate(i, value);
    Pass(1, false, 0);
    if (std::isnan(c.m)) {
      EXPECT_TRUE(std::isnan(matrix[13]));
    } else {
      EXPECT_EQ(matrix[13], c.m);
    }
  }
}

// The hold is asked once, of the first stack. When it is set, the updates still run, but the log
// shows no rows and no apply, not even for the global view.
TEST_F(CameraStacksTest, UpdateModeRunsEveryActiveStackEvenWhenHeld) {
  Logged(AddressOf(guest::script::routine::CameraStackUpdateStack), "update");
  Activate(0, 1.0f);
  Activate(3, 1.0f);
  held = true;
  Pass(2, false, 1);
  EXPECT_EQ(log, (Log{"held? camera0", "update camera0", "update camera3"}));
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::CameraStackUpdateStack)).calls()[0].r[1], 2u);
}

// Views are applied in slot order and the global view comes last. The hold is read from stack 0
// although it is not active here, and it stops the pass before any view.
TEST_F(CameraStacksTest, ViewModeAppliesEachStacksViewUnlessHeld) {
  Activate(1, 1.0f);
  Activate(4, 1.0f);
  Pass(6, true, 0x5);
  EXPECT_EQ(Only("apply"), (Log{"apply view1", "apply view4", "apply global view"}));
  const auto& apply = Fake(AddressOf(guest::script::routine::AttachmentHolderSetWorldMatrix)).calls()[0];
  EXPECT_EQ(apply.r[1], 6u);
  EXPECT_EQ(rows_given[0], kConstants);
  EXPECT_EQ(NameOf(static_cast<u32>(apply.r[3])), "target1");
  EXPECT_EQ(apply.r[4], 0x5u);

  log.clear();
  held = true;
  Pass(6, true, 0);
  EXPECT_EQ(log, (Log{"held? camera0"}));
}

}  // namespace
}  // namespace corvale::guest::script
