// The player, pad and global-state ops: the player index each mode gives
// and where sub-operation 12 may store it, the sub-operations that only
// evaluate, the slot assignment's refusals, the pad query's pads (a pad of -1
// summed over the pads) and the global state's tag queue, link and
// gathering.
#include <cstddef>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/platform/pads.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/camera_dialog_fixture.h"
#include "guest/script/commands/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
namespace sr = guest::script::routine;
namespace ct = guest::core::title;
using testing::kK0;
using testing::kK1;

// Differs from the 1 the faked object pad answers and the 0 the faked query pad answers, so a mode
// that reads the wrong source shows up as a different number.
constexpr s32 kOwnerPad = 2;
constexpr u32 kNone = 0xFFFFFFFF;  // a float parameter with nothing (bit 0 set)

// Keeps one op block of 128 bytes, a slot table and three fakes that the tests share. A test
// writes the op's fields through Param or g.Write, then calls Run; the fakes' recorded calls grow
// from run to run, so the tests compare counts taken before and after.
class PlayerOpsTest : public testing::CameraDialogTest {
 protected:
  void SetUp() override {
    CameraDialogTest::SetUp();
    op = env.Alloc(128);
    // Every word starts as an absent parameter, so a field that a test does not set is not taken
    // for an element at address 0.
    for (u32 at = 0; at < 128; at += 4) g.Write<u32>(op + at, kNone);
    slots = env.Alloc(8 * 68);
    g.Write<u32>(ct::kPlayerSlotTable, slots);
    // Eight slots of 68 bytes with the pad at +32. Slots 0 to 7 get pads 3, 2, 1, 0, 3, 2, 1, 0,
    // so no slot has its own number as pad and a routine that returned the slot index instead
    // would fail: slot 4 must give 3, slot 6 must give 1.
    for (u32 i = 0; i < 8; ++i) g.Write<s32>(slots + 68 * i + 32, static_cast<s32>(7 - i) % 4);
    g.Write<s32>(ct::kPadOwner, kOwnerPad);
    // The lambda reads the member when it is called, so a test changes what the reference
    // evaluates to by assigning `object` between runs.
    object_ref = &env.FakeAt(AddressOf(sr::EvaluateObjectRef), "object ref").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = object;
    });
    object_pad = &env.FakeAt(AddressOf(sr::GetObjectPad), "object pad").Returns(1);
    hook = &env.FakeAt(AddressOf(sr::EmptyHook), "hook");
  }
  // The float parameter at `at` evaluated to `value`.
  void Param(u32 at, double value) { g.Write<u32>(op + at, Element(value)); }
  // Seeds the float result register with 99 before the call, so an op that returns without setting
  // its result is not mistaken for one that answered 0 or 1.
  float Run(const auto& routine) {
    ctx.f[1] = 99.0;
    env.Call(AddressOf(routine), op);
    return static_cast<float>(ctx.f[1]);
  }

  u32 op = 0, slots = 0, object = 0;
  FakeFunction *object_ref = nullptr, *object_pad = nullptr, *hook = nullptr;
};

// The caller also asks for players 4 and 5, past the four pads, to see that nothing is written
// there.
u32 PerPlayerWord(u32 n) {
  return guest::platform::ControllerStateAddress(n) + offsetof(guest::platform::ControllerState, unused_2084);
}

