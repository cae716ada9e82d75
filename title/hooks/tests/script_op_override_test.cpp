// The keyboard-and-mouse overrides of the camera variables and the
// tuning-constant op over the ops' translated bodies, reached through the
// ops' guest addresses: the counts are the overrides', the values and
// effects the bodies', and the camera_write site of a target-heading write
// reaches the game state.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/script_op_hooks.h"
#include "title/hooks/system_hooks.h"

namespace corvale::title::hooks {
namespace {

using guest::u32;

constexpr float kK0 = 0.5f, kK1 = 2.5f;
constexpr u32 kSlotSize = 18912;

ScriptOpFlags g_flags;
ScriptOpFlags Flags() { return g_flags; }
// Time stands still unless a test moves this, so a write counts as recent without any dependence
// on how long the test takes.
int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

class ScriptOpOverrideTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    ResetScriptOpHooksForTesting();
    SetScriptOpFlagsQuery(&Flags);
    g_flags = {};
    SetMonotonicClockForTesting(&FakeClock);
    g_now = int64_t{4'000'000'000'000'000'000};  // past any earlier write's window
    // Connects the camera_write site to the game state; the CameraWrittenRecently check after the
    // target-heading write depends on it.
    InstallHookSites();
    env.PutTitle<float>(guest::core::title::kFloatZero, kK0);
    env.PutTitle<float>(guest::core::title::kFloatOne, kK1);
    // Slot 0's record with two entries; the current entry's heading 30.
    const u32 stacks = env.Alloc(5 * kSlotSize, 16);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    // The record starts 16 bytes into slot 0, and its word at +32 holds the entry count. Entries
    // begin at +48 and take 576 bytes each, so with a count of 2 the current one is the second, at
    // record + 624.
    record = stacks + 16;
    g.Write<u32>(record + 32, 2);
    entry = record + 48 + 576;
    g.Write<float>(entry + 256, 30.0f);
  }
  // Drops the fake clock, which would otherwise stay in force for later tests in the same process.
  void TearDown() override { SetMonotonicClockForTesting(nullptr); }
  u32 VarOp(u32 view, u32 index) {
    const u32 op = env.Alloc(72);
    g.Write<u32>(op + kCameraVarViewOffset, view);
    g.Write<u32>(op + kCameraVarIndexOffset, index);
    return op;
  }
  u32 record = 0, entry = 0;
};

TEST_F(ScriptOpOverrideTest, CameraVariableOverridesCountAndTheBodiesReadAndWrite) {
  g_flags.debug_log = true;
  ctx.f[1] = -1.0;
  // Variable 26 is read from entry + 256, where SetUp put 30. The -1.0 set before the call shows
  // that the body filled f1.
  env.Call(kCameraVarReadAddress, VarOp(1, 26));
  EXPECT_EQ(ctx.f[1], 30.0) << "the body's heading";
  EXPECT_EQ(TakeGameplayCameraReads(), 1u);
  EXPECT_EQ(TakeCameraVarCounts(26).last_read, 30.0f);

  ctx.f[1] = 12.0;
  // Variable 3 lands at entry + 112. It is an ordinary camera variable, so the write is counted
  // but not reported to the game state.
  env.Call(kCameraVarWriteAddress, VarOp(1, 3));
  EXPECT_EQ(g.Read<float>(entry + 112), 12.0f);
  EXPECT_EQ(TakeCameraVarCounts(3).writes, 1u);
  EXPECT_FALSE(game_state::CameraWrittenRecently()) << "only the target heading reaches camera_write";

  ctx.f[1] = 45.0;
  // Variable 9 is the target heading, at entry + 272. View 2 reaches the same entry as view 1 does
  // above.
  env.Call(kCameraVarWriteAddress, VarOp(2, 9));
  EXPECT_EQ(g.Read<float>(entry + 272), 45.0f);
  EXPECT_TRUE(game_state::CameraWrittenRecently());

  ctx.f[1] = 1.0;
  env.Call(kCameraVarWriteAddress, VarOp(1, 26));
  // The body drops this write and the heading stays 30, yet the override counts it: the count
  // records calls, not changes.
  EXPECT_EQ(g.Read<float>(entry + 256), 30.0f) << "the heading is read-only";
  EXPECT_EQ(TakeCameraVarCounts(26).writes, 1u) << "counted all the same";
}

