/*
 * Runs guest routines for input queries, player slots and profile settings at their guest
 * addresses and compares their answers with values planted in guest memory. Three fixtures build
 * on one another: InputQueryTest plants the title constants, PlayerSlotTest adds an empty slot
 * table, and ProfileSettingTest adds a scripted platform read and a recording allocator. A test
 * writes raw fields by offset, replaces the routines its subject calls with fakes where it needs
 * to steer them, then calls the subject and reads back both the answer and the memory it changed.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/script/services/input.h"
#include "runtime/kernel/kernel.h"
#include "guest/app/routines.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;
using namespace input;

constexpr float kFalseValue = -0.5f;  // distinct from 0.0 so that answers tell apart
// Differs from 1.0 so that a "true" taken from the title's constant can't be mistaken for a byte
// or flag converted to 1.0.
constexpr float kTrueValue = 3.0f;
// A power of two, so tick products such as 10 * 0.25 = 2.5 are exact and can be compared for
// equality.
constexpr float kScale = 0.25f;

// Plants the constants that the queries read from title data. Since they are deliberately unusual
// values, an answer of -0.5 or 3.0 shows that the routine loaded the constant instead of using a
// literal of its own.
class InputQueryTest : public GuestTest {
 protected:
  InputQueryTest() {
    env.PutTitle<float>(guest::core::title::kFloatZero, kFalseValue);
    env.PutTitle<float>(guest::core::title::kFloatOne, kTrueValue);
    env.PutTitle<float>(guest::core::title::kTickScale, kScale);
    // Negative and not a multiple of three, so the division shows its rounding: -61 / 3 is -20
    // when truncated toward zero but would be -21 when rounded down.
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, -61);
  }
  static u32 Pad(u32 p) { return guest::core::title::kControllerStates + kPadRecordSize * p; }
  // Pads, the secondary table and the aux table share this entry layout, so one helper serves all
  // three; only the base address and the number of valid entries differ.
  static u32 Entry(u32 table, u32 i) { return table + kEntrySize * i; }
  // Writes the fields that the queries read: a float at +0, three separate bytes at +5 to +7 and a
  // signed tick count at +12. Callers pass a different number for each byte so that a read at the
  // wrong offset shows up.
  void FillEntry(u32 entry, float value, u8 a, u8 b, u8 c, s32 ticks) {
    g.Write<float>(entry, value);
    g.Write<u8>(entry + 5, a);
    g.Write<u8>(entry + 6, b);
    g.Write<u8>(entry + 7, c);
    g.Write<s32>(entry + 12, ticks);
  }
  float Query(s32 pad, u32 control, s32 index) {
    return env.Call<float>(AddressOf(guest::script::routine::GetPadInputValue), pad, control, index);
  }
  // Builds the record that the secondary and aux evaluators take: the query code at +8 and the
  // entry index at +12.
  u32 Element(u32 code, s32 index) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e + 8, code);
    g.Write<s32>(e + 12, index);
    return e;
  }
};

TEST_F(InputQueryTest, PadControls) {
  FillEntry(Entry(Pad(2), 9), 0.75f, 1, 2, 3, 10);
  // The word at +2064 names an entry: control 4 answers 1.0 for index 9, which it holds, and 0.0
  // for index 8.
  g.Write<u32>(Pad(2) + 2064, 9);
  g.Write<u8>(Pad(2) + 2068, 4);
  g.Write<u8>(Pad(2) + 2069, 1);
  g.Write<u8>(Pad(2) + 2070, 0);
  // Gives the pads counters of 40, 30, 20 and 10 ticks. Control 7 on pad 2 is therefore 20 * 0.25
  // = 5.0, while pad -1 takes the smallest of the four, 10 * 0.25 = 2.5.
  for (u32 p = 0; p < 4; ++p) g.Write<s32>(Pad(p) + 2096, 40 - 10 * static_cast<s32>(p));
  static u32 tick_equal = 1;
  // Replaces the tick comparison so that control 14 can be driven both ways: true while tick_equal
  // is 1, and false once it is cleared below.
  env.FakeAt(AddressOf(guest::script::routine::IsScaledTickEqual)).Does([](PPCContext& c, u8*) { c.r3.u64 = tick_equal; });
  struct Case {
    s32 pad;
    u32 control;
    s32 index;
    float want;
  };
  // Control 6 scales the entry's ticks, 10 * 0.25 = 2.5, control 10 answers the pad number and
  // control 12 the index itself. Pad -1 is accepted by control 7 but refused by control 1. Pad
  // 0x10000 has zero low 16 bits, so its refusal shows that the whole word is range-checked.
  // Unknown controls, 0xFFFFFFFF included, answer the false constant.
  const Case cases[] = {
      {2, 0, 9, 1.0f},  {2, 1, 9, 0.75f}, {2, 2, 9, 2.0f},  {2, 3, 9, 3.0f},          {2, 4, 9, 1.0f},
      {2, 4, 8, 0.0f},  {2, 5, 9, 0.75f}, {2, 6, 9, 2.5f},  {2, 7, 9, 5.0f},          {-1, 7, 0, 2.5f},
      {2, 8, 9, 4.0f},  {2, 9, 9, kFalseValue},             {1, 9, 0, kTrueValue},    {2, 10, 0, 2.0f},
      {2, 12, 85, 85.0f}, {2, 13, 0, kTrueValue},           {2, 14, 0, kTrueValue},   {2, 15, 9, kFalseValue},
      {2, 0xFFFFFFFF, 9, kFalseValue},
      // Refused: a pad outside 0-3 or an entry outside 0-85.
      {4, 1, 9, kFalseValue}, {-1, 1, 9, kFalseValue}, {2, 1, 86, kFalseValue}, {2, 6, -1, kFalseValue},
      {0x10000, 8, 0, kFalseValue},
  };
  for (const Case& c : cases) {
    const float got = Query(c.pad, c.control, c.index);
    // Compares bit patterns, which is stricter than float equality: 0.0 and -0.0 would count as
    // different.
    EXPECT_EQ(std::bit_cast<u32>(got), std::bit_cast<u32>(c.want))
        << "pad " << c.pad << " control " << c.control << " index " << c.index << ": " << got;
  }
  tick_equal = 0;
  EXPECT_EQ(Query(2, 14, 0), kFalseValue);
  // Refused pads and indexes must end in an ordinary answer, not in a guest trap.
  EXPECT_TRUE(env.traps().empty());
}

// The sum asks each pad's value of the per-pad query at its own address,
// handed (pad, control, index), and control 7 asks it once for no pad.
TEST_F(InputQueryTest, TheSumAsksEachPadThroughThePerPadQuerysAddress) {
  std::vector<std::vector<s32>> heard;
  env.FakeAt(AddressOf(guest::script::routine::GetPadInputValue), "per pad").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.s32, c.r4.s32, c.r5.s32});
    // Answers pad + 2, so the four pads give 2 + 3 + 4 + 5 = 14 and pad -1 gives 1.
    c.f[1] = static_cast<double>(c.r3.s32 + 2);
  });
  // The sum starts from the title's false constant and not from a literal zero, which is why -0.5
  // is part of the expected total.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumPadInputValue), 1u, 3), kFalseValue + 14.0f);
  EXPECT_EQ(heard, (std::vector<std::vector<s32>>{{0, 1, 3}, {1, 1, 3}, {2, 1, 3}, {3, 1, 3}}));
  heard.clear();
  // Control 7 returns the single answer unchanged: 1.0, without the -0.5 that starts an ordinary
  // sum.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumPadInputValue), 7u, 5), 1.0f);
  EXPECT_EQ(heard, (std::vector<std::vector<s32>>{{-1, 7, 5}}));
}

TEST_F(InputQueryTest, ControlElevenWritesATruncatedThirdOfTheTickRate) {
  // Control 11 is used for its write to +2112; its answer is just the false constant. Pad 0
  // staying at 0 shows that a single-pad query touches only the pad it was given.
  EXPECT_EQ(Query(1, 11, 0), kFalseValue);
  EXPECT_EQ(g.Read<s32>(Pad(1) + 2112), -20);
  EXPECT_EQ(g.Read<s32>(Pad(0) + 2112), 0);
  // Summing control 11 runs the per-pad query on all four pads, so every pad receives the write.
  env.Call<float>(AddressOf(guest::script::routine::SumPadInputValue), 11u, 0);
  for (u32 p = 0; p < 4; ++p) EXPECT_EQ(g.Read<s32>(Pad(p) + 2112), -20) << p;
}

TEST_F(InputQueryTest, SumsOverFourPadsAndControlSevenTakesTheMinimum) {
  for (u32 p = 0; p < 4; ++p) {
    // Values of 0.1 to 0.4 are inexact in binary, so the order and the precision of the additions
    // can affect the last bits of the sum.
    FillEntry(Entry(Pad(p), 3), 0.1f * static_cast<float>(p + 1), 1, 0, 0, 0);
    g.Write<s32>(Pad(p) + 2096, 100 + static_cast<s32>(p));
  }
  // Only pads 0 and 3 name entry 3, so control 4 adds 1.0 twice and gives -0.5 + 2.0. Control 0
  // adds the byte 1 from all four pads, and control 10 adds the pad numbers 0 + 1 + 2 + 3 = 6.
  g.Write<u32>(Pad(0) + 2064, 3);
  g.Write<u32>(Pad(3) + 2064, 3);
  // Each partial sum rounded to single precision, from the false constant.
  float want = kFalseValue;
  // Adds in double and rounds back to float after each pad. Rounding only once at the end could
  // differ in the last bit from the routine's result.
  for (u32 p = 0; p < 4; ++p) want = static_cast<float>(static_cast<double>(want) + double{0.1f * static_cast<float>(p + 1)});
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumPadInputValue), 1u, 3), want);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumPadInputValue), 4u, 3), kFalseValue + 2.0f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumPadInputValue), 0u, 3), kFalseValue + 4.0f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumPadInputValue), 10u, 0), kFalseValue + 6.0f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumPadInputValue), 7u, 0), 25.0f) << "the smallest counter, 100 ticks";
  for (u32 p = 0; p < 4; ++p) g.Write<s32>(Pad(p) + 2096, 0);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumPadInputValue), 7u, 0), 0.0f);
}

TEST_F(InputQueryTest, ElementQueries) {
  // Entry 106 is the last one the secondary table accepts; the table of cases below refuses 107
  // and -1.
  FillEntry(Entry(guest::core::title::kControlOptionsA, 106), 0.5f, 7, 8, 9, 4);
  g.Write<u8>(guest::core::title::kControlOptionsA + 2569, 2);
  g.Write<u8>(guest::core::title::kControlOptionsA + 2570, 5);
  g.Write<s32>(guest::core::title::kControlOptionsA + 2572, 8);
  struct Case {
    u32 code;
    s32 index;
    float want;
  };
  // Codes 6, 7 and 8 read fields of the whole table, so they ignore the index and still answer for
  // -5 and 999. Code 5 scales the entry's ticks, 4 * 0.25 = 1.0.
  for (const Case& c : {Case{0, 106, 7.0f}, Case{1, 106, 0.5f}, Case{2, 106, 8.0f}, Case{3, 106, 9.0f},
                        Case{4, 106, 0.5f}, Case{5, 106, 1.0f}, Case{6, -5, 2.0f}, Case{7, 999, 2.0f},
                        Case{8, 0, kTrueValue}, Case{9, 106, kFalseValue}, Case{0, 107, kFalseValue},
                        Case{1, -1, kFalseValue}}) {
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SecondaryInputQueryEvaluate), Element(c.code, c.index)), c.want)
        << "secondary code " << c.code << " index " << c.index;
  }
  // Code 8 follows this byte: the title's true constant while it was 5, the false constant now
  // that it is 0.
  g.Write<u8>(guest::core::title::kControlOptionsA + 2570, 0);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SecondaryInputQueryEvaluate), Element(8, 0)), kFalseValue);

  // Entry 4 is the last valid aux entry, since index 5 is refused below. The fields from +124 on
  // hold distinct values, several equal to their own offset, so an answer identifies the field it
  // came from.
  FillEntry(Entry(guest::core::title::kGlobalStateRecord, 4), -0.25f, 1, 2, 3, 12);
  g.Write<u8>(guest::core::title::kGlobalStateRecord + 124, 11);
  g.Write<u8>(guest::core::title::kGlobalStateRecord + 125, 12);
  g.Write<u8>(guest::core::title::kGlobalStateRecord + 126, 13);
  g.Write<u8>(guest::core::title::kGlobalStateRecord + 127, 14);
  g.Write<s32>(guest::core::title::kGlobalStateRecord + 128, 1);
  g.Write<s32>(guest::core::title::kGlobalStateRecord + 136, 40);
  g.Write<s32>(guest::core::title::kGlobalStateRecord + 140, -140);
  g.Write<s32>(guest::core::title::kGlobalStateRecord + 144, 144);
  g.Write<s32>(guest::core::title::kGlobalStateRecord + 148, 148);
  g.Write<s32>(guest::core::title::kGlobalStateRecord + 152, -152);
  // Returns a nonzero register with a zero low byte. Code 12 must answer 0.0, which holds only if
  // the result is tested as a byte and not as a full word.
  FakeFunction& in_range = env.FakeAt(AddressOf(guest::objects::routine::ScreenRectIsSmall)).Returns(0x100);  // low byte 0
  // The byte codes are not in offset order: 7 and 8 read +124 and +125, 13 reads +126 and 11 reads
  // +127. Code 6 scales the word at +136, 40 * 0.25 = 10.0, whereas codes 9, 10, 14 and 15 give
  // their words unscaled, keeping the sign.
  for (const Case& c : {Case{0, 4, 1.0f}, Case{1, 4, -0.25f}, Case{2, 4, 2.0f}, Case{3, 4, 3.0f}, Case{4, 4, -0.25f},
                        Case{5, 4, 3.0f}, Case{6, 0, 10.0f}, Case{7, 0, 11.0f}, Case{8, 0, 12.0f},
                        Case{9, 0, 148.0f}, Case{10, 0, -152.0f}, Case{11, 0, 14.0f}, Case{12, 0, 0.0f},
                        Case{13, 0, 13.0f}, Case{14, 0, -140.0f}, Case{15, 0, 144.0f}, Case{16, 0, 1.0f},
                        Case{17, 4, kFalseValue}, Case{1, 5, kFalseValue}, Case{0, -1, kFalseValue}}) {
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::AuxInputQueryEvaluate), Element(c.code, c.index)), c.want)
        << "aux code " << c.code << " index " << c.index;
  }
  // Of all the codes just run, only one may consult the rectangle test.
  EXPECT_EQ(in_range.calls().size(), 1u);
  // Code 16 answered 1.0 for a word of 1; zero and negatives must give 0.0. The minimum value is
  // included because negating it overflows, which would upset a sign test built on negation.
  for (const s32 v : {0, -1, std::numeric_limits<s32>::min()}) {
    g.Write<s32>(guest::core::title::kGlobalStateRecord + 128, v);
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::AuxInputQueryEvaluate), Element(16, 0)), 0.0f) << v;
  }
  EXPECT_TRUE(env.traps().empty());
}

// ---------------------------------------------------------------------------

class PlayerSlotTest : public InputQueryTest {
 protected:
  // Starts with every slot empty. The -1 values matter because 0 is a real pad and a real camera
  // stack index, so zeroed fields would make every slot look taken.
  PlayerSlotTest() {
    slots = env.Alloc(kPlayerSlots * kPlayerSlotSize);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, slots);
    for (u32 s = 0; s < kPlayerSlots; ++s) {
      g.Write<s32>(guest::core::title::kPadOwner + 4 * s, -1);
      g.Write<s32>(Record(s) + 32, -1);
      g.Write<s32>(Record(s) + 48, -1);
    }
  }
  u32 Record(u32 s) const { return slots + kPlayerSlotSize * s; }
  // The pad that owns a slot is kept in a title array apart from the slot record, whose own pad
  // field is at +32; tests have to set or check the two separately.
  s32 SlotPad(u32 s) { return g.Read<s32>(guest::core::title::kPadOwner + 4 * s); }
  u32 slots = 0;
};

TEST_F(PlayerSlotTest, FindStartingPad) {
  struct Case {
    const char* name;
    u32 table, entry, offset;
    s32 want;
  };
  // On a pad, only the byte at +5 counts as a start, while aux entry 1 accepts either +5 or +6.
  // Keyboard and aux starts both answer pad 0.
  for (const Case& c : {Case{"nothing", 0, 0, 0, -1}, Case{"pad 2 entry 32", Pad(2), 32, 5, 2},
                        Case{"pad 3 entry 30", Pad(3), 30, 5, 3}, Case{"pad 1 entry 30 +6 only", Pad(1), 30, 6, -1},
                        Case{"keyboard 61", guest::core::title::kControlOptionsA, 61, 5, 0}, Case{"keyboard 94", guest::core::title::kControlOptionsA, 94, 5, 0},
                        Case{"aux 1 +5", guest::core::title::kGlobalStateRecord, 1, 5, 0}, Case{"aux 1 +6", guest::core::title::kGlobalStateRecord, 1, 6, 0}}) {
    if (c.table != 0) g.Write<u8>(Entry(c.table, c.entry) + c.offset, 1);
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::FindStartingPad)), c.want) << c.name;
    // Clears the byte again, since a start left over from one row would answer for the rows after
    // it.
    if (c.table != 0) g.Write<u8>(Entry(c.table, c.entry) + c.offset, 0);
  }
}

TEST_F(PlayerSlotTest, ClaimResetAndFree) {
  static s32 starting = 2;
  // Fixes which pad is starting, so the claim can be tested without planting button states.
  env.FakeAt(AddressOf(guest::script::routine::FindStartingPad)).Does([](PPCContext& c, u8*) { c.r3.s64 = starting; });
  // A value no claim would produce, so the 2 read back below must have been written by the claim.
  g.Write<u16>(guest::core::title::kActiveUserIndex, 9);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::ClaimPadForPlayerSlot)), 0);
  EXPECT_EQ(SlotPad(0), 2);
  EXPECT_EQ(g.Read<u16>(guest::core::title::kActiveUserIndex), 2);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::ClaimPadForPlayerSlot)), -1) << "pad 2 already has a slot";
  starting = 1;
  // Slot 5 owns pad 1 while slot 1 is free. The claim must search the whole table for the pad
  // before taking a free slot, or one pad would own two.
  g.Write<s32>(guest::core::title::kPadOwner + 4 * 5, 1);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::ClaimPadForPlayerSlot)), -1) << "even in a later slot";
  g.Write<s32>(guest::core::title::kPadOwner + 4 * 5, -1);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::ClaimPadForPlayerSlot)), 1);
  EXPECT_EQ(g.Read<u16>(guest::core::title::kActiveUserIndex), 2) << "only slot 0 writes the main user";
  starting = -1;
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::ClaimPadForPlayerSlot)), -1);
  starting = 3;
  // Pad 3 owns nothing here, so the refusal comes only from the table being full.
  for (u32 s = 0; s < kPlayerSlots; ++s) g.Write<s32>(guest::core::title::kPadOwner + 4 * s, 0);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::ClaimPadForPlayerSlot)), -1) << "no free slot";

  // Makes every slot look used, with a different pad in each and a float that differs from the
  // reset value, so the reset's reach can be seen slot by slot.
  for (u32 s = 0; s < kPlayerSlots; ++s) {
    g.Write<s32>(guest::core::title::kPadOwner + 4 * s, static_cast<s32>(s));
    g.Write<s32>(Record(s) + 32, static_cast<s32>(s));
    g.Write<float>(guest::script::title::kSlotFloats + 4 * s, 9.0f);
  }
  // The argument is the first slot to reset: 1 spares slot 0 along with its record and float, and
  // 0 clears them all. Neither call changes the main user.
  env.Call(AddressOf(guest::script::routine::ResetPlayerSlots), 1u);
  EXPECT_EQ(SlotPad(0), 0);
  EXPECT_EQ(g.Read<s32>(Record(0) + 32), 0);
  EXPECT_EQ(g.Read<float>(guest::script::title::kSlotFloats), 9.0f);
  for (u32 s = 1; s < kPlayerSlots; ++s) {
    EXPECT_EQ(SlotPad(s), -1) << s;
    EXPECT_EQ(g.Read<s32>(Record(s) + 32), -1) << s;
    EXPECT_EQ(g.Read<float>(guest::script::title::kSlotFloats + 4 * s), kFalseValue) << s;
  }
  env.Call(AddressOf(guest::script::routine::ResetPlayerSlots), 0u);
  for (u32 s = 0; s < kPlayerSlots; ++s) EXPECT_EQ(SlotPad(s), -1) << s;
  EXPECT_EQ(g.Read<u16>(guest::core::title::kActiveUserIndex), 2);

  // Free: a negative pad and a registry id that finds nothing.
  env.FakeAt(AddressOf(guest::app::routine::Lookup)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == 0x77 ? 1 : 0; });
  // Slot 0 is taken by its pad alone and slot 1 by its registry id alone, so slot 2 is the first
  // that passes both conditions.
  g.Write<s32>(Record(0) + 32, 0);
  g.Write<u32>(Record(1) + 40, 0x77);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::FindFreePlayerSlot)), 2);
  for (u32 s = 0; s < kPlayerSlots; ++s) g.Write<s32>(Record(s) + 32, 1);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::FindFreePlayerSlot)), -1);
}

TEST_F(PlayerSlotTest, SlotByCameraStack) {
  const u32 stacks = env.Alloc(16 + kCameraStackSize * 4);
  g.Write<u32>(guest::core::title::kCameraStacks, stacks);
  // Links slot 5 to stack 3 by index. The routine is given an address, so it has to match base +
  // 16 + size * 3 to that index; stack 0 has no slot and answers 0.
  g.Write<s32>(Record(5) + 48, 3);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindPlayerSlotByCameraStack), stacks + 16 + kCameraStackSize * 3), Record(5));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindPlayerSlotByCameraStack), stacks + 16), 0u);
}

TEST_F(PlayerSlotTest, ObjectPad) {
  g.Write<s32>(Record(3) + 32, 2);
  g.Write<s32>(guest::core::title::kPadOwner, 1);
  // Builds an object with a signed slot byte at +149 and a parent pointer at +780. A slot of -1
  // means it has none of its own and the parent is asked.
  const auto object = [&](s8 slot, u32 parent) {
    const u32 o = env.Alloc(800);
    g.Write<s8>(o + 149, slot);
    g.Write<u32>(o + 780, parent);
    return o;
  };
  const u32 parent = object(3, 0);
  const u32 child = object(-1, parent);
  struct Case {
    const char* name;
    u32 object;
    s32 want;
  };
  // The child has slot -1, so it takes slot 3 from its parent and answers that record's pad, 2.
  // Slots 8 and 127 answer -1 instead of indexing outside the table.
  for (const Case& c : {Case{"null object: the pad owner", 0, 1}, Case{"own slot", parent, 2},
                        Case{"inherited", child, 2}, Case{"no parent", object(-1, 0), -1},
                        Case{"slot 8", object(8, 0), -1}, Case{"slot 127", object(127, 0), -1}}) {
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::GetObjectPad), c.object), c.want) << c.name;
  }
  // A parent ring ends the walk with no pad.
  const u32 a = object(-1, 0);
  const u32 b = object(-1, a);
  // Closes the ring afterwards, because b needed a's address when it was built. Neither object has
  // a slot, so a walk without a limit would never end.
  g.Write<u32>(a + 780, b);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::GetObjectPad), a), -1);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(PlayerSlotTest, DiscErrorNoticeOnlyInItsMode) {
  static u32 mode = 3;
  env.FakeAt(AddressOf(guest::core::routine::QueryGlobalModeFlag)).Does([](PPCContext& c, u8*) { c.r3.u64 = mode; });
  FakeFunction& notice = env.FakeAt(AddressOf(guest::console::routine::ShowDirtyDiscError));
  // With all 16 bits set, the value shows how the user index is widened: the notice receives
  // 0xFFFF, not a sign-extended -1.
  g.Write<u16>(guest::core::title::kActiveUserIndex, 0xFFFF);
  env.Call(AddressOf(guest::script::routine::NotifyDiscErrorForMainUser), 0u, 5u, 6u);
  EXPECT_TRUE(notice.calls().empty());
  mode = 4;
  env.Call(AddressOf(guest::script::routine::NotifyDiscErrorForMainUser), 0u, 5u, 6u);
  ASSERT_EQ(notice.calls().size(), 1u);
  // The first argument passed in was 0, yet the notice gets the main user in its place; the other
  // two go through unchanged.
  EXPECT_EQ(notice.calls()[0].r[0], 0xFFFFu);
  EXPECT_EQ(notice.calls()[0].r[1], 5u);
  EXPECT_EQ(notice.calls()[0].r[2], 6u);
}

// A platform read scripted by the test: the size it reports and the record it
// writes (type and 8 value bytes), or a failure status.
struct ProfileScript {
  // Just large enough for the default layout: an 8-byte list header followed by one 40-byte
  // record.
  u32 size = 48;
  u32 status = 0;
  u8 type = 1;
  u64 value = 0;
  // Offset of the record from the start of the buffer. It is signed so that a test can point the
  // record before the buffer as well as past its end.
  s32 record_offset = 8;
  u32 calls = 0;
};
ProfileScript g_profile;

class ProfileSettingTest : public PlayerSlotTest {
 protected:
  ProfileSettingTest() {
    // The script is a global that outlives each fixture, so it is restored to its defaults before
    // every test.
    g_profile = {};
    env.FakeAt(AddressOf(guest::console::routine::XamUserReadProfileSettings)).Does([](PPCContext& c, u8* b) {
      Guest h(c, b);
      ++g_profile.calls;
      const u32 buffer = c.r8.u32;
      // The read takes two calls. The first passes no buffer and only learns the size; the second
      // passes a buffer of that size and has it filled.
      if (buffer == 0) {
        h.Write<u32>(c.r7.u32, g_profile.size);
        c.r3.u64 = 122;
        return;
      }
      const u32 record = buffer + static_cast<u32>(g_profile.record_offset);
      // The pointer is stored even when it leads outside the buffer, leaving it to the routine
      // under test to check it before following it.
      h.Write<u32>(buffer + 4, record);
      // Fills the record only if it lies wholly within the reported size, so the out-of-range
      // cases never write to unrelated guest memory.
      if (g_profile.record_offset >= 8 && static_cast<u32>(g_profile.record_offset) + 40 <= g_profile.size) {
        h.Write<u8>(record + 24, g_profile.type);
        h.Write<u64>(record + 32, g_profile.value);
      }
      c.r3.u64 = g_profile.status;
    });
    heap_record = env.Alloc(64);
    allocator = env.Alloc(16);
    const u32 vtable = env.Alloc(32);
    // Lays out the chain that the routine follows to allocate: heap record +40 to the allocator,
    // then its vtable, with allocate at +16 and free at +20.
    g.Write<u32>(heap_record + 40, allocator);
    g.Write<u32>(allocator, vtable);
    FakeFunction& alloc = env.AddFake("alloc").Does([this](PPCContext& c, u8*) {
      alloc_sizes.push_back(c.r4.u32);
      c.r3.u64 = fail_alloc ? 0 : env.Alloc(c.r4.u32);
    });
    FakeFunction& release = env.AddFake("free").Does([this](PPCContext& c, u8*) { freed.push_back(c.r4.u32); });
    g.Write<u32>(vtable + 16, alloc.address());
    g.Write<u32>(vtable + 20, release.address());
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(heap_record);
    g.Write<u16>(guest::core::title::kActiveUserIndex, 1);
    // Bit 1 is set to match active user 1; a user whose bit is clear counts as signed out.
    g.Write<u16>(guest::core::title::kSlotNameMask, 0x2);
  }
  s32 Read() { return env.Call<s32>(AddressOf(guest::script::routine::ReadProfileSettingInt), 0x40000000u, 0x10040003u); }

  u32 heap_record = 0, allocator = 0;
  bool fail_alloc = false;
  std::vector<u32> alloc_sizes, freed;
};

u64 Bits(double d) { return std::bit_cast<u64>(d); }
// Puts the float in the upper half because guest memory is big-endian: the first four bytes of the
// 8-byte value are its high word. Type 1 integers are shifted for the same reason.
u64 FloatBits(float f) { return u64{std::bit_cast<u32>(f)} << 32; }

TEST_F(ProfileSettingTest, SettingTypes) {
  struct Case {
    u8 type;
    u64 value;
    s32 want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Type 2 keeps the low 32 bits of a 64-bit value. Types 3 and 5 truncate toward zero, -7.9 to -7
  // and 42.99 to 42, and clamp what doesn't fit: 3e10 gives 2147483647, while -3e10 and NaN give
  // 0x80000000. Types 4 and 0 answer 0.
  for (const Case& c : {Case{1, u64{0xFFFFFFFEu} << 32, -2}, Case{2, 0x123456789ABCDEF0u, s32(0x9ABCDEF0u)},
                        Case{3, Bits(-7.9), -7}, Case{3, Bits(3e10), 2147483647}, Case{3, Bits(-3e10), s32(0x80000000u)},
                        Case{3, Bits(nan), s32(0x80000000u)}, Case{5, FloatBits(42.99f), 42},
                        Case{5, FloatBits(2147483648.0f), 2147483647}, Case{4, Bits(5.0), 0}, Case{0, 1, 0}}) {
    g_profile.type = c.type;
    g_profile.value = c.value;
    freed.clear();
    EXPECT_EQ(Read(), c.want) << "type " << int{c.type};
    // The buffer must be released exactly once whatever the type, including the types that yield
    // 0.
    EXPECT_EQ(freed.size(), 1u);
  }
  EXPECT_EQ(alloc_sizes.back(), 48u);
}

TEST_F(ProfileSettingTest, FailuresAnswerZero) {
  g_profile.value = u64{77} << 32;
  EXPECT_EQ(Read(), 77);

  // Only user 0's bit is set while the active user is 1. The routine must stop before it asks the
  // platform anything, hence the call count of 0.
  g.Write<u16>(guest::core::title::kSlotNameMask, 0x1);
  g_profile.calls = 0;
  EXPECT_EQ(Read(), 0) << "signed out";
  EXPECT_EQ(g_profile.calls, 0u);
  g.Write<u16>(guest::core::title::kSlotNameMask, 0x2);

  struct Case {
    const char* name;
    u32 size, status;
    s32 record_offset;
    bool fail_alloc;
    bool allocates;
  };
  // Sizes of 0, 47 and 0x7FFFFFF0 are rejected before any allocation; 47 is one byte short of
  // header plus record. The later failures happen after the allocation was attempted.
  for (const Case& c : {Case{"size 0", 0, 0, 8, false, false}, Case{"too small", 47, 0, 8, false, false},
                        Case{"oversized", 0x7FFFFFF0, 0, 8, false, false},
                        Case{"failed allocation", 48, 0, 8, true, true}, Case{"read failed", 48, 1627, 8, false, true},
                        Case{"record outside", 48, 0, 4096, false, true},
                        Case{"record before the list", 48, 0, -64, false, true}}) {
    g_profile.size = c.size;
    g_profile.status = c.status;
    g_profile.record_offset = c.record_offset;
    fail_alloc = c.fail_alloc;
    alloc_sizes.clear();
    freed.clear();
    EXPECT_EQ(Read(), 0) << c.name;
    EXPECT_EQ(alloc_sizes.size(), c.allocates ? 1u : 0u) << c.name;
    // A buffer that was obtained must be freed on every failure path, but a failed allocation
    // leaves nothing to free.
    EXPECT_EQ(freed.size(), c.allocates && !c.fail_alloc ? 1u : 0u) << c.name;
  }
  EXPECT_TRUE(env.traps().empty());
}

// The platform front end's own read, through the title's address: the local
// profile at user 0 answers its vibration setting (on).
TEST_F(ProfileSettingTest, ThePlatformReadAnswersTheLocalProfile) {
  auto created = qel::kernel::Kernel::Create(env.memory());
  ASSERT_TRUE(created) << created.error().message;
  auto kernel = std::move(*created);
  // Removes the fixture's scripted read for this test. The fake allocator stays, so the single
  // allocation and its release can still be counted.
  env.RestoreLinked(AddressOf(guest::console::routine::XamUserReadProfileSettings));
  g.Write<u16>(guest::core::title::kActiveUserIndex, 0);
  g.Write<u16>(guest::core::title::kSlotNameMask, 0x1);
  EXPECT_EQ(Read(), 1);
  ASSERT_EQ(alloc_sizes.size(), 1u);
  EXPECT_EQ(freed.size(), 1u);
}

}  // namespace
}  // namespace corvale::guest::script