TEST_F(PlayerOpsTest, PlayerDebugStoresOnlyIntoTheFourPadBlocks) {
  // The expected stored value is this handle, not the object's address.
  const u32 element = LiveObject(0x000A0003, 96);
  // Checks that the element is asked for from the field at +92 with a zero second argument, then
  // replaces r3, which is both first argument and result, by the object's address.
  env.FakeAt(AddressOf(sr::OwnedRefGetAsClass76), "element").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, op + 92);
    EXPECT_EQ(c.r4.u32, 0u);
    c.r3.u64 = element;
  });
  struct Row {
    const char* what;
    u32 mode;
    double index;
    s32 want;  // the block written, -1 none
  } rows[] = {
      {"mode 0: the pad owner", 0, 0, kOwnerPad},
      {"mode 5: the pad owner", 5, 0, kOwnerPad},
      {"mode 1: the object's player", 1, 0, 1},
      {"mode 2: the number itself", 2, 3.0, 3},
      {"mode 2: player 4", 2, 4.0, -1},
      {"mode 2: player 1000", 2, 1000.0, -1},
      {"mode 2: index -1", 2, -1.0, -1},
      {"mode 3: slot 4's pad", 3, 4.0, 3},
      {"mode 3: slot 8 refused", 3, 8.0, -1},
      {"mode 3: slot -1 refused", 3, -1.0, -1},
  };
  // The word at +60 chooses the sub-operation, the one at +56 the mode, and the parameter at +80
  // carries the player or slot number that modes 2 and 3 read.
  g.Write<u32>(op + 60, 12);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each block gets its own pattern before each row, which clears the last row's store and makes
    // a write to a wrong block visible.
    for (u32 n = 0; n < 6; ++n) g.Write<u32>(PerPlayerWord(n), 0xEEEE0000 + n);
    g.Write<u32>(op + 56, r.mode);
    Param(80, r.index);
    EXPECT_EQ(Run(routine::PlayerDebugOpExecute), kK0);
    for (u32 n = 0; n < 6; ++n) {
      // With want at -1 no n matches, so all six words must keep their patterns. With want at 3
      // only block 3 may hold the handle.
      EXPECT_EQ(g.Read<u32>(PerPlayerWord(n)), static_cast<s32>(n) == r.want ? 0x000A0003u : 0xEEEE0000 + n) << n;
    }
  }
}

TEST_F(PlayerOpsTest, PlayerDebugOtherSubOperationsOnlyEvaluate) {
  g.Write<u32>(op + 56, 0);
  g.Write<u32>(op + 64, 0x64646464);
  // The words at +64 and +76 are raw patterns rather than elements, because they must reach the
  // hook unchanged and without being evaluated.
  g.Write<u32>(op + 76, 0x76767676);
  const u32 first = Element(0.0), second = Element(0.0);
  g.Write<u32>(op + 84, first);
  g.Write<u32>(op + 88, second);
  env.FakeAt(AddressOf(sr::OwnedRefGetAsClass76)).Returns(0);
  const u32 switch_byte = guest::input::title::kCursorEnabled;
  for (u32 s = 0; s < 20; ++s) {
    if (s == 12) continue;
    SCOPED_TRACE(s);
    g.Write<u32>(op + 60, s);
    // One value equals kK0 and one does not. The 0.5 also tells a comparison with zero, which
    // gives 1, from a conversion to integer, which would give 0.
    for (const double value : {double{kK0}, 0.5}) {
      // The +84 element answers `value`; its evaluation is all that runs.
      g.Write<u32>(op + 84, Element(value));
      // 7 is neither of the values sub-operation 14 writes, so an untouched byte can be told from
      // a written one.
      g.Write<u8>(switch_byte, 7);
      for (u32 n = 0; n < 4; ++n) g.Write<u32>(PerPlayerWord(n), 0xEEEE0000 + n);
      evaluated.clear();
      const size_t hooks = hook->calls().size();
      EXPECT_EQ(Run(routine::PlayerDebugOpExecute), kK0);
      const bool hooked = s <= 10 && s != 11;
      // Sub-operations 0 to 10 add exactly one hook call and those from 11 up add none. This is an
      // ASSERT because the checks below read the newest call, which would otherwise belong to an
      // earlier run.
      ASSERT_EQ(hook->calls().size(), hooks + (hooked ? 1 : 0));
      if (hooked) {
        EXPECT_EQ(hook->calls().back().r[0], static_cast<u32>(kOwnerPad));
      }
      if (s == 1) {
        EXPECT_EQ(hook->calls().back().r[1], 0x64646464u);
      }
      if (s == 2 || s == 3) {
        EXPECT_EQ(hook->calls().back().r[1], 0x76767676u);
      }
      if (s == 9 || s == 10) {
        EXPECT_EQ(hook->calls().back().r[1], value == kK0 ? 0u : 1u);
      }
      const u32 a = g.Read<u32>(op + 84);
      // The comparison covers order as well as content: 5 and 6 evaluate the element at +88 before
      // the one at +84, while 9, 10 and 14 evaluate only +84.
      const std::vector<u32> want = s == 5 || s == 6 ? std::vector<u32>{second, a}
                                    : s == 9 || s == 10 || s == 14 ? std::vector<u32>{a}
                                                                   : std::vector<u32>{};
      EXPECT_EQ(evaluated, want);
      // Only sub-operation 14 sets the byte, to 0 for a value of kK0 and to 1 for 0.5.
      EXPECT_EQ(g.Read<u8>(switch_byte), s == 14 ? (value == kK0 ? 0 : 1) : 7);
      for (u32 n = 0; n < 4; ++n) EXPECT_EQ(g.Read<u32>(PerPlayerWord(n)), 0xEEEE0000 + n);
    }
  }
}