// The constant op's object and its definition's one group of constants; the
// describe routine writes each op's name.
TEST_F(ScriptOpOverrideTest, TheConstantOverrideZeroesAimAssistNamesAndRunsTheBodyForOthers) {
  std::map<u32, std::string> names;
  env.FakeAt(kConstantDescribeAddress, "describe").Does([&](guest::PPCContext& c, guest::u8* b) {
    const std::string& text = names[c.r3.u32];
    std::memcpy(b + c.r4.u32, text.c_str(), text.size() + 1);
  });
  // Makes an object that can be found by handle: the object holds the full handle at +68, and the
  // table is indexed by its low 16 bits. Handle 0x00010011 goes to entry 0x11, which is byte 0x44
  // of the table.
  const auto live = [&](u32 handle, u32 size) {
    const u32 at = env.Alloc(size);
    g.Write<u32>(at + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), at);
    return at;
  };
  const u32 object = live(0x00010011, 96), definition = live(0x00020012, 160);
  g.Write<u32>(object + 88, 0x00020012);
  // The array's count lives in the word before its first element, so the pointer is moved 4 bytes
  // into the allocation to leave room for it.
  const u32 groups = env.Alloc(8) + 4, group = env.Alloc(16), floats = env.Alloc(8);
  g.Write<u32>(groups - 4, 1);
  g.Write<u32>(groups, group);
  g.Write<u32>(definition + 152, groups);
  g.Write<u32>(group + 8, 0x77);
  g.Write<u32>(group + 12, floats);
  // Index 1 of the group's floats, the value the body should find for key 0x77.
  g.Write<float>(floats + 4, 1.75f);
  int bodies = 0;
  // Only the title's body calls this, so the counter tells whether the override answered by itself
  // (0) or let the body run (1).
  env.FakeAt(AddressOf(guest::script::routine::EvaluateObjectRef), "object").Does([&](guest::PPCContext& c, guest::u8*) {
    ++bodies;
    c.r3.u64 = object;
  });
  // Answers with the group's key and then the index into its floats, which together select the
  // 1.75 stored above.
  env.FakeAt(AddressOf(guest::script::routine::ElementRefEvaluate), "name").Does([&](guest::PPCContext& c, guest::u8*) {
    g.Write<u32>(c.r4.u32, 0x77);
    g.Write<u32>(c.r4.u32 + 4, 1);
  });
  env.FakeAt(AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset), "entry").Does([&](guest::PPCContext& c, guest::u8* b) {
    guest::Guest at(c, b);
    // Keeps the low half of the word at +4, the same half that live() uses as the table index;
    // 0x00020012 gives 0x12.
    c.r3.u64 = at.Read<u32>(c.r3.u32 + 4) & 0xFFFF;
  });
  g_flags.force_aim_assist_off = true;
  const struct {
    const char* name;
    double want;
    int bodies;
  } rows[] = {
      {"Const AimAssistHeadingScale", 0.0, 0},
      {"Const AimAssistPitchScale", 0.0, 0},
      {"Const AimAssistClamp", 0.0, 0},
      {"Const CameraDistance", 1.75, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A new op for each row, named before its first evaluation, since the hook asks for the name
    // then and keeps the classification.
    const u32 op = env.Alloc(kConstantOpCompareSize);
    names[op] = r.name;
    bodies = 0;
    ctx.f[1] = -1.0;
    env.Call(kConstantOpAddress, op);
    EXPECT_EQ(ctx.f[1], r.want);
    EXPECT_EQ(bodies, r.bodies);
  }
  g_flags.force_aim_assist_off = false;
  // The same name gave 0.0 in the rows while the override was forced; with the flag off the op
  // goes to the body.
  const u32 op = env.Alloc(kConstantOpCompareSize);
  names[op] = "Const AimAssistClamp";
  env.Call(kConstantOpAddress, op);
  EXPECT_EQ(ctx.f[1], 1.75) << "the pad keeps the title's value";
}

}  // namespace
}  // namespace corvale::title::hooks
