// The pad-mode op over the pad tables in guest memory, and Class312's
// result hand-over with owned and borrowed elements.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {
namespace {

// Runs three op bodies by address on ops built in guest memory and checks the float result, the
// guest tables and a log of element calls. Value elements get a vtable whose evaluate and
// hand-over slots are fakes that write to the log, so the order of evaluation is tested as well as
// the outcome. The pad tests share two tables of eight slots, owners and floats, which must be
// refilled before each case because several modes overwrite them.
constexpr u32 kPadMode = 0x821B06B8, kClass312Execute = 0x821B1FB0, kClass231Execute = 0x821B2AC0;
constexpr u32 kValueVtable = 0x82007F40;
constexpr u32 kOwners = guest::core::title::kPadOwner;
constexpr u32 kFloats = guest::script::title::kSlotFloats;
// The result of an op that did its work. Pad mode 1 differs: it returns the claimed slot number,
// or -1.
constexpr float kActed = 1.0f;

class ValueOpBodiesTest : public testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // Value elements answer the float at +12 and note it; slot 14 notes
    // what it is handed.
    const u32 evaluate = env.AddFake().Does([this](PPCContext& c, u8*) {
      const float v = g.Read<float>(c.r3.u32 + testing::kLeafValue);
      log.events.push_back(fmt::format("evaluated {}", v));
      // One fake serves both kinds of caller: the pad modes use the float in f1, Class312 the
      // object in r3.
      c.f[1] = v;
      c.r3.u64 = g.Read<u32>(c.r3.u32 + 16);  // the object result
    }).address();
    const u32 hand = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("handed {:X}", c.r4.u32));
    }).address();
    // Counted from 0, the type getter is slot 0, the deleter slot 9, evaluate slot 13 and the
    // hand-over slot 14. The zeros keep these positions, so do not drop any.
    env.PutTitleVtable(kValueVtable, {script::testing::kLeafGetType, 0, 0, 0, 0, 0, 0, 0, 0, script::testing::kLeafDelete,
                                      0, 0, 0, evaluate, hand});
    records = env.Alloc(8 * 68);
    // The title word holds a pointer to the eight 68-byte records, not the records themselves.
    env.PutTitle<u32>(guest::core::title::kPlayerSlotTable, records);
    ResetPads();
    // Reads `claim` at call time, so a case can set it after SetUp. The sign extension keeps -1
    // negative in the 64-bit register.
    env.FakeAt(AddressOf(guest::script::routine::ClaimPadSlot)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = static_cast<u64>(static_cast<s64>(claim));
    });
  }
  // Slot s owned by 10 + s with the float 100 + s; the records cleared.
  void ResetPads() {
    for (u32 b = 0; b < 8 * 68; b += 4) g.Write<u32>(records + b, 0);
    // Each slot gets its own owner and float, so a write to the wrong slot shows up in the table
    // comparison.
    for (u32 s = 0; s < 8; ++s) {
      g.Write<s32>(kOwners + 4 * s, static_cast<s32>(10 + s));
      g.Write<float>(kFloats + 4 * s, 100.0f + static_cast<float>(s));
    }
  }
  // The vtable is replaced after NewLeaf has built the leaf, so that evaluating it reaches the
  // logging fakes.
  u32 Value(float v, u32 owner) {
    const u32 e = NewLeaf(0, heap, owner);
    g.Write<u32>(e, kValueVtable);
    g.Write<float>(e + testing::kLeafValue, v);
    return e;
  }
  std::vector<s32> Owners() {
    std::vector<s32> out;
    for (u32 s = 0; s < 8; ++s) out.push_back(g.Read<s32>(kOwners + 4 * s));
    return out;
  }
  std::vector<float> Floats() {
    std::vector<float> out;
    for (u32 s = 0; s < 8; ++s) out.push_back(g.Read<float>(kFloats + 4 * s));
    return out;
  }
  u32 records = 0;
  s32 claim = -1;
};