TEST_F(PlayerOpsTest, SlotAssignRefusals) {
  // The fake stands at the end of an accepted assignment, so its call count tells acceptance from
  // refusal and its arguments show the chosen slot and the handle.
  FakeFunction& assign = env.FakeAt(AddressOf(sr::EvaluateFloatParams), "assign");
  const u32 named = LiveObject(0x00040009, 256);
  struct Row {
    const char* what;
    u32 filter;
    double slot;
    bool object;
    float want;
  } rows[] = {
      {"the filter's bit 0x2", 0x2, 1.0, true, kK0},
      {"slot -1", 0, -1.0, true, kK0},
      {"slot 8 refused", 0, 8.0, true, kK0},
      {"slot 0", 0, 0.0, true, kK1},
      {"slot 7", 0x1, 7.0, true, kK1},
      {"no object: handle 0", 0, 3.0, false, kK1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Only bit 0x2 of this word refuses: the slot 7 row sets bit 0x1 and is still accepted.
    g.Write<u32>(ct::kNetModeWord, r.filter);
    Param(12, r.slot);
    object = r.object ? named : 0;
    const size_t before = assign.calls().size();
    EXPECT_EQ(Run(routine::PlayerSlotAssignOpExecute), r.want);
    // The wanted result doubles as the wanted call count: kK1 goes with one call, kK0 with none.
    ASSERT_EQ(assign.calls().size(), before + (r.want == kK1 ? 1 : 0));
    // A refused row made no call of its own, so the newest recorded call would be another row's.
    if (r.want != kK1) continue;
    // The slot is passed by address: slot 7 is slots + 476. The second argument is the object's
    // handle, or 0 when the reference at +16 evaluates to nothing.
    EXPECT_EQ(assign.calls().back().r[0], slots + 68 * static_cast<u32>(r.slot));
    EXPECT_EQ(assign.calls().back().r[1], r.object ? 0x00040009u : 0u);
    EXPECT_EQ(object_ref->calls().back().r[0], op + 16);
  }
}

TEST_F(PlayerOpsTest, PadQueryPads) {
  bool state_flag = false;
  // Captured by reference, so each row's flag takes effect just by assigning state_flag before the
  // run.
  env.FakeAt(AddressOf(sr::IsGlobalStateFlagSetB)).Does([&](PPCContext& c, u8*) { c.r3.u64 = state_flag ? 1 : 0; });
  FakeFunction& query_pad = env.FakeAt(AddressOf(sr::GetPadIndexOrOwner), "query pad").Returns(0);
  // The two value fakes answer different numbers, 40.5 and 1.25, so the result alone shows which
  // path was taken.
  FakeFunction& sum = env.FakeAt(AddressOf(sr::SumPadInputValue), "sum").ReturnsFloat(40.5);
  FakeFunction& read = env.FakeAt(AddressOf(sr::GetPadInputValue), "read").ReturnsFloat(1.25);
  const u32 query_object = env.Alloc(64);
  struct Row {
    const char* what;
    u32 mode;
    u8 use_object;
    bool flag;
    double index;
    u32 query_object;
    s32 pad;
  } rows[] = {
      {"mode 0", 0, 1, false, 0, 0, kOwnerPad},
      {"mode 1 without the switch", 1, 0, false, 0, 0, kOwnerPad},
      {"mode 1 with the global state's flag", 1, 1, true, 0, 0, kOwnerPad},
      {"mode 1: the object's pad", 1, 1, false, 0, 0, 1},
      {"mode 2: the number", 2, 0, false, 3.0, 0, 3},
      {"mode 2: -1", 2, 0, false, -1.0, 0, -1},
      {"mode 3", 3, 0, false, 0, 0, -1},
      {"mode 4: slot 6's pad", 4, 0, false, 6.0, 0, 1},
      {"mode 4: slot 8 refused", 4, 0, false, 8.0, 0, -1},
      {"mode 4: index -1", 4, 0, false, -1.0, 0, -1},
      {"mode 5: the query object's pad", 5, 0, false, 0, query_object, 0},
      {"mode 5 without a query object", 5, 0, false, 0, 0, -1},
      {"mode 6", 6, 0, false, 0, 0, -1},
  };
  // This word is handed on to the value routines as their last checked argument, 0x0B below.
  g.Write<u32>(op + 16, 0x0000000B);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    g.Write<u32>(op + 8, r.mode);
    g.Write<u8>(op + 32, r.use_object);
    state_flag = r.flag;
    Param(64, r.index);
    g.Write<u32>(title::kPadQueryObject, r.query_object);
    g.Write<u32>(op + 12, 10);
    // Control 10 returns the chosen pad as a float, which checks the mode's choice on its own
    // before the second run uses that pad to read a value.
    EXPECT_EQ(Run(routine::PadInputQueryOpExecute), static_cast<float>(r.pad)) << "control 10: the pad itself";
    g.Write<u32>(op + 12, 5);
    // Both counts are taken after the control 10 run, so the checks below cover the second run
    // alone: one routine must be called once and the other not at all.
    const size_t sums = sum.calls().size(), reads = read.calls().size();
    const float value = Run(routine::PadInputQueryOpExecute);
    if (r.pad < 0) {
      EXPECT_EQ(value, 40.5f) << "pad -1 summed";
      ASSERT_EQ(sum.calls().size(), sums + 1);
      EXPECT_EQ(sum.calls().back().r[0], 5u);
      EXPECT_EQ(sum.calls().back().r[1], 0x0Bu);
      EXPECT_EQ(read.calls().size(), reads);
    } else {
      EXPECT_EQ(value, 1.25f);
      ASSERT_EQ(read.calls().size(), reads + 1);
      EXPECT_EQ(static_cast<s32>(read.calls().back().r[0]), r.pad);
      EXPECT_EQ(read.calls().back().r[1], 5u);
      EXPECT_EQ(read.calls().back().r[2], 0x0Bu);
      EXPECT_EQ(sum.calls().size(), sums);
    }
  }
  ASSERT_FALSE(query_pad.calls().empty());
  // The newest call must still be the one with the query object, although the next row runs mode 5
  // without one; that row therefore must not have called the routine.
  EXPECT_EQ(query_pad.calls().back().r[0], query_object);
  EXPECT_EQ(query_pad.calls().back().r[1] & 0xFF, 1u);
  EXPECT_EQ(object_ref->calls().back().r[0], op + 20);
}

