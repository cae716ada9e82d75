// Ramp stepping (one fused multiply-add rounded to single), the bit-stream
// forms written and read back through the core runtime's bit stream, the
// ramp's direct flag bit at the end of a stream, and the reference snapshot.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::objects {
namespace {

// Builds ramps and bit streams in guest memory and hands out their guest addresses, the form in
// which the routines take them.
class RampsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // Runs before each test, so both title constants are in place before a routine is called.
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  }
  u32 Ramp(u8 active, float value, float target, float rate) {
    const u32 ramp = env.Alloc(sizeof(RampValue));
    RampValue& r = g.At<RampValue>(ramp);
    r.active = active;
    r.value = value;
    r.target = target;
    r.rate = rate;
    return ramp;
  }
  // The capacity counts bytes while the cursor counts bits, so a stream of capacity 2 ends at
  // cursor 16.
  u32 Stream(s32 capacity = 64) {
    const u32 stream = env.Alloc(sizeof(core::BitStream));
    core::BitStream& s = g.At<core::BitStream>(stream);
    s.buffer = env.Alloc(static_cast<u32>(capacity));
    s.capacity = capacity;
    s.cursor = 0;
    return stream;
  }
  // Moves only the cursor. The written bytes stay for reading back, and an overflow from the
  // writes would still show afterwards.
  void Rewind(u32 stream) { g.At<core::BitStream>(stream).cursor = 0; }
};

TEST_F(RampsTest, StepMovesAnActiveRampAndEndsItOnTheTarget) {
  // An active ramp moves to value + steps x rate, and the sign of the rate picks the comparison
  // with the target. Reaching or passing the target stores the target itself, clears the flag and
  // returns 1: 0 + 3 x 2 = 6 against a target of 5 gives 5. A rate of 0 is compared as falling, so
  // 3 is already below 5 and jumps to it. Negative steps with a positive rate still compare as
  // rising.
  struct Case {
    const char* name;
    u8 active;
    float value, target, rate;
    s32 steps;
    u32 result;
    float value_after;
    u8 active_after;
  } cases[] = {
      {"inactive", 0, 1, 5, 1, 3, 0, 1, 0},
      {"rising, short of the target", 1, 0, 10, 2, 3, 0, 6, 1},
      {"rising overshoot", 1, 0, 5, 2, 3, 1, 5, 0},
      {"rising exact landing", 1, 0, 6, 2, 3, 1, 6, 0},
      {"falling, short", 1, 10, 4, -2, 2, 0, 6, 1},
      {"falling to the target", 1, 10, 4, -2, 3, 1, 4, 0},
      {"falling overshoot", 1, 10, 4, -4, 3, 1, 4, 0},
      {"zero steps, before the target", 1, 3, 5, 1, 0, 0, 3, 1},
      {"zero steps, already beyond", 1, 7, 5, 1, 0, 1, 5, 0},
      {"rate zero counts as falling", 1, 3, 5, 0, 1, 1, 5, 0},
      {"negative steps", 1, 5, 10, 1, -2, 0, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 ramp = Ramp(c.active, c.value, c.target, c.rate);
    // Only the low byte of the returned register is compared; the test claims nothing about the
    // upper bits.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::VectorStepB), ramp, c.steps) & 0xFF, c.result);
    EXPECT_EQ(g.At<RampValue>(ramp).value, c.value_after);
    EXPECT_EQ(g.At<RampValue>(ramp).active, c.active_after);
    EXPECT_EQ(g.At<RampValue>(ramp).target, c.target);
  }
}

TEST_F(RampsTest, StepIsOneFusedMultiplyAddRoundedToSingle) {
  // 3 x (1/3 in single) - 1: the exact product is just above 1, so the fused
  // form keeps a tiny value where a single-precision product gives 0.
  const float third = 1.0f / 3.0f;
  const float expected = static_cast<float>(qel::FusedMultiplyAdd(3.0, static_cast<double>(third), -1.0));
  // Guards the test itself: if both forms gave the same number, the check below could not tell
  // them apart.
  ASSERT_NE(expected, (3.0f * third) - 1.0f);
  const u32 ramp = Ramp(1, -1.0f, 10.0f, third);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::VectorStepB), ramp, 3) & 0xFF, 0u);
  // Compares bit patterns, so the result must match the fused form down to the last bit.
  EXPECT_EQ(std::bit_cast<u32>(float{g.At<RampValue>(ramp).value}), std::bit_cast<u32>(expected));
  // The step count is rounded to single first: 16777217 steps count as
  // 16777216, so 0.75 of them is 12582912 (12582913 unrounded).
  const u32 far = Ramp(1, 0.0f, 1e9f, 0.75f);
  // 16777217 is 2^24 + 1, the first whole number a single cannot hold.
  env.Call<u32>(AddressOf(guest::objects::routine::VectorStepB), far, 16777217);
  // The target of 1e9 is far out of reach, so the value is the computed one and not the target put
  // in its place.
  EXPECT_EQ(float{g.At<RampValue>(far).value}, 12582912.0f);
}

