// The script constant and camera variable overrides over the guest fixture;
// the describe routine is a fake that writes a constant's name, or the
// constant node's own describe over a synthetic node.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/script/model/routines.h"
#include "guest/script/nodes/title_data.h"
#include "runtime/base/testing/test_support.h"
#include "title/hooks/script_op_hooks.h"
#include "title/hooks/tests/replaced_body_fakes.h"

namespace corvale::title::hooks {
namespace {

using guest::u32;
using testing::Fakes;

// The flags query reads this on the way, so a test can change a flag between two evaluations of
// one op and the later one follows it.
ScriptOpFlags g_flags;
ScriptOpFlags Flags() { return g_flags; }

// Fresh hook state, the flags answered by g_flags, the title's constant
// op answering 7.5.
class ScriptOpHooksBase : public guest::testing::GuestTest {
 protected:
  // g_flags is a namespace variable that outlives a test, so it is cleared here; otherwise a
  // forced flag would leak into the next test. The 7.5 marks a value that came from the title's
  // op, as against the override's 0.0.
  void SetUp() override {
    testing::ResetFakes();
    ResetScriptOpHooksForTesting();
    SetScriptOpFlagsQuery(&Flags);
    g_flags = {};
    Fakes().constant_value = 7.5;
  }
};

class ScriptOpHooksTest : public ScriptOpHooksBase {
 protected:
  void SetUp() override {
    ScriptOpHooksBase::SetUp();
    // Called with the op's address in r3 and the text buffer in r4; the copy includes the
    // terminator. An op without an entry in names yields an empty text, because operator[] inserts
    // one.
    env.FakeAt(kConstantDescribeAddress, "describe").Does([this](guest::PPCContext& c, guest::u8* b) {
      ++describes;
      const std::string& text = names[c.r3.u32];
      std::memcpy(b + c.r4.u32, text.c_str(), text.size() + 1);
    });
  }
  // The name is kept in the map under the op's address, not in guest memory, so changing it alone
  // leaves the object's bytes as they were.
  u32 Constant(std::string name) {
    const u32 op = env.Alloc(kConstantOpCompareSize);
    names[op] = std::move(name);
    return op;
  }
  double Evaluate(u32 op) {
    // -1.0 is neither the forced 0.0 nor the title's 7.5, so a call that leaves f1 alone cannot
    // pass for a result.
    ctx.f[1] = -1.0;
    env.Call(kConstantOpAddress, op);
    return ctx.f[1];
  }
  u32 VarOp(u32 view, u32 index) {
    const u32 op = env.Alloc(80);
    env.g().Write<u32>(op + kCameraVarViewOffset, view);
    env.g().Write<u32>(op + kCameraVarIndexOffset, index);
    return op;
  }
  std::map<u32, std::string> names;
  int describes = 0;
  qel::testing::LogCapture log;
};

TEST_F(ScriptOpHooksTest, AimAssistConstantsAreZeroedWhileForcedBySubstring) {
  g_flags.force_aim_assist_off = true;
  // The match is on longer names than the common prefix: AimAssistPitchScale2 is zeroed despite
  // its trailing 2, while AimAssistScale shares the prefix and still keeps 7.5.
  struct Row {
    const char* name;
    double want;
  } rows[] = {
      {"Const AimAssistClampYawFast", 0.0},
      {"Const AimAssistHeadingScale", 0.0},
      {"Const AimAssistPitchScale2", 0.0},
      {"Const AimAssistScale", 7.5},
      {"Const CameraDistance", 7.5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Evaluate(Constant(r.name)), r.want);
  }
  // Three of the five rows are zeroed; the two that answer 7.5 add nothing to the count.
  EXPECT_EQ(TakeAimAssistZeroed(), 3u);
  EXPECT_EQ(log.Count(3, {"(aim assist)"}), 3) << "each aim-assist op logged once";
}

TEST_F(ScriptOpHooksTest, OpsAreClassifiedOnceAndAgainWhenTheObjectChanges) {
  const u32 op = Constant("Const AimAssistClamp");
  g_flags.debug_log = true;  // aim assist on, debug logging on
  EXPECT_EQ(Evaluate(op), 7.5);
  EXPECT_EQ(Evaluate(op), 7.5);
  // The second evaluation reuses the first one's classification. What is kept is the kind of op,
  // not the resulting value, which is why the flag changes below take effect without another
  // describe.
  EXPECT_EQ(describes, 1);
  g_flags.force_aim_assist_off = true;  // keyboard and mouse take over
  EXPECT_EQ(Evaluate(op), 0.0);
  EXPECT_EQ(describes, 1) << "no re-classification";
  g_flags.force_aim_assist_off = false;  // the pad again
  EXPECT_EQ(Evaluate(op), 7.5);

  names[op] = "Const Other";  // the address reused by another op
  // The hook can only notice reuse through the object's bytes, so the first word is changed along
  // with the name. The new name is no aim-assist constant, hence 7.5 below although the override
  // is forced.
  env.g().Write<u32>(op, 1);
  g_flags.force_aim_assist_off = true;
  EXPECT_EQ(Evaluate(op), 7.5);
  EXPECT_EQ(describes, 2);
  const u32 other = Constant("Const Plain");
  Evaluate(other);
  EXPECT_EQ(log.Count(3, {"corvale_kbm: constant op", "'Const Plain'"}), 1) << "with debug_log every op is logged";
}

TEST_F(ScriptOpHooksTest, NeitherForcedNorDebuggingRunsTheTitlesOpUntouched) {
  const u32 op = Constant("Const AimAssistClamp");
  EXPECT_EQ(Evaluate(op), 7.5);
  // With both flags clear the op is not even classified, so the describe routine is never entered
  // and the title's op runs exactly once.
  EXPECT_EQ(describes, 0);
  EXPECT_EQ(Fakes().constant_ops, std::vector<u32>{op});
}

TEST_F(ScriptOpHooksTest, CameraVariablesAreCounted) {
  Fakes().var_value = 2.25;
  // The two counters have separate conditions. Gameplay reads need variable 26 of view 0 or 1 and
  // ignore debug_log; per-variable reads need debug_log and an index within range, whatever the
  // view. So the first row gives 1 and 0, and the third 0 and 1.
  struct Row {
    const char* what;
    u32 view, index;
    bool debug;
    uint32_t gameplay, reads;
  } rows[] = {
      {"variable 26 of view 0", 0, 26, false, 1, 0},
      {"variable 26 of view 1, debugging", 1, 26, true, 1, 1},
      {"view 2 is not the gameplay camera", 2, 26, true, 0, 1},
      {"another variable", 0, 5, true, 0, 1},
      {"past 32: run, not counted", 0, 33, true, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    g_flags.debug_log = r.debug;
    // Taken before the call so that each row proves one further run of the title's read, including
    // the row whose index is too high to be counted.
    const size_t runs = Fakes().var_reads.size();
    env.Call(kCameraVarReadAddress, VarOp(r.view, r.index));
    EXPECT_EQ(Fakes().var_reads.size(), runs + 1);
    EXPECT_EQ(ctx.f[1], 2.25);
    // Taking also resets, so each row compares against its own read and not a running total.
    EXPECT_EQ(TakeGameplayCameraReads(), r.gameplay);
    const CameraVarCounts counts = TakeCameraVarCounts(r.index);
    EXPECT_EQ(counts.reads, r.reads);
    if (r.reads) {
      EXPECT_EQ(counts.last_read, 2.25f);
    }
  }
  g_flags.debug_log = true;
  // A write op takes its value from f1. 4.5, like 2.25 above, is exact as a float, so the double
  // and the float can be compared for equality.
  ctx.f[1] = 4.5;
  env.Call(kCameraVarWriteAddress, VarOp(0, 3));
  EXPECT_EQ(Fakes().var_writes, std::vector<double>{4.5});
  const CameraVarCounts counts = TakeCameraVarCounts(3);
  EXPECT_EQ(counts.writes, 1u);
  EXPECT_EQ(counts.last_written, 4.5f);
  EXPECT_EQ(TakeCameraVarCounts(3).writes, 0u) << "taking resets";
}

// The constant's node as the title builds it (a Class212: its parameter at
// +8 and its ElementRef at +52), read through the node's own describe.
class ConstantNodeDescribeTest : public ScriptOpHooksBase {
 protected:
  // A vtable whose slot 14 appends `text`.
  u32 NamingVtable(const std::string& text) {
    // Sixteen slots of four bytes, with slot 14 at byte 56. The lambda copies the text because it
    // runs after this method has returned. It appends, so the buffer must already hold a
    // terminated string.
    const u32 vtable = env.Alloc(4 * 16);
    env.g().Write<u32>(vtable + 4 * 14, env.AddFake("parameter text").Does([text](guest::PPCContext& c, guest::u8* b) {
      std::strcat(reinterpret_cast<char*>(b + c.r4.u32), text.c_str());
    }).address());
    return vtable;
  }
  qel::testing::LogCapture log;
};

TEST_F(ConstantNodeDescribeTest, TheHookReadsTheConstantsNameThroughItsNodesDescribe) {
  env.PutTitleText(guest::script::nodes::title::kClass212Format, " = %s");
  env.FakeAt(AddressOf(guest::script::model::routine::ElementRefDescribe)).Does([](guest::PPCContext& c, guest::u8* b) {
    std::strcat(reinterpret_cast<char*>(b + c.r4.u32), "slot 3");
  });
  g_flags.force_aim_assist_off = true;
  g_flags.debug_log = true;
  const struct {
    const char* parameter;
    double want;
  } rows[] = {{"Const AimAssistPitchScale", 0.0}, {"Const CameraDistance", 7.5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.parameter);
    const u32 node = env.Alloc(kConstantOpCompareSize + 4);
    // The parameter object sits inside the node, so the word at +8 is its vtable pointer.
    env.g().Write<u32>(node + 8, NamingVtable(r.parameter));
    ctx.f[1] = -1.0;
    env.Call(kConstantOpAddress, node);
    EXPECT_EQ(ctx.f[1], r.want);
    // The parameter's text, the format and the element's text join up, as in "Const CameraDistance
    // = slot 3". The aim-assist row is thus recognised with more text after its name.
    EXPECT_EQ(log.Count(3, {"'" + std::string(r.parameter) + " = slot 3'"}), 1) << "the text the hook read";
  }
}

}  // namespace
}  // namespace corvale::title::hooks