// The global state, an object whose key array holds two entries and whose
// element array holds an element that answers a key pair for an index.
class GlobalStateLinkTest : public PlayerOpsTest {
 protected:
  // The base set-up comes first because it allocates the op whose +16 word is written at the end,
  // here with the handle of `keyed`.
  void SetUp() override {
    PlayerOpsTest::SetUp();
    state = env.Alloc(1024);
    g.Write<u32>(ct::kGlobalStateObject, state);
    env.FakeAt(AddressOf(sr::Class142GetType)).Returns(0x40142000);
    keyed = LiveObject(0x000C0002, 256);
    // The array pointer skips four bytes, since the count lies in the word just before the first
    // entry. The key count 2 comes with its two top bits set, and index 2 must still be refused as
    // out of range.
    const u32 keys = env.Alloc(16) + 4;
    g.Write<u32>(keys - 4, 0xC0000002);
    g.Write<u32>(keyed + 100, keys);
    const u32 elements = env.Alloc(16) + 4;
    g.Write<u32>(elements - 4, 2);
    auto& answer = env.AddFake("key pair").Does([this](PPCContext& c, u8*) {
      // The output pair must arrive zeroed. That is what lets the pair_zero case be made by simply
      // returning without a write.
      EXPECT_EQ(g.Read<u64>(c.r5.u32), 0u);
      if (pair_zero) return;
      g.Write<u32>(c.r5.u32, 0x5000 + c.r4.u32);
      g.Write<u32>(c.r5.u32 + 4, 0x6000);
    });
    const u32 vtable = env.Alloc(128);
    // The op reaches the fake through entry 19 of the element's table, with the key index in r4
    // and the output address in r5.
    g.Write<u32>(vtable + 4 * 19, answer.address());
    const u32 element = env.Alloc(16);
    g.Write<u32>(element, vtable);
    g.Write<u32>(elements, element);
    // Index 1 is inside the count of 2 but holds no element, a different refusal from an index at
    // the count.
    g.Write<u32>(elements + 4, 0);
    g.Write<u32>(keyed + 92, elements);
    g.Write<u32>(op + 16, 0x000C0002);
  }
  u32 Record(u32 i) const { return ct::kPendingEventBatch + 20 * i; }