TEST_F(RampsTest, RecordsRoundTripThroughTheBitStream) {
  // All three records share this stream and its one cursor, so the reads further down must come in
  // the same order as the writes.
  const u32 stream = Stream();
  // A ramp with a value of each coding (1.0 takes the short form).
  const u32 ramp = Ramp(1, 0.5f, 1.0f, -0.25f);
  env.Call(AddressOf(guest::objects::routine::RampValueWrite), ramp, stream);
  // A table record with no first entry and entry 5 as its second.
  const u32 record = env.Alloc(sizeof(TableRefRecord));
  g.At<TableRefRecord>(record).first = 0;
  g.At<TableRefRecord>(record).second = guest::objects::title::kEntryTable + 5 * kTableEntrySize;
  g.At<TableRefRecord>(record).ramp.active = 0;
  g.At<TableRefRecord>(record).ramp.value = 2.0f;
  // The pattern has its top bit set, so a field sent with fewer than 32 bits would come back
  // changed.
  g.At<TableRefRecord>(record).value = 0xDEADBEEF;
  env.Call(AddressOf(guest::objects::routine::TableRefRecordWrite), record, stream);
  const u32 vector = env.Alloc(sizeof(Vec3AndScalar));
  const float values[5] = {1.5f, -2.0f, 0.0f, 99.0f, 3.25f};
  for (u32 i = 0; i < 5; ++i) g.Write<float>(vector + 4 * i, values[i]);
  env.Call(AddressOf(guest::objects::routine::Vec3AndScalarWrite), vector, stream);
  EXPECT_EQ(g.At<core::BitStream>(stream).overflow, 0);

  Rewind(stream);
  // Starts inactive and with 7 in the other fields, so a match with the source can only come from
  // the stream.
  const u32 ramp_in = Ramp(0, 7, 7, 7);
  env.Call(AddressOf(guest::objects::routine::RampValueRead), ramp_in, stream);
  EXPECT_EQ(std::vector<u8>(g.Host(ramp_in), g.Host(ramp_in) + 16), std::vector<u8>(g.Host(ramp), g.Host(ramp) + 16));
  const u32 record_in = env.Alloc(sizeof(TableRefRecord));
  // Nonzero beforehand, to show that reading "no entry" stores 0 and does not just skip the field.
  g.At<TableRefRecord>(record_in).first = 0x1111;
  env.Call(AddressOf(guest::objects::routine::TableRefRecordRead), record_in, stream);
  EXPECT_EQ(g.At<TableRefRecord>(record_in).first, 0u);
  // The index 5 turns back into an address, 5 entries of 32 bytes into the table.
  EXPECT_EQ(g.At<TableRefRecord>(record_in).second, guest::objects::title::kEntryTable + 160);
  EXPECT_EQ(g.At<TableRefRecord>(record_in).ramp.value, 2.0f);
  EXPECT_EQ(g.At<TableRefRecord>(record_in).value, 0xDEADBEEFu);
  const u32 vector_in = env.Alloc(sizeof(Vec3AndScalar));
  // The source has 99.0 in this lane. The marker shows that the reader leaves the receiver's own
  // word alone.
  g.Write<u32>(vector_in + 12, 0xCDCDCDCD);
  env.Call(AddressOf(guest::objects::routine::Vec3AndScalarRead), vector_in, stream);
  EXPECT_EQ(g.Read<float>(vector_in), 1.5f);
  EXPECT_EQ(g.Read<float>(vector_in + 4), -2.0f);
  EXPECT_EQ(g.Read<float>(vector_in + 8), 0.0f);
  EXPECT_EQ(g.Read<u32>(vector_in + 12), 0xCDCDCDCDu) << "the fourth lane travels neither way";
  EXPECT_EQ(g.Read<float>(vector_in + 16), 3.25f);
  EXPECT_EQ(g.At<core::BitStream>(stream).overflow, 0);
}