TEST_F(ValueOpBodiesTest, PadModesOverThePadTables) {
  const std::vector<s32> owners{10, 11, 12, 13, 14, 15, 16, 17};
  const std::vector<float> floats{100, 101, 102, 103, 104, 105, 106, 107};
  // Stands for "no element" and has to be tested with isnan, since NaN compares unequal even to
  // itself.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    u32 mode;
    float slot, value;  // NaN: no element
    s32 claim;
    float result;
    std::vector<s32> owners;
    std::vector<float> floats;
    std::vector<std::string> events;
  };
  // The value is evaluated before the slot, and both are truncated toward zero where an integer is
  // needed: slot 2.9 stores into slot 2, and owner -2.5 becomes -2. Owner 3e9 does not fit and
  // becomes 0x7FFFFFFF. Slots 9 and -1 store nothing, yet the op still reports that it acted.
  // Missing elements count as 0, so that store puts 0 into slot 0. Modes 0 and 6 evaluate nothing
  // and differ only in their result.
  const std::vector<Case> cases = {
      {"mode 0", 0, 2, 5, -1, 0.0f, owners, floats, {}},
      {"claim", 1, nan, nan, 3, 3.0f, owners, floats, {}},
      {"no free slot", 1, nan, nan, -1, -1.0f, owners, floats, {}},
      {"reset all", 2, nan, nan, -1, kActed, {-1, -1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"store 2.9", 3, 2.9f, 5.5f, -1, kActed, owners, {100, 101, 5.5f, 103, 104, 105, 106, 107},
       {"evaluated 5.5", "evaluated 2.9"}},
      {"store at 9", 3, 9, 5.5f, -1, kActed, owners, floats, {"evaluated 5.5", "evaluated 9"}},
      {"store at -1", 3, -1, 5.5f, -1, kActed, owners, floats, {"evaluated 5.5", "evaluated -1"}},
      {"store without elements", 3, nan, nan, -1, kActed, owners, {0, 101, 102, 103, 104, 105, 106, 107}, {}},
      {"reset but slot 0", 4, nan, nan, -1, kActed, {10, -1, -1, -1, -1, -1, -1, -1}, {100, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"assign owner", 5, 6.7f, 3.9f, -1, kActed, {10, 11, 12, 13, 14, 15, 3, 17}, floats,
       {"evaluated 3.9", "evaluated 6.7"}},
      {"free a slot", 5, 1, -2.5f, -1, kActed, {10, -2, 12, 13, 14, 15, 16, 17}, floats,
       {"evaluated -2.5", "evaluated 1"}},
      {"owner out of range", 5, 1, 3e9f, -1, kActed, {10, 0x7FFFFFFF, 12, 13, 14, 15, 16, 17}, floats,
       {"evaluated 3000000000", "evaluated 1"}},
      {"mode 6", 6, 2, 5, -1, kActed, owners, floats, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPads();
    const u32 op = NewOp(36, 0x82007F80, {16, 32});
    g.Write<u32>(op + 12, c.mode);
    if (!std::isnan(c.slot)) g.Write<u32>(op + 16, Value(c.slot, op));
    if (!std::isnan(c.value)) g.Write<u32>(op + 32, Value(c.value, op));
    claim = c.claim;
    // Cleared just before the call, so the log holds only what this op evaluates.
    log.events.clear();
    const float result = env.Call<float>(kPadMode, op);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Owners(), c.owners);
    EXPECT_EQ(Floats(), c.floats);
    EXPECT_EQ(log.events, c.events);
  }
}

TEST_F(ValueOpBodiesTest, Class312HandsTheSourcesObjectToAnOwnedTargetOnly) {
  const u32 op = NewOp(20, 0x8200B878, {12, 16});
  EXPECT_EQ(env.Call<float>(kClass312Execute, op), 0.0f) << "no target";
  const u32 target = Value(0, op), source = Value(1, op);
  // The low bit marks the target as borrowed. The op then returns 0 without touching either
  // element.
  g.Write<u32>(op + 12, target | 1);
  g.Write<u32>(op + 16, source);
  log.events.clear();
  EXPECT_EQ(env.Call<float>(kClass312Execute, op), 0.0f);
  EXPECT_TRUE(log.events.empty()) << "a borrowed target: the source is not evaluated";

  g.Write<u32>(op + 12, target);
  // With the target owned and the source borrowed, the op still acts, but it hands over 0 and does
  // not evaluate the source.
  g.Write<u32>(op + 16, source | 1);
  log.events.clear();
  EXPECT_EQ(env.Call<float>(kClass312Execute, op), kActed);
  EXPECT_EQ(log.events, (std::vector<std::string>{"handed 0"})) << "a borrowed source hands 0";

  // The source's result passes through the shared-base cast.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext& c, u8*) {
    // Only 0x1234 maps to 0x5678 and any other input gives 0, so "handed 5678" proves that the
    // source's object went through the cast.
    c.r3.u64 = c.r3.u32 == 0x1234 ? 0x5678 : 0;
  });
  g.Write<u32>(op + 16, source);
  g.Write<u32>(source + 16, 0x1234);
  log.events.clear();
  EXPECT_EQ(env.Call<float>(kClass312Execute, op), kActed);
  EXPECT_EQ(log.events, (std::vector<std::string>{"evaluated 1", "handed 5678"}));
}

TEST_F(ValueOpBodiesTest, Class231FindsNothingToActOn) {
  const u32 op = NewOp(32, 0x8200BA38, {16, 20, 24, 28});
  // Only the word at +12 is set; the four element words stay as NewOp left them, and the result is
  // 0.
  g.Write<u32>(op + 12, 1);
  EXPECT_EQ(env.Call<float>(kClass231Execute, op), 0.0f);
}

}  // namespace
}  // namespace corvale::guest::script::ops