  u32 state = 0, keyed = 0;
  bool pair_zero = false;
};

TEST_F(GlobalStateLinkTest, TagQueue) {
  struct Row {
    const char* what;
    u32 handle;
    double kind, key_index, element_index;
    bool pair_zero, no_state;
    s32 count;
    bool queued;
  } rows[] = {
      {"queued", 0x000C0002, 1.0, 1.0, 0.0, false, false, 5, true},
      {"the 100th", 0x000C0002, 0.0, 0.0, 0.0, false, false, 99, true},
      {"the queue full at 100", 0x000C0002, 0.0, 0.0, 0.0, false, false, 100, false},
      {"kind 2", 0x000C0002, 2.0, 0.0, 0.0, false, false, 5, false},
      {"kind -1", 0x000C0002, -1.0, 0.0, 0.0, false, false, 5, false},
      {"a dead handle", 0x000D0002, 0.0, 0.0, 0.0, false, false, 5, false},
      {"key index -1", 0x000C0002, 0.0, -1.0, 0.0, false, false, 5, false},
      {"key index at the count", 0x000C0002, 0.0, 2.0, 0.0, false, false, 5, false},
      {"element index at the count", 0x000C0002, 0.0, 0.0, 2.0, false, false, 5, false},
      {"element 0", 0x000C0002, 0.0, 0.0, 1.0, false, false, 5, false},
      {"a pair of zeros", 0x000C0002, 0.0, 0.0, 0.0, true, false, 5, false},
      {"no global state", 0x000C0002, 0.0, 0.0, 0.0, false, true, 5, false},
  };
  g.Write<u32>(op + 12, 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    g.Write<u32>(op + 16, r.handle);
    Param(20, r.kind);
    Param(24, r.key_index);
    Param(28, r.element_index);
    pair_zero = r.pair_zero;
    g.Write<u32>(ct::kGlobalStateObject, r.no_state ? 0 : state);
    g.Write<s32>(ct::kPendingBatchCount, r.count);
    // Filling the record at the current count shows both a missing write and a write that a
    // refused row should not make.
    for (u32 at = 0; at < 20; at += 4) g.Write<u32>(Record(static_cast<u32>(r.count)) + at, 0xDDDDDDDD);
    // Refused rows answer kK1 as well, so only the count and the record tell whether a tag was
    // queued.
    EXPECT_EQ(Run(routine::GlobalStateLinkOpExecute), kK1);
    EXPECT_EQ(g.Read<s32>(ct::kPendingBatchCount), r.count + (r.queued ? 1 : 0));
    const u32 record = Record(static_cast<u32>(r.count));
    if (r.queued) {
      EXPECT_EQ(g.Read<u32>(record), 0x40142000u);
      // The second word is left as it was, so it must still hold the fill pattern.
      EXPECT_EQ(g.Read<u32>(record + 4), 0xDDDDDDDDu);
      EXPECT_EQ(g.Read<u32>(record + 8), 0x5000u + static_cast<u32>(r.key_index));
      EXPECT_EQ(g.Read<u32>(record + 12), 0x6000u);
      // The kind becomes a single bit: kind 0 gives 0x40000 and kind 1 gives 0x80000.
      EXPECT_EQ(g.Read<u32>(record + 16), 0x40000u << static_cast<u32>(r.kind));
    } else {
      for (u32 at = 0; at < 20; at += 4) EXPECT_EQ(g.Read<u32>(record + at), 0xDDDDDDDDu) << at;
    }
  }
}