TEST_F(RampsTest, IndexesTravelAsWordsWithNoneAsMinusOne) {
  const u32 stream = Stream();
  const u32 record = env.Alloc(sizeof(TableRefRecord));
  // The first reference is not set here, so the -1 expected below relies on fresh memory reading
  // as "no entry".
  g.At<TableRefRecord>(record).second = guest::objects::title::kEntryTable + 5 * kTableEntrySize;
  env.Call(AddressOf(guest::objects::routine::TableRefRecordWrite), record, stream);
  Rewind(stream);
  const u32 word = env.Alloc(4);
  // Reads the raw words with the core reader and not with TableRefRecordRead, so the stored form
  // is seen before it becomes addresses again.
  env.Call(AddressOf(guest::core::routine::BitStreamReadU32), stream, word, 32u, 1u);
  EXPECT_EQ(g.Read<u32>(word), 0xFFFFFFFFu);
  env.Call(AddressOf(guest::core::routine::BitStreamReadU32), stream, word, 32u, 1u);
  EXPECT_EQ(g.Read<u32>(word), 5u);
}

TEST_F(RampsTest, ARampReadAtTheEndGivesFlag0AndOverflow) {
  const u32 stream = Stream(2);
  // Sets every bit of the last byte. A reader that fell back to the final byte when past the end
  // would return 1, not the 0 expected.
  g.Write<u8>(g.At<core::BitStream>(stream).buffer + 1, 0xFF);
  // Bit 16 is exactly the end of the two bytes, and 40 lies well beyond it.
  for (const s32 cursor : {16, 40}) {
    SCOPED_TRACE(cursor);
    g.At<core::BitStream>(stream).cursor = cursor;
    // Cleared for each case, so that a 1 left by the previous case cannot pass for a new overflow.
    g.At<core::BitStream>(stream).overflow = 0;
    const u32 ramp = Ramp(1, 7, 7, 7);
    env.Call(AddressOf(guest::objects::routine::RampValueRead), ramp, stream);
    EXPECT_EQ(g.At<RampValue>(ramp).active, 0);
    EXPECT_EQ(g.At<core::BitStream>(stream).overflow, 1);
  }
  // The last bit inside the buffer still reads.
  g.At<core::BitStream>(stream).cursor = 15;
  // From bit 15 the flag is the final set bit, and the rest of the ramp has no room left. That is
  // why only the flag and a lower bound for the cursor are checked.
  g.At<core::BitStream>(stream).overflow = 0;
  const u32 ramp = Ramp(0, 7, 7, 7);
  env.Call(AddressOf(guest::objects::routine::RampValueRead), ramp, stream);
  EXPECT_EQ(g.At<RampValue>(ramp).active, 1);
  EXPECT_GE(g.At<core::BitStream>(stream).cursor, 16);
}

TEST_F(RampsTest, SnapshotTakesTheReferencedWordsAndTheGain) {
  auto& gain = env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath)).ReturnsFloat(0.5);
  const u32 first = env.Alloc(32);
  g.Write<u32>(first, 0xAB);
  const u32 second = env.Alloc(32);
  g.Write<u32>(second, 0xCD);
  // A null reference gives 0xFFFFFFFF in its word. The second word is also taken only for the
  // right kind: with kind 2 it stays 0xFFFFFFFF although the reference is valid.
  struct Case {
    u32 first, second, kind;
    u32 word0, word1;
  } cases[] = {{0, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF}, {first, second, 1, 0xAB, 0xCD}, {first, second, 2, 0xAB, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    const u32 source = env.Alloc(16);
    g.Write<u32>(source, c.first);
    g.Write<u32>(source + 4, c.second);
    g.Write<u32>(second + kSnapshotSecondKind, c.kind);
    const u32 snapshot = env.Alloc(12);
    env.Call(AddressOf(guest::objects::routine::MakeRefSnapshot), source, snapshot);
    EXPECT_EQ(g.Read<u32>(snapshot), c.word0);
    EXPECT_EQ(g.Read<u32>(snapshot + 4), c.word1);
    EXPECT_EQ(g.Read<float>(snapshot + 8), 0.5f);
    // The gain routine receives the address of the level inside the source, not the level itself.
    EXPECT_EQ(gain.calls().back().r[0], source + kSnapshotSourceLevel);
  }
}

}  // namespace
}  // namespace corvale::guest::objects