TEST_F(GlobalStateLinkTest, LinkAndGathering) {
  const u32 linked = LiveObject(0x000E0001, 128);
  object = linked;
  Param(20, 12.75);
  // Mode 1 links once; a blocking bit refuses it.
  for (const u32 blocked : {0x100000u, 0u}) {
    g.Write<u32>(state + 360, blocked | 0x1);
    g.Write<u32>(op + 12, 1);
    EXPECT_EQ(Run(routine::GlobalStateLinkOpExecute), kK1);
    EXPECT_EQ(g.Read<u32>(state + 912), blocked != 0 ? 0u : 0x000E0001u);
    EXPECT_EQ(g.Read<u32>(state + 360), blocked != 0 ? 0x100001u : 0x80001u);
    // The parameter 12.75 is truncated to 12. In the refused pass the word must stay 0.
    EXPECT_EQ(g.Read<s32>(ct::kSessionHeapSlot), blocked != 0 ? 0 : 12);
  }
  // With the reference now evaluating to nothing, a second link would overwrite the handle at +912
  // with 0 and be noticed.
  object = 0;
  EXPECT_EQ(Run(routine::GlobalStateLinkOpExecute), kK1);
  EXPECT_EQ(g.Read<u32>(state + 912), 0x000E0001u) << "already linked";
  EXPECT_EQ(object_ref->calls().back().r[0], op + 32);
  EXPECT_EQ(object_ref->calls().back().r[1], 0u);

  // Mode 2 twice: the second changes nothing while gathering is on.
  object = linked;
  // A count of 9 makes the reset visible: starting to gather must empty the queue, store the
  // handle at +908 and set bit 0x40000.
  g.Write<s32>(ct::kPendingBatchCount, 9);
  g.Write<u32>(op + 12, 2);
  EXPECT_EQ(Run(routine::GlobalStateLinkOpExecute), kK1);
  EXPECT_EQ(g.Read<u32>(state + 908), 0x000E0001u);
  EXPECT_EQ(g.Read<s32>(ct::kPendingBatchCount), 0);
  EXPECT_EQ(g.Read<u32>(state + 360) & 0x40000, 0x40000u);
  // A queued tag and an empty object are set so that a repeated start would change both the count
  // and the handle.
  g.Write<s32>(ct::kPendingBatchCount, 1);
  object = 0;
  EXPECT_EQ(Run(routine::GlobalStateLinkOpExecute), kK1);
  EXPECT_EQ(g.Read<u32>(state + 908), 0x000E0001u);
  EXPECT_EQ(g.Read<s32>(ct::kPendingBatchCount), 1);

  // Mode 3 ends gathering only while no tag was queued since.
  g.Write<u32>(op + 12, 3);
  EXPECT_EQ(Run(routine::GlobalStateLinkOpExecute), kK1);
  EXPECT_EQ(g.Read<u32>(state + 360) & 0x40000, 0x40000u);
  // With the queue empty again mode 3 clears 0x40000, and the link's 0x80000 must stay, which
  // leaves 0x80001.
  g.Write<s32>(ct::kPendingBatchCount, 0);
  EXPECT_EQ(Run(routine::GlobalStateLinkOpExecute), kK1);
  EXPECT_EQ(g.Read<u32>(state + 360), 0x80001u);

  // Without a global state nothing changes; modes 4 and above do nothing.
  g.Write<u32>(ct::kGlobalStateObject, 0);
  // The value with only the top bit set shows that a mode which is negative as a signed number is
  // not taken for one of the low modes.
  for (const u32 mode : {1u, 2u, 3u, 4u, 0x80000000u}) {
    g.Write<u32>(op + 12, mode);
    EXPECT_EQ(Run(routine::GlobalStateLinkOpExecute), kK1) << mode;
  }
  g.Write<u32>(ct::kGlobalStateObject, state);
  g.Write<u32>(op + 12, 4);
  EXPECT_EQ(Run(routine::GlobalStateLinkOpExecute), kK1);
  EXPECT_EQ(g.Read<u32>(state + 360), 0x80001u);
  EXPECT_EQ(g.Read<u32>(state + 908), 0x000E0001u);
}

}  // namespace
}  // namespace corvale::guest::script::commands
