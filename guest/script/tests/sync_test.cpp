// The bit-stream sync context: section rules, the commit's resend and
// collapse, damaged streams, and round trips of the vector helpers, the small
// records, the ramp records, the counted arrays and the child float list
// through the core's real bit streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/objects.h"
#include "guest/script/services/services.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

namespace ca = core::address;
using core::BitStream;
using guest::testing::FakeFunction;

// Counted in bytes, while stream cursors count bits: 512 bytes hold 4096 bits, enough for the
// longest text written below, 200 units of 16 bits (3200 bits) and the fields around it.
constexpr u32 kCapacity = 512;

// Fixture with one bit stream that serves both directions. A test writes through it, sets its
// cursor back to 0 and reads the same bits again. The context points its write and read streams at
// this stream, so a change of mode alone turns a writer into a reader.
class SyncTest : public testing::ObjectWorldTest {
 protected:
  // Rewind needs `buffer` and Context needs `context`, so each allocation comes before the call
  // that uses it. `stream` already exists by then, as its member initializer ran at construction.
  // Neither helper clears the buffer, so bits of an earlier pass stay there until they are written
  // over.
  void SetUp() override {
    testing::PutSyncTitleData(env);
    buffer = env.Alloc(kCapacity);
    Rewind(kCapacity);
    context = env.Alloc(sizeof(BitSyncContext));
    Context(0x1);
  }
  // The stream over the buffer, cursor at 0, with `capacity` bytes.
  void Rewind(s32 capacity) { testing::ResetStream(g, stream, buffer, capacity); }
  // Zeroes the whole context and sets its cursor to -1, so fields such as `low_byte` or
  // `open_state` must be set after this call. The stream keeps its own cursor: switching from
  // write to read mode also needs that cursor set back by hand.
  void Context(u32 mode, s32 slot = 0, u8 force = 0) { testing::ResetContext(g, context, stream, mode, slot, force); }
  // Sets the 16-bit counter with a fixed high byte of 0x12, while the stamps in a state are single
  // bytes. SetNow(77) stores 0x124D, and a stamp taken then reads 0x4D, which is 77.
  void SetNow(u8 now) { g.Write<u16>(guest::script::title::kSyncStampCounter, static_cast<u16>(0x1200 | now)); }
  // Position in bits, not bytes; the exact values expected below show how many bits a routine
  // wrote or read.
  s32 Cursor() { return g.At<BitStream>(stream).cursor; }
  // Bits run from the lowest to the highest within a byte: bit 10 is bit 2 of byte 1.
  u32 Bit(s32 k) { return (g.Read<u8>(buffer + static_cast<u32>(k >> 3)) >> (k & 7)) & 1; }
  // Each call allocates a new zeroed record, so no stamp, sequence or resend count carries over
  // between cases. A sequence of 0 counts as never sent.
  u32 State() {
    const u32 s = env.Alloc(32);
    std::memset(g.Host(s), 0, 32);
    return s;
  }
  // Answers the stream's address when the section is open for its value, and 0 when the caller
  // must write none. After a non-zero answer the value is written and then Commit closes the
  // section.
  u32 WriteFlag(u32 state, s32 age) { return env.Call<u32>(AddressOf(guest::script::routine::BitSyncWriteFlag), context, state, age); }
  // Answers the stream's address when a value follows, and 0 when the section is absent or was
  // only checked. The caller reads the value itself.
  u32 ReadValue(u32 state) { return env.Call<u32>(AddressOf(guest::script::routine::BitSyncReadValue), context, state); }
  // Closes the section that WriteFlag opened. It works on the bits written since then, so nothing
  // outside the section may be written in between.
  void Commit() { env.Call(AddressOf(guest::script::routine::BitSyncCommitValue), context); }
  // The compact form spends 2 bits on 0 and 1 and width + 1 bits on other values, so `compact` and
  // `width` must match the write. A mismatch would leave the cursor out of step for each later
  // read.
  u32 ReadU32(u32 width, bool compact = true) {
    const u32 out = env.Alloc(4);
    env.Call(AddressOf(guest::core::routine::BitStreamReadU32), stream, out, width, compact ? 1u : 0u);
    return g.Read<u32>(out);
  }
  // The words after the given values hold 0xAB bytes, so a writer that takes too many fields sends
  // visible garbage. `size` must cover 4 bytes for each value; the longest list here, 15 floats,
  // needs 60 of the default 64.
  u32 Floats(std::initializer_list<float> values, u32 size = 64) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0xAB, size);
    u32 i = 0;
    for (const float v : values) g.Write<float>(at + 4 * i++, v);
    return at;
  }
  // Fills the memory with 0xCD, so a word that a reader left alone still reads 0xCDCDCDCD. The
  // tests use this to prove where a record ends.
  u32 Blank(u32 size = 64) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0xCD, size);
    return at;
  }

  u32 buffer = 0;
  // Allocated from the base class's `env` as the fixture is constructed, before SetUp runs, which
  // is why SetUp can call Rewind at once.
  u32 stream = env.Alloc(sizeof(BitStream));
  u32 context = 0;
};

// ---------------------------------------------------------------------------
// Opening sections

TEST_F(SyncTest, WriteFlagSectionRules) {
  constexpr u32 k = 6;  // o: slot 0; the two slots' fields do not overlap
  // One call of WriteFlag for slot `k`. The `owner_` fields go to slot 0, which the loop names as
  // the owner, and `counter` holds the resends still due for slot `k`.
  struct Case {
    const char* name;
    u32 mode;
    u8 force, now, stamp, owner_stamp;
    u16 sequence, owner_sequence;
    s8 counter;
    s32 age;
    int bit;  // -1: no bit at all
    u8 stamp_after;
  };
  // Ages are byte differences modulo 256. In the interval cases 100 - 70 = 30 is held back and 100
  // - 69 = 31 goes out; 4 - 250 wraps to 10 and 30 - 250 to 36. The tracked cases compare with
  // `age` instead: 100 - 90 = 10 is below 11, 100 - 89 = 11 is enough. Force, or a sequence of 0,
  // skips that test.
  const Case cases[] = {
      {"interval 30 stamps", 0x201, 0, 100, 70, 0, 5, 0, 0, 0, 0, 70},
      {"interval 31 stamps", 0x201, 0, 100, 69, 0, 5, 0, 0, 0, 1, 100},
      {"interval wraps 250 to 4", 0x201, 0, 4, 250, 0, 5, 0, 0, 0, 0, 250},
      {"interval wraps far enough", 0x201, 0, 30, 250, 0, 5, 0, 0, 0, 1, 30},
      {"tracked never sent", 0x101, 0, 100, 100, 100, 0, 0, 0, 50, 1, 100},
      {"tracked forced", 0x101, 1, 100, 100, 100, 7, 7, 0, 50, 1, 100},
      {"tracked too young", 0x101, 0, 100, 90, 0, 7, 0, 0, 11, 0, 90},
      {"tracked old enough", 0x101, 0, 100, 89, 0, 7, 0, 0, 11, 1, 89},
      {"tracked same as owner", 0x101, 0, 100, 89, 100, 7, 7, 0, 11, 0, 89},
      {"tracked same as owner, resends left", 0x101, 0, 100, 89, 100, 7, 7, 1, 11, 1, 89},
      {"tracked owner stamped earlier", 0x101, 0, 100, 89, 99, 7, 7, 0, 11, 1, 89},
      {"reset", 0x401, 0, 100, 89, 0, 7, 0, 0, 0, -1, 0},
      {"plain write", 0x1, 0, 100, 100, 100, 7, 7, 0, 1000, 1, 100},
  };
  for (const Case& c : cases) {
    Rewind(kCapacity);
    // A context is made anew for each case, because an opened section would otherwise stay open
    // into the next one: no Commit is called here.
    Context(c.mode, k, c.force);
    SetNow(c.now);
    const u32 state = State();
    // Makes slot 0 the owner of slot 6. A tracked section is held back when both sequences agree,
    // the owner's stamp equals the present one and no resends are left; owner stamp 99 against a
    // present 100 already lets it out.
    g.Write<u8>(state + sync_state::Owner(), 0);
    g.Write<u8>(state + sync_state::Stamp(0), c.owner_stamp);
    g.Write<u16>(state + sync_state::Sequence(0), c.owner_sequence);
    g.Write<u8>(state + sync_state::Counter(k), static_cast<u8>(c.counter));
    g.Write<u8>(state + sync_state::Stamp(k), c.stamp);
    g.Write<u16>(state + sync_state::Sequence(k), c.sequence);
    // With the byte preset to ones, a presence bit of 0 can only be seen if the routine really
    // wrote it.
    g.Write<u8>(buffer, 0xFF);
    const u32 s = WriteFlag(state, c.age);
    // Interval sections are stamped as soon as they are let out. Tracked ones keep the old stamp
    // here, 89 in the tracked cases that go out by age, and get the new one at the commit.
    EXPECT_EQ(g.Read<u8>(state + sync_state::Stamp(k)), c.stamp_after) << c.name;
    // Reset mode writes no bit at all: it clears the stamp and sequence of the slot and leaves the
    // stream where it was, so the checks on the presence bit below do not apply.
    if (c.bit < 0) {
      EXPECT_EQ(s, 0u) << c.name;
      EXPECT_EQ(Cursor(), 0) << c.name;
      EXPECT_EQ(g.Read<u16>(state + sync_state::Sequence(k)), 0) << c.name;
      continue;
    }
    EXPECT_EQ(Cursor(), 1) << c.name;
    EXPECT_EQ(Bit(0), static_cast<u32>(c.bit)) << c.name;
    EXPECT_EQ(s, c.bit == 1 ? stream : 0u) << c.name;
    const BitSyncContext& x = g.At<BitSyncContext>(context);
    // A section that was held back must leave no open state, or a later commit would work on bits
    // that are not its own.
    EXPECT_EQ(x.open_state.value(), c.bit == 1 ? state : 0u) << c.name;
    // Both positions are 1, the first bit after the presence bit. The value's bits start there, so
    // the presence bit stays out of the checksum.
    if (c.bit == 1) {
      EXPECT_EQ(x.cursor.value(), 1) << c.name;
      EXPECT_EQ(g.At<BitStream>(stream).checksum_on, 1) << c.name;
      EXPECT_EQ(g.At<BitStream>(stream).checksum_position.value(), 1) << c.name;
    }
  }
}

// Walks one prepared stream of 23 bits with the presence bits at 0, 1, 2, 12 and 22. The first two
// reads take one bit each; each sequence check then takes a presence bit and a 9-bit value, which
// moves the cursor from 2 to 12 and from 12 to 22.
TEST_F(SyncTest, ReadValueRules) {
  // Stream: 0 | 1 | 1 + 0x37 (compact: a 0 bit and 8 bits) | 1 + 0x12 | 1
  env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 0u);
  env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 1u);
  env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 1u);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0x37u, 8u, 1u);
  env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 1u);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0x12u, 8u, 1u);
  env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 1u);
  g.At<BitStream>(stream).cursor = 0;
  const u32 state = State();
  SetNow(77);

  Context(0x802, 1);
  EXPECT_EQ(ReadValue(state), 0u);  // absent: one bit taken
  EXPECT_EQ(Cursor(), 1);
  EXPECT_EQ(ReadValue(state), stream);
  EXPECT_EQ(g.Read<u8>(state + sync_state::Stamp(1)), 77);
  EXPECT_EQ(g.At<BitSyncContext>(context).open_state.value(), state);

  // The sequence check consumes 1 + 9 bits and never opens the section.
  Context(0x1002, 1);
  // This is the context's cursor; the stream's own is already at bit 2 after the two reads above.
  // Both fields must be set after Context, which clears them.
  g.At<BitSyncContext>(context).cursor = 2;
  g.At<BitSyncContext>(context).low_byte = 1;
  // The low byte 0x37 equals the first value in the stream, so with `low_byte` set the check
  // passes. The next check compares the high byte 0x44 with 0x12, fails, and clears the sequence
  // to 0.
  g.Write<u16>(state + sync_state::Sequence(1), 0x4437);
  EXPECT_EQ(ReadValue(state), 0u);
  EXPECT_EQ(Cursor(), 12);
  EXPECT_EQ(g.Read<u16>(state + sync_state::Sequence(1)), 0x4437);  // same low byte: kept
  g.At<BitSyncContext>(context).low_byte = 0;
  EXPECT_EQ(ReadValue(state), 0u);  // high byte 0x44 against 0x12
  EXPECT_EQ(Cursor(), 22);
  EXPECT_EQ(g.Read<u16>(state + sync_state::Sequence(1)), 0);
  EXPECT_EQ(g.At<BitSyncContext>(context).open_state.value(), 0u);

  // Past the capacity every presence bit reads 0.
  g.At<BitStream>(stream).capacity = 2;
  // Two bytes end at bit 16, so bit 22 lies past them. The buffer holds a 1 there, yet the read
  // must answer 0, and so must each of the 40 reads that follow.
  g.At<BitStream>(stream).cursor = 22;
  Context(0x2);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(ReadValue(state), 0u);
}

// Two readers must agree both on the bits and on where the cursor ends. Start -3 begins before the
// buffer, and start 29 has three bits left before the end at bit 32, so nine of its twelve reads
// fall past the capacity.
TEST_F(SyncTest, TakeBitAgreesWithTheCoreReader) {
  for (u32 i = 0; i < 4; ++i) g.Write<u8>(buffer + i, static_cast<u8>(0x5A + 37 * i));
  g.Write<u8>(buffer + 4, 0xFF);  // past the capacity of 4
  for (const s32 start : {-3, 0, 5, 29}) {
    // Rewind also sets the cursor to 0, so the start position has to be written after it.
    Rewind(4);
    g.At<BitStream>(stream).cursor = start;
    std::vector<u32> ours, core_bits;
    for (int i = 0; i < 12; ++i) ours.push_back(TakeBit(g, stream));
    const s32 ours_end = Cursor();
    // Puts the second reader at the same start; the bytes are not changed by reading, so both see
    // the same data.
    g.At<BitStream>(stream).cursor = start;
    for (int i = 0; i < 12; ++i) core_bits.push_back(core::ReadRawBit(g, Ptr<BitStream>{stream}));
    EXPECT_EQ(ours, core_bits) << start;
    EXPECT_EQ(ours_end, Cursor()) << start;
  }
}

// ---------------------------------------------------------------------------
// Closing sections

TEST_F(SyncTest, ChangedValueIsResentTwiceThenCollapses) {
  // The same state and context serve all passes, because the resend count and the remembered value
  // must carry over from one section to the next.
  const u32 state = State();
  Context(0x101, 0);
  // Expected stream position and resend count after the commit. A sent section adds 1 + 33 = 34
  // bits and a collapsed one adds 1: the fourth pass goes from 102 to 103. The change to 2000 sets
  // the count to 2 again.
  struct Pass {
    u32 value;
    s32 cursor_after;
    s8 counter_after;
  };
  // A section: presence bit + a 0 bit + 32 value bits.
  const Pass passes[] = {{1000, 34, 2}, {1000, 68, 1}, {1000, 102, 0}, {1000, 103, 0}, {1000, 104, 0},
                         {2000, 138, 2}, {2000, 172, 1}};
  u8 now = 10;
  for (const Pass& p : passes) {
    // The clock moves before each pass, so the stamp check below shows that a collapsed section is
    // stamped as well as a sent one.
    SetNow(++now);
    const s32 before = Cursor();
    // The section opens in every pass, also in those that collapse: whether the value is unchanged
    // is only known at the commit, after its bits are in the stream.
    ASSERT_EQ(WriteFlag(state, 0), stream) << p.value << " at " << before;
    env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, p.value, 32u, 1u);
    Commit();
    EXPECT_EQ(Cursor(), p.cursor_after) << before;
    EXPECT_EQ(static_cast<s8>(g.Read<u8>(state + sync_state::Counter(0))), p.counter_after) << before;
    // WriteFlag wrote this bit as 1. On a collapse the commit takes the value's bits back and
    // turns the presence bit into 0.
    EXPECT_EQ(Bit(before), p.cursor_after - before > 1 ? 1u : 0u) << before;
    EXPECT_EQ(g.Read<u8>(state + sync_state::Stamp(0)), now);
    EXPECT_EQ(g.At<BitSyncContext>(context).open_state.value(), 0u);
    EXPECT_EQ(g.At<BitSyncContext>(context).cursor.value(), -1);
    EXPECT_EQ(g.At<BitStream>(stream).checksum_on, 0);
  }
  // A reader takes the same sections back.
  const s32 end = Cursor();
  g.At<BitStream>(stream).cursor = 0;
  Context(0x2);
  std::vector<u32> seen;
  // ReadValue takes at least the presence bit, so the loop moves on even over absent sections.
  while (Cursor() < end) {
    if (ReadValue(state) != 0) {
      seen.push_back(ReadU32(32));
    } else {
      // Marks an absent section. This stays distinct because no pass sends the value 0.
      seen.push_back(0);
    }
  }
  EXPECT_EQ(seen, (std::vector<u32>{1000, 1000, 1000, 0, 0, 2000, 2000}));
}

// Four passes are needed: without force the fourth equal value in a row collapses to one bit. With
// force each pass keeps its 34 bits and the resend count stays at 0.
TEST_F(SyncTest, ForcedValuesAreAlwaysSent) {
  const u32 state = State();
  Context(0x101, 1, 1);
  for (int pass = 0; pass < 4; ++pass) {
    const s32 before = Cursor();
    ASSERT_EQ(WriteFlag(state, 200), stream);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 1000u, 32u, 1u);
    Commit();
    EXPECT_EQ(Cursor(), before + 34);
    EXPECT_EQ(g.Read<u8>(state + sync_state::Counter(1)), 0);
  }
}

// A context cursor of -1 means that no section is open, whatever `open_state` holds. The commit
// then only clears the leftover state, and the 33 bits already in the stream stay.
TEST_F(SyncTest, CommitWithoutOpenValueChangesNothing) {
  Context(0x101);
  g.At<BitSyncContext>(context).open_state = 0x1234;
  env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 1000u, 32u, 1u);
  Commit();
  EXPECT_EQ(Cursor(), 33);
  EXPECT_EQ(g.At<BitSyncContext>(context).open_state.value(), 0u);
  EXPECT_EQ(g.At<BitSyncContext>(context).cursor.value(), -1);
  // No stream: nothing either.
  g.At<BitSyncContext>(context).write_stream = 0;
  // The cursor now claims an open section, so the missing write stream alone must stop the commit.
  g.At<BitSyncContext>(context).cursor = 5;
  Commit();
  EXPECT_EQ(Cursor(), 33);
}

// Mode 0x102 opens a section for writing although it has the 0x2 bit that marks readers elsewhere,
// and it needs no state record, so 0 is passed for it. After the commit the stream holds the
// presence bit and the compact byte: 1 + 9 = 10 bits or 1 + 2 = 3.
TEST_F(SyncTest, CountModeSendsTheHashByteOrCollapses) {
  Context(0x102);
  // Must follow Context, which zeroes the field.
  g.At<BitSyncContext>(context).low_byte = 1;
  ASSERT_EQ(WriteFlag(0, 0), stream);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 1000u, 32u, 1u);
  Commit();
  // The section's bits are replaced by the 8-bit value (a 0 bit and 8 bits,
  // or 2 bits for 0 and 1).
  EXPECT_TRUE(Cursor() == 10 || Cursor() == 3) << Cursor();
  EXPECT_EQ(Bit(0), 1u);
  EXPECT_EQ(g.Read<u8>(stream + 17), 1);
}

// ---------------------------------------------------------------------------
// Vectors

TEST_F(SyncTest, VectorHelpersRoundTrip) {
  // `bits` is the whole length expected for the vector, `count` the components that the reader
  // must fill and `packed` the choice between fixed-point and raw floats.
  struct Case {
    u32 writer, reader, count;
    u8 packed;
    s32 bits;
  };
  // A packed component takes the two widths passed below together, 10 + 10 = 20 bits, so two take
  // 40 and three take 60. A raw one takes 32 bits with no compact form.
  const Case cases[] = {
      {AddressOf(guest::script::routine::BitSyncWriteVec2), AddressOf(guest::script::routine::BitSyncReadVec2), 2, 1, 2 * 20},
      {AddressOf(guest::script::routine::BitSyncWriteVec2), AddressOf(guest::script::routine::BitSyncReadVec2), 2, 0, 2 * 32},
      {AddressOf(guest::script::routine::BitSyncWriteVec3), AddressOf(guest::script::routine::BitSyncReadVec3), 3, 1, 3 * 20},
      {AddressOf(guest::script::routine::BitSyncWriteVec3), AddressOf(guest::script::routine::BitSyncReadVec3), 3, 0, 3 * 32},
  };
  for (const Case& c : cases) {
    Rewind(kCapacity);
    // 0 and 1 take the full width too: packed coding has compact coding off.
    const u32 source = Floats({0.0f, 1.0f, -2.75f});
    env.Call(c.writer, source, stream, 10u, 10u, c.packed);
    EXPECT_EQ(Cursor(), c.bits);
    g.At<BitStream>(stream).cursor = 0;
    const u32 out = Blank();
    env.Call(c.reader, out, stream, 10u, 10u, c.packed);
    // The reader must stop exactly where the writer did, or whatever follows a vector in a real
    // stream would be misread.
    EXPECT_EQ(Cursor(), c.bits);
    // The values compare exactly because 0, 1 and -2.75 are multiples of 1/4 and lose nothing in
    // the fixed-point steps.
    for (u32 i = 0; i < c.count; ++i) EXPECT_EQ(g.Read<float>(out + 4 * i), g.Read<float>(source + 4 * i)) << i;
    // The word after the last component must keep its fill: the two-component reader may not touch
    // a third.
    EXPECT_EQ(g.Read<u32>(out + 4 * c.count), 0xCDCDCDCDu);
  }
  for (const u8 packed : {u8{0}, u8{1}}) {
    Rewind(kCapacity);
    // Three rows of 16 bytes with three components each. The 9.0 in each fourth word is not part
    // of the matrix and must not reach the output; the other values are multiples of 1/4 and
    // survive the packing.
    const u32 rows = Floats({1.5f, 2.0f, 3.0f, 9.0f, -1.0f, 0.25f, 0.5f, 9.0f, 4.0f, 5.0f, 6.0f, 9.0f});
    env.Call(AddressOf(guest::script::routine::BitSyncWriteMatrix3), rows, stream, 12u, 6u, packed);
    g.At<BitStream>(stream).cursor = 0;
    const u32 out = Blank();
    env.Call(AddressOf(guest::script::routine::BitSyncReadMatrix3), out, stream, 12u, 6u, packed);
    for (u32 r = 0; r < 3; ++r) {
      for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<float>(out + 16 * r + 4 * i), g.Read<float>(rows + 16 * r + 4 * i));
      EXPECT_EQ(g.Read<u32>(out + 16 * r + 12), 0xCDCDCDCDu) << "fourth word of row " << r;
    }
  }
  // Packed values keep 2^-b steps.
  Rewind(kCapacity);
  // With 4 fraction bits 0.3 becomes 0.3 * 16 = 4.8, rounds to 5 and comes back as 5/16 = 0.3125.
  // The negative value rounds away from 0 in the same way, to -5/16.
  const u32 source = Floats({0.3f, -0.3f});
  env.Call(AddressOf(guest::script::routine::BitSyncWriteVec2), source, stream, 4u, 4u, u8{1});
  g.At<BitStream>(stream).cursor = 0;
  const u32 out = Blank();
  env.Call(AddressOf(guest::script::routine::BitSyncReadVec2), out, stream, 4u, 4u, u8{1});
  EXPECT_EQ(g.Read<float>(out), 5.0f / 16.0f);
  EXPECT_EQ(g.Read<float>(out + 4), -5.0f / 16.0f);
}

// ---------------------------------------------------------------------------
// Small records

TEST_F(SyncTest, RecordWritersAndReadersRoundTrip) {
  // Three floats and the sub-record of three.
  const u32 placement = Floats({1.0f, -2.5f, 3.25f, 0.0f, 7.0f, 8.5f});
  // Six floats in 24 bytes, so the fill at +24 checks the end of the record after the read.
  env.Call(AddressOf(guest::script::routine::PlacementRecordWrite), placement, stream);
  g.At<BitStream>(stream).cursor = 0;
  u32 out = Blank();
  env.Call(AddressOf(guest::script::routine::PlacementRecordRead), out, stream);
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g.Read<float>(out + 4 * i), g.Read<float>(placement + 4 * i)) << i;
  EXPECT_EQ(g.Read<u32>(out + 24), 0xCDCDCDCDu);

  // Three rows written, read back with their fourth words untouched.
  Rewind(kCapacity);
  // Rows are 16 bytes apart and hold three floats each. The 99 values fill the gaps; they would
  // show up in the output if whole rows were copied.
  const u32 rows = Floats({1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12});
  env.Call(AddressOf(guest::script::routine::WriteThreeVectorRecord), rows, stream);
  const s32 written = Cursor();
  g.At<BitStream>(stream).cursor = 0;
  out = Blank();
  env.Call(AddressOf(guest::script::routine::RowsRecordRead), out, stream);
  EXPECT_EQ(Cursor(), written);
  // Offsets are 16 * row + 4 * column for columns 0 to 2.
  for (const u32 at : {0u, 4u, 8u, 16u, 20u, 24u, 32u, 36u, 40u, 48u, 52u, 56u}) {
    EXPECT_EQ(g.Read<float>(out + at), g.Read<float>(rows + at)) << at;
  }
  for (const u32 at : {12u, 28u, 44u}) EXPECT_EQ(g.Read<u32>(out + at), 0xCDCDCDCDu) << at;

  // Two raw floats, a word and four shorts (0 and 1 take two bits each).
  Rewind(kCapacity);
  // Layout: floats at +0 and +4, a word at +8 and four shorts from +12 on, 20 bytes in all.
  const u32 quad = Blank(32);
  g.Write<float>(quad, 1.5f);
  g.Write<float>(quad + 4, -8.0f);
  g.Write<u32>(quad + 8, 0x89ABCDEF);
  const u16 shorts[] = {0, 1, 0xFFFF, 300};
  for (u32 i = 0; i < 4; ++i) g.Write<u16>(quad + 12 + 2 * i, shorts[i]);
  env.Call(AddressOf(guest::script::routine::Vec2QuadRecordWrite), quad, stream);
  // Raw floats take 2 * 32 bits and the word 33; of the shorts, 0 and 1 take 2 bits each, 0xFFFF
  // and 300 take 16 + 1 each.
  EXPECT_EQ(Cursor(), 64 + 33 + 2 + 2 + 17 + 17);
  g.At<BitStream>(stream).cursor = 0;
  out = Blank(32);
  env.Call(AddressOf(guest::script::routine::ReadBaseShortsRecord), out, stream);
  // Covers just the 20 bytes of the record, as both blocks have the same fill behind them anyway.
  EXPECT_EQ(std::memcmp(g.Host(out), g.Host(quad), 20), 0);

  // A keyed pair: the key goes to the id lookup, +4 is cleared.
  Rewind(kCapacity);
  // The pair points to this object, but its address never goes into the stream: the writer sends
  // the id found at +4 of the object.
  const u32 keyed = Blank(16);
  g.Write<u32>(keyed + 4, 0x5150);
  const u32 pair = Blank(32);
  g.Write<u32>(pair, keyed);
  g.Write<u32>(pair + 8, 1);
  g.Write<u32>(pair + 12, 77);
  g.Write<u32>(pair + 16, 0);
  env.Call(AddressOf(guest::script::routine::KeyedPairRecordWrite), pair, stream);
  // The id takes 33 bits, then 1 takes 2, 77 takes 33 and 0 takes 2. The pair's word at +4 is not
  // sent.
  EXPECT_EQ(Cursor(), 33 + 2 + 33 + 2);
  const u32 target = Object();
  u32 looked_up = 0;
  // Stands in for the id lookup: r3 points to the id in guest memory rather than holding it, and
  // the object found goes back in r3.
  env.FakeAt(AddressOf(guest::core::routine::LookupObjectById), "lookup").Does([&](PPCContext& c, u8*) {
    looked_up = g.Read<u32>(c.r3.u32);
    EXPECT_EQ(c.r4.u32, 1u);
    c.r3.u64 = looked_up == 0x5150 ? target : 0;
  });
  g.At<BitStream>(stream).cursor = 0;
  out = Blank(32);
  env.Call(AddressOf(guest::script::routine::ReadRefCounterRecord), out, stream);
  EXPECT_EQ(looked_up, 0x5150u);
  EXPECT_EQ(g.Read<u32>(out), target);
  EXPECT_EQ(g.Read<u32>(out + 4), 0u);
  EXPECT_EQ(g.Read<u32>(out + 8), 1u);
  EXPECT_EQ(g.Read<u32>(out + 12), 77u);
  EXPECT_EQ(g.Read<u32>(out + 16), 0u);
}

// Reads the fields one by one with the core readers, so the test fixes both the order and the
// width of each. A field moved or resized would put all later reads out of step.
TEST_F(SyncTest, RecordStateFieldsInOrder) {
  const u32 record = Blank(40);
  // Sent in 5 bits, which hold 0 to 31, so 21 fits.
  g.Write<u32>(record + 4, 21);
  // Copies the terminator too; without it the string would run on into the fill bytes.
  std::memcpy(g.Host(record + 8), "abc", 4);
  g.Write<float>(record + 28, 1.0f);
  g.Write<u32>(record + 32, 0xDEADBEEF);
  env.Call(AddressOf(guest::script::routine::WriteRecordState), record, stream);
  g.At<BitStream>(stream).cursor = 0;
  EXPECT_EQ(ReadU32(5), 21u);
  const u32 text = Blank(16);
  env.Call(AddressOf(guest::core::routine::BitStreamReadString), stream, text, 16u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(text)), "abc");
  const u32 f = Blank(4);
  env.Call(AddressOf(guest::core::routine::BitStreamReadFloat), stream, f, 1u);
  EXPECT_EQ(g.Read<float>(f), 1.0f);
  EXPECT_EQ(ReadU32(32), 0xDEADBEEFu);
}

// Three pairs of routines share the one record `object`: the first pair sends the generator's
// words, the second a fresh word, the third a participant byte. Each writer must be matched by the
// partner that reads the same width.
TEST_F(SyncTest, GeneratorAndParticipantStates) {
  // The two generator words seed the reader's generator.
  g.Write<u32>(guest::core::title::kSeededSeed, 0x11223344);
  g.Write<u32>(guest::core::title::kSeededCounter, 0x55667788);
  env.Call(AddressOf(guest::script::routine::WriteGeneratorState), 0u, stream);
  // The two words are wiped between write and read, so the values found afterwards can only come
  // from the stream.
  g.Write<u32>(guest::core::title::kSeededSeed, 0);
  g.Write<u32>(guest::core::title::kSeededCounter, 0);
  g.At<BitStream>(stream).cursor = 0;
  const u32 object = Blank(16);
  env.Call(AddressOf(guest::script::routine::RandomSeedSyncReadState), object, stream);
  EXPECT_EQ(g.Read<u32>(object + 4), 0x11223344u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kSeededSeed), 0x11223344u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kSeededCounter), 0x55667788u);

  // One fresh word out, one word consumed by its partner.
  Rewind(kCapacity);
  env.Call(AddressOf(guest::script::routine::RandomSeedSyncWriteState), object, stream);
  const s32 written = Cursor();
  g.At<BitStream>(stream).cursor = 0;
  env.Call<u32>(AddressOf(guest::script::routine::ReadGeneratorWord), object, stream);
  // The word is freshly drawn, so only its length is compared.
  EXPECT_EQ(Cursor(), written);

  // The participant byte, sign-extended into the local participant.
  Rewind(kCapacity);
  // 0xFE takes 1 + 8 = 9 bits. The record gets the byte back unchanged, while the local
  // participant gets it as a signed number, -2.
  g.Write<u8>(object + 4, 0xFE);
  env.Call(AddressOf(guest::script::routine::ParticipantByteWriteState), object, stream);
  EXPECT_EQ(Cursor(), 9);
  g.At<BitStream>(stream).cursor = 0;
  const u32 other = Blank(16);
  env.Call(AddressOf(guest::script::routine::ParticipantByteReadState), other, stream);
  EXPECT_EQ(g.Read<u8>(other + 4), 0xFE);
  EXPECT_EQ(g.Read<s32>(guest::script::title::kLocalParticipant), -2);
}

// Checks a record of four object ids, an optional transform and a text. The loop writes the fields
// with the core writers in the order the reader expects, once with the transform and once without.
TEST_F(SyncTest, RefTransformRecordReadsHandlesTransformAndText) {
  // Objects found by id; one whose table entry is now another object's.
  std::map<u32, u32> by_id;
  // Creates a live object that the faked lookup finds by `id` and that owns entry `index` of the
  // handle table. Both must agree before the reader accepts it.
  auto object = [&](u32 id, u32 index) {
    const u32 o = Object();
    g.Write<u32>(o + 56, 0x10);
    Live(o, index);
    by_id[id] = o;
    return o;
  };
  const u32 a = object(0x100, 5), b = object(0x200, 6), stale = object(0x300, 7);
  // Entry 7 now names `a`, so the lookup still finds the third object but its own entry no longer
  // points back to it. The reader must answer 0 for this id.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 7, a);
  // Id 0 is in no entry of the map, so the empty reference also comes back as 0.
  env.FakeAt(AddressOf(guest::core::routine::LookupObjectById), "lookup").Does([&](PPCContext& c, u8*) {
    const auto it = by_id.find(g.Read<u32>(c.r3.u32));
    c.r3.u64 = it == by_id.end() ? 0 : it->second;
  });
  std::vector<std::vector<double>> angles;
  // Records the three angles and fills the first twelve words, bytes 0 to 47. The position from
  // +48 on therefore comes from the reader and not from this fake.
  env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles), "angles").Does([&](PPCContext& c, u8*) {
    angles.push_back({c.f[1], c.f[2], c.f[3]});
    for (u32 i = 0; i < 12; ++i) g.Write<float>(c.r3.u32 + 4 * i, static_cast<float>(i));
  });
  // A wide text of three units.
  const u32 text = Blank(8);
  for (u32 i = 0; i < 3; ++i) g.Write<u16>(text + 2 * i, static_cast<u16>(0x0410 + i));
  g.Write<u16>(text + 6, 0);
  for (const bool with_transform : {true, false}) {
    Rewind(kCapacity);
    for (const u32 id : {0x100u, 0u, 0x300u, 0x200u}) env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, id, 32u, 1u);
    env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, with_transform ? 1u : 0u);
    if (with_transform) {
      // Position first, then angles, with widths of their own. All six values are multiples of
      // 1/4, so the fixed-point coding returns them exactly.
      for (const float v : {1.5f, -2.0f, 100.25f}) env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream, v, 14u, 11u, 0u);
      for (const float v : {0.25f, 1.0f, -3.5f}) env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream, v, 9u, 2u, 1u);
    }
    env.Call(AddressOf(guest::core::routine::BitStreamWriteWideString), stream, text);
    const s32 written = Cursor();
    g.At<BitStream>(stream).cursor = 0;
    const u32 record = Blank(32), transform = Blank(64), block = Blank(2 * 130);
    // The record must already point to its transform and its text block, as the reader writes
    // through these two pointers. When the stream holds no transform, it clears the first to 0.
    g.Write<u32>(record + 16, transform);
    g.Write<u32>(record + 20, block);
    env.Call(AddressOf(guest::script::routine::ReadRefTransformRecord), record, stream);
    EXPECT_EQ(Cursor(), written);
    EXPECT_EQ(g.Read<u32>(record), a);
    EXPECT_EQ(g.Read<u32>(record + 4), 0u);
    EXPECT_EQ(g.Read<u32>(record + 8), 0u) << "stale handle";
    EXPECT_EQ(g.Read<u32>(record + 12), b);
    (void)stale;
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u16>(block + 2 * i), 0x0410u + i) << i;
    EXPECT_EQ(g.Read<u16>(block + 6), 0u);
    EXPECT_EQ(g.Read<u16>(block + 8), 0xCDCDu) << "the text and its end only";
    if (with_transform) {
      ASSERT_EQ(angles.size(), 1u);
      EXPECT_EQ(angles[0], (std::vector<double>{0.25, 1.0, -3.5}));
      EXPECT_EQ(g.Read<u32>(record + 16), transform);
      EXPECT_EQ(g.Read<float>(transform + 48), 1.5f);
      EXPECT_EQ(g.Read<float>(transform + 52), -2.0f);
      EXPECT_EQ(g.Read<float>(transform + 56), 100.25f);
      EXPECT_EQ(g.Read<u32>(transform + 60), 0xCDCDCDCDu);
    } else {
      EXPECT_EQ(g.Read<u32>(record + 16), 0u);
    }
  }
}

// Shows that the length kept in memory and the length taken from the stream are independent: a
// text that is too long, or has no block to go to, must still be read to its end.
TEST_F(SyncTest, RefTransformRecordTextIsCutAtItsBufferAndSteppedOverWithoutOne) {
  // 200 units: the reader keeps 127 and the end, and reads all of them.
  const u32 text = Blank(2 * 201);
  for (u32 i = 0; i < 200; ++i) g.Write<u16>(text + 2 * i, static_cast<u16>(0x3000 + i));
  g.Write<u16>(text + 400, 0);
  // This name hides the fixture's `buffer` inside the loop; Rewind is a member and still uses the
  // fixture's.
  for (const bool buffer : {true, false}) {
    SCOPED_TRACE(buffer);
    Rewind(kCapacity);
    for (u32 i = 0; i < 4; ++i) env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0u, 32u, 1u);
    env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 0u);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteWideString), stream, text);
    // A marker of 16 plain bits behind the text. If the reader left part of the text in the
    // stream, the marker would not read back as 0x5A5A.
    env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0x5A5Au, 16u, 0u);
    const s32 written = Cursor();
    g.At<BitStream>(stream).cursor = 0;
    const u32 record = Blank(32), block = Blank(2 * 130);
    // A block address of 0 means that no text is wanted; the units are then stepped over.
    g.Write<u32>(record + 20, buffer ? block : 0u);
    env.Call(AddressOf(guest::script::routine::ReadRefTransformRecord), record, stream);
    EXPECT_EQ(ReadU32(16, false), 0x5A5Au) << "the stream is in step after the text";
    EXPECT_EQ(Cursor(), written);
    if (buffer) {
      // Unit 126 is the last of the 127 kept and 127 holds the end, which makes 128 units. The
      // block has room for 130, so unit 128 can show a write past the limit.
      EXPECT_EQ(g.Read<u16>(block + 2 * 126), 0x3000u + 126);
      EXPECT_EQ(g.Read<u16>(block + 2 * 127), 0u);
      EXPECT_EQ(g.Read<u16>(block + 2 * 128), 0xCDCDu) << "nothing past the 128 units";
    }
  }
}

// ---------------------------------------------------------------------------
// Sync methods

TEST_F(SyncTest, SlotObjectStateRoundTrip) {
  env.FakeAt(AddressOf(guest::effects::routine::Class563GetType), "type").Returns(0x563);
  u32 slot_object = 0;
  // Answers with whatever `slot_object` holds at the time of the call, so the test can make the
  // object appear and vanish between calls.
  env.FakeAt(AddressOf(guest::render::routine::FindSlotObjectOfType), "find").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, 0x563u);
    c.r3.u64 = slot_object;
  });
  // Fakes for the methods in slots 38 to 41: two getters that the writer calls and two setters
  // that the reader calls.
  FakeFunction& get_a = env.FakeAt(0x823FE000, "38").Returns(0x12345);
  FakeFunction& get_b = env.FakeAt(0x823FE004, "39").Returns(1);
  FakeFunction& set_a = env.FakeAt(0x823FE008, "40");
  FakeFunction& set_b = env.FakeAt(0x823FE00C, "41");
  const u32 table = env.Alloc(4 * 48);
  // A slot number is an index into a table of 4-byte code addresses, so slot 38 lies at byte 152.
  // The table's 48 entries cover the highest slot used, 41.
  for (const auto& [slot, fake] : {std::pair{38u, &get_a}, {39u, &get_b}, {40u, &set_a}, {41u, &set_b}}) {
    g.Write<u32>(table + 4 * slot, fake->address());
  }
  const u32 o = Blank(64);
  // The first word of an object points to its method table, which is how the routine reaches the
  // fakes.
  g.Write<u32>(o, table);
  const u32 owner = Object();
  const u32 element = Object();
  g.Write<u32>(element + 4, owner);

  slot_object = o;
  Context(0x1);
  env.Call(AddressOf(guest::script::routine::SyncSlotObjectState), element, context);
  slot_object = 0;
  env.Call(AddressOf(guest::script::routine::SyncSlotObjectState), element, context);
  // With an object: presence bit, object bit, 33 bits for 0x12345 and 2 for the value 1, together
  // 37. Without one the two bits stand alone, so 39 in all.
  EXPECT_EQ(Cursor(), (1 + 1 + 33 + 2) + (1 + 1));

  g.At<BitStream>(stream).cursor = 0;
  Context(0x2);
  slot_object = 0;  // read without an object: the values are stepped over
  env.Call(AddressOf(guest::script::routine::SyncSlotObjectState), element, context);
  // All 37 bits are taken although there is no object to give the values to; otherwise the next
  // section would start in the middle of this one.
  EXPECT_EQ(Cursor(), 37);
  EXPECT_TRUE(set_a.calls().empty());
  g.At<BitStream>(stream).cursor = 0;
  slot_object = o;
  env.Call(AddressOf(guest::script::routine::SyncSlotObjectState), element, context);
  ASSERT_EQ(set_a.calls().size(), 1u);
  // Index 1 is the second argument, the value; the first is the object itself.
  EXPECT_EQ(set_a.calls()[0].r[1], 0x12345u);
  EXPECT_EQ(set_b.calls()[0].r[1], 1u);
  EXPECT_EQ(g.At<BitSyncContext>(context).open_state.value(), 0u);
  // The stamping read keeps its stamp in the element's change record (+56),
  // the sync state that the writing side sends the section by.
  g.At<BitStream>(stream).cursor = 0;
  Context(0x802, 1);
  SetNow(0x33);
  // Offset 2 + 1 is the stamp byte of slot 1 within the record. It is cleared first so that the
  // 0x33 found below must come from this read.
  g.Write<u8>(element + 56 + 2 + 1, 0);
  env.Call(AddressOf(guest::script::routine::SyncSlotObjectState), element, context);
  EXPECT_EQ(g.Read<u8>(element + 56 + 2 + 1), 0x33u);
  EXPECT_EQ(set_a.calls().size(), 2u);
}

// One step adds the rate to the value, stops at the target and scales the node's factor at +276.
// The node is then attached again unless the value is 1, and its update method runs in either
// case.
TEST_F(SyncTest, RampUpdateSteps) {
  FakeFunction& attach = env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner), "attach");
  FakeFunction& update = env.FakeAt(0x823FE010, "update");
  struct Case {
    const char* name;
    float value, target, rate;
    float value_after, rate_after, factor_after;
  };
  // Each factor starts at 2.0 and ends at 2.0 times the new value: 0.5 + 0.25 = 0.75 gives 1.5. A
  // step past the target is cut back, so 1.75 + 0.5 = 2.25 becomes 2.0 and the rate 0. For a
  // negative rate the test turns round: 0.5 - 0.5 = 0 lies below 0.25 and becomes 0.25.
  const Case cases[] = {
      {"moving up", 0.5f, 2.0f, 0.25f, 0.75f, 0.25f, 1.5f},
      {"lands on target", 1.5f, 2.0f, 0.5f, 2.0f, 0.0f, 4.0f},
      {"overshoots", 1.75f, 2.0f, 0.5f, 2.0f, 0.0f, 4.0f},
      {"moving down overshoots", 0.5f, 0.25f, -0.5f, 0.25f, 0.0f, 0.5f},
      {"stopped at one", 1.0f, 3.0f, 0.0f, 1.0f, 0.0f, 2.0f},
      {"stopped elsewhere", 3.0f, 3.0f, 0.0f, 3.0f, 0.0f, 6.0f},
  };
  for (const Case& c : cases) {
    const u32 node = Object({{30, &update}});
    g.Write<float>(node + 276, 2.0f);
    const u32 record = Blank(32);
    g.Write<u32>(record + 12, node);
    g.Write<float>(record + 16, c.value);
    g.Write<float>(record + 20, c.target);
    g.Write<float>(record + 24, c.rate);
    // The fakes collect calls over all cases, so each case counts from the totals before its own
    // call.
    const size_t attached = attach.calls().size(), updated = update.calls().size();
    env.Call(AddressOf(guest::script::routine::RampRecordUpdate), record, 0x77u);
    EXPECT_EQ(g.Read<float>(record + 16), c.value_after) << c.name;
    EXPECT_EQ(g.Read<float>(record + 24), c.rate_after) << c.name;
    EXPECT_EQ(g.Read<float>(node + 276), c.factor_after) << c.name;
    // A value of exactly 1 leaves the node where it is; this is the one case here without an
    // attach call.
    EXPECT_EQ(attach.calls().size() - attached, c.value_after != 1.0f ? 1u : 0u) << c.name;
    ASSERT_EQ(update.calls().size() - updated, 1u) << c.name;
    EXPECT_EQ(update.calls().back().r[1], 0x77u);
  }
  // No node: not even the step.
  const u32 idle = Blank(32);
  // A node of 0 ends the call before anything changes, so the rate keeps its 1.0.
  g.Write<u32>(idle + 12, 0);
  g.Write<float>(idle + 24, 1.0f);
  env.Call(AddressOf(guest::script::routine::RampRecordUpdate), idle, 0u);
  EXPECT_EQ(g.Read<float>(idle + 24), 1.0f);
}

// The record sends its rate and one more field, and the reader picks the field's place by the rate
// it got. Writer and reader judge the rate differently, which the third case pins: 0.0625 sends
// the value from +16 and the reader stores it at +20.
TEST_F(SyncTest, RampSyncRoundTrip) {
  env.PutTitle<float>(guest::script::title::kRampTicksPerUnit, 8.0f);
  struct Case {
    float rate, value, target;
    u32 carried, into;  // the field sent and where the reader puts it
  };
  // A rate too small to count as moving sends the value, which the reader
  // takes as the target of its non-zero rate.
  for (const Case c : {Case{0.5f, 0.75f, 1.25f, 20, 20}, Case{0.0f, 0.75f, 1.25f, 16, 16},
                       Case{0.0625f, 0.75f, 1.25f, 16, 20}}) {
    Rewind(kCapacity);
    const u32 record = Blank(32);
    g.Write<float>(record + 16, c.value);
    g.Write<float>(record + 20, c.target);
    g.Write<float>(record + 24, c.rate);
    std::memset(g.Host(record + 28), 0, 4);
    Context(0x3);  // both bits: writes
    env.Call(AddressOf(guest::script::routine::RampRecordSync), record, context);
    g.At<BitStream>(stream).cursor = 0;
    const u32 copy = Blank(32);
    std::memset(g.Host(copy + 28), 0, 4);
    Context(0x2);
    env.Call(AddressOf(guest::script::routine::RampRecordSync), copy, context);
    EXPECT_EQ(g.Read<float>(copy + 24), c.rate);
    EXPECT_EQ(g.Read<float>(copy + c.into), g.Read<float>(record + c.carried)) << c.rate;
    // Only one of the two fields is carried; the other must keep the fill bytes of the copy.
    EXPECT_EQ(g.Read<u32>(copy + (c.into == 16 ? 20 : 16)), 0xCDCDCDCDu) << c.rate;
  }
}

TEST_F(SyncTest, ChannelValueAndCountedArrays) {
  const u32 object = Blank(1024);
  // Three channels of 32 bytes each, so channel 1 starts at +32 and its flags at +56.
  const u32 channels = Blank(96);
  g.Write<u32>(object + 508, channels);
  // With flags 0x5 the call also zeroes the channel's second and third values and leaves 0x1.
  // Channel 2 below has flags 0 and keeps its second value.
  g.Write<u16>(channels + 32 + 24, 0x5);
  env.Call(AddressOf(guest::script::routine::SetChannelValue), object, 1, 4.5f);
  EXPECT_EQ(g.Read<float>(channels + 32), 4.5f);
  EXPECT_EQ(g.Read<float>(channels + 36), 0.0f);
  EXPECT_EQ(g.Read<float>(channels + 40), 0.0f);
  EXPECT_EQ(g.Read<u16>(channels + 56), 0x1);
  g.Write<u16>(channels + 64 + 24, 0);
  env.Call(AddressOf(guest::script::routine::SetChannelValue), object, 2, 1.5f);
  EXPECT_EQ(g.Read<u32>(channels + 68), 0xCDCDCDCDu);  // second value kept without the flag
  g.Write<u32>(object + 508, 0);
  env.Call(AddressOf(guest::script::routine::SetChannelValue), object, 1, 9.0f);  // no channel array: nothing
  EXPECT_EQ(g.Read<float>(channels + 32), 4.5f);

  const u32 member = Blank(4);
  g.Write<u32>(member, 0);
  env.Call(AddressOf(guest::script::routine::WriteFloatArray), member, stream);
  env.Call(AddressOf(guest::script::routine::WriteU16Array), 0u, stream);
  // An array pointer of 0, as well as a member address of 0, is sent as a count of 0, which takes
  // 2 bits each time.
  EXPECT_EQ(Cursor(), 4);
  Rewind(kCapacity);
  g.Write<u32>(member, Counted({std::bit_cast<u32>(2.5f), std::bit_cast<u32>(1.0f)}, 0xC0000000));
  env.Call(AddressOf(guest::script::routine::WriteFloatArray), member, stream);
  // The count 2 takes 33 bits, 2.5 takes 33 and 1.0 takes 2, so the next array starts at bit 68.
  EXPECT_EQ(Cursor(), 33 + 33 + 2);
  // Two words hold the four shorts 1, 2, 0xFFFF and 0. The count lies in the word before the data
  // and is lowered to 3 below, so the last short is left out.
  const u32 shorts = Counted({0x00010002, 0xFFFF0000});
  g.Write<u32>(member, shorts);
  g.Write<u32>(shorts - 4, 3);
  env.Call(AddressOf(guest::script::routine::WriteU16Array), member, stream);
  g.At<BitStream>(stream).cursor = 68;
  EXPECT_EQ(ReadU32(32), 3u);
  EXPECT_EQ(ReadU32(16), 1u);
  EXPECT_EQ(ReadU32(16), 2u);
  EXPECT_EQ(ReadU32(16), 0xFFFFu);
}

// ---------------------------------------------------------------------------
// The time step and the child float list

class ChildFloatsTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    env.FakeAt(AddressOf(guest::script::routine::Class357GetType), "357").Returns(0x357);
    // Hands out the list built by Owner for the type 0x357. An owner without an entry gets a new
    // one holding 0, which the routine sees as having no list.
    env.FakeAt(AddressOf(guest::core::routine::FindChildForType), "find").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r4.u32 == 0x357 ? lists[c.r3.u32] : 0;
    });
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    g.Write<s32>(guest::core::title::kTicksPerFrame, 60);
  }
  // An owner whose list holds children with these values, in a circle.
  u32 Owner(const std::vector<float>& values) {
    const u32 owner = env.Alloc(6432);
    std::memset(g.Host(owner), 0, 6432);
    const u32 list = Blank(16);
    std::vector<u32> children;
    for (const float v : values) {
      children.push_back(Blank(96));
      g.Write<float>(children.back() + 88, v);
    }
    // Each child's link at +72 names the next and the last one names the first: with three
    // children, index (2 + 1) % 3 = 0. An empty list never enters the loop, so there is no
    // division by 0.
    for (size_t i = 0; i < children.size(); ++i) g.Write<u32>(children[i] + 72, children[(i + 1) % children.size()]);
    g.Write<u32>(list + 12, children.empty() ? 0 : children[0]);
    lists[owner] = list;
    return owner;
  }
  // Follows the links from the head until they return to it or reach 0. A ring that bypasses the
  // head would never end here, so it must not be given one.
  std::vector<float> Values(u32 owner) {
    std::vector<float> out;
    const u32 first = g.Read<u32>(lists[owner] + 12);
    for (u32 c = first; c != 0;) {
      out.push_back(g.Read<float>(c + 88));
      c = g.Read<u32>(c + 72);
      if (c == first) break;
    }
    return out;
  }
  // List object by owner address, shared by Owner, Values and the faked lookup.
  std::map<u32, u32> lists;
};

// Mode bit 0x2000 adds the time step to the child floats, and both sides must agree on it, since
// the stream does not tell the reader. The second case leaves the bit out, and the time step must
// then stay as the reader had it.
TEST_F(ChildFloatsTest, RoundTripsAtTheFixedPointPrecision) {
  struct Case {
    u32 mode_bits;
    std::vector<float> values;
  };
  for (const Case& c : {Case{0x2000, {3.14159f, -1000.001f, 0.0f, 1.0f}}, Case{0, {-7.3f}}}) {
    Rewind(kCapacity);
    g.Write<float>(guest::script::title::kTimeStep, 0.125f);
    const u32 writer = Owner(c.values);
    Context(0x1 | c.mode_bits);
    env.Call(AddressOf(guest::script::routine::SyncTimeStepAndChildFloats), writer, context);
    g.At<BitStream>(stream).cursor = 0;
    // Changed between write and read, so 0.125 afterwards proves that the value came through the
    // stream.
    g.Write<float>(guest::script::title::kTimeStep, 9.0f);
    // The reader's list has the same number of children; each starts at 42, so one that is skipped
    // would be noticed.
    const u32 reader = Owner(std::vector<float>(c.values.size(), 42.0f));
    Context(0x2 | c.mode_bits);
    env.Call(AddressOf(guest::script::routine::SyncTimeStepAndChildFloats), reader, context);
    EXPECT_EQ(g.Read<float>(guest::script::title::kTimeStep), c.mode_bits != 0 ? 0.125f : 9.0f);
    if (c.mode_bits != 0) {
      EXPECT_EQ(g.Read<s32>(guest::core::title::kWorldTimeStep), 8);
    }
    std::vector<float> expected;
    // Floats travel in steps of 1/2048. 3.14159 * 2048 is about 6433.97, rounds to 6434 and
    // returns as 3.1416015625, not as the value written.
    for (const float v : c.values) expected.push_back(std::round(static_cast<double>(v) * 2048.0) / 2048.0);
    EXPECT_EQ(Values(reader), expected);
  }
}

// The walk over the children has three ways to end: no list, a bound on the number of steps, and a
// link of 0. Coming back to the head is covered by the round trip.
TEST_F(ChildFloatsTest, MissingListAndEndlessRingsEndTheWalk) {
  // No list object: no children on either side, and both agree.
  const u32 bare = env.Alloc(6432);
  std::memset(g.Host(bare), 0, 6432);
  Context(0x1);
  env.Call(AddressOf(guest::script::routine::SyncTimeStepAndChildFloats), bare, context);
  EXPECT_EQ(Cursor(), 2);
  // A ring whose tail loops back past its head stops at the walk bound.
  const u32 owner = Owner({1.0f, 2.0f, 3.0f});
  const u32 second = g.Read<u32>(g.Read<u32>(lists[owner] + 12) + 72);
  // The third child now points to the second instead of the head, so the links run 1, 2, 3, 2, 3
  // and so on and never meet the head again.
  g.Write<u32>(g.Read<u32>(second + 72) + 72, second);
  Rewind(1 << 16);
  // Rewind has just given the stream a capacity of 65536 bytes over the fixture's 512-byte buffer,
  // so the larger buffer must be set before anything is written. The next Rewind puts the small
  // one back.
  g.At<BitStream>(stream).buffer = env.Alloc(1 << 16);
  Context(0x1);
  env.Call(AddressOf(guest::script::routine::SyncTimeStepAndChildFloats), owner, context);
  // The range follows from a bound of 30000 children at no more than 29 bits each, after the 2
  // bits that come first.
  EXPECT_LE(Cursor(), 2 + 30000 * 29);
  EXPECT_GE(Cursor(), 2 + 30000 * 2);
  // A 0 link ends the walk too.
  const u32 open = Owner({1.5f, 2.5f});
  g.Write<u32>(g.Read<u32>(g.Read<u32>(lists[open] + 12) + 72) + 72, 0);
  Rewind(kCapacity);
  Context(0x1);
  env.Call(AddressOf(guest::script::routine::SyncTimeStepAndChildFloats), open, context);
  // The fixed part takes 2 bits and each of the two children 29, which makes 60.
  EXPECT_EQ(Cursor(), 2 + 2 * 29);
}

// ---------------------------------------------------------------------------
// Damaged streams

TEST_F(SyncTest, DamagedStreamsReadWithinTheirData) {
  // Builds one good stream of three ramps and a slot section, then reads damaged copies of it:
  // first cut at every bit, then with random bytes changed.
  env.PutTitle<float>(guest::script::title::kRampTicksPerUnit, 8.0f);
  env.FakeAt(AddressOf(guest::effects::routine::Class563GetType), "type").Returns(0x563);
  env.FakeAt(AddressOf(guest::render::routine::FindSlotObjectOfType), "find").Returns(0);
  // Several sections of several kinds.
  const u32 element = Object();
  g.Write<u32>(element + 4, Object());
  std::vector<u32> ramps;
  for (int i = 0; i < 3; ++i) {
    ramps.push_back(Blank(32));
    std::memset(g.Host(ramps.back() + 28), 0, 4);
    g.Write<float>(ramps.back() + 16, 0.5f * static_cast<float>(i));
    g.Write<float>(ramps.back() + 24, 0.25f);
  }
  Context(0x1);
  for (const u32 r : ramps) env.Call(AddressOf(guest::script::routine::RampRecordSync), r, context);
  env.Call(AddressOf(guest::script::routine::SyncSlotObjectState), element, context);
  // The length in bits sets the range of cuts; the copy below rounds it up to whole bytes.
  const s32 bits = Cursor();
  std::vector<u8> clean(g.Host(buffer), g.Host(buffer) + (bits + 7) / 8);
  // The 64 extra bytes leave room for the guard even behind a capacity of kCapacity.
  const u32 data = env.Alloc(kCapacity + 64);
  // A fixed seed, so the same damage comes up in each run and a failure can be repeated.
  std::mt19937 random(83);
  // Reads the sections in the order they were written. The stream moves to `data` and the guard is
  // laid down again on each call, as its place depends on the capacity.
  auto read_all = [&](s32 capacity) {
    // The damaged bytes sit at the end of the region, before a guard.
    std::memset(g.Host(data + static_cast<u32>(capacity)), 0xEE, 64);
    g.At<BitStream>(stream).buffer = data;
    g.At<BitStream>(stream).capacity = capacity;
    g.At<BitStream>(stream).cursor = 0;
    Context(0x2);
    for (const u32 r : ramps) env.Call(AddressOf(guest::script::routine::RampRecordSync), r, context);
    env.Call(AddressOf(guest::script::routine::SyncSlotObjectState), element, context);
  };
  // Runs from an empty stream to the whole one, both ends included. The clean bytes are copied
  // back first, because the step before cleared bits and laid its guard over them.
  for (s32 cut = 0; cut <= bits; ++cut) {
    std::memset(g.Host(data), 0, kCapacity);
    std::memcpy(g.Host(data), clean.data(), clean.size());
    // Bits past the cut are cleared; bytes past the capacity are never read.
    for (s32 k = cut; k < bits; ++k) g.Write<u8>(data + static_cast<u32>(k >> 3), g.Read<u8>(data + static_cast<u32>(k >> 3)) & ~(1u << (k & 7)));
    // Rounds up to the byte that holds the cut. For a cut of 10 bits the capacity is 2 bytes: bits
    // 10 to 15 are zeros and the guard starts at byte 2.
    read_all((cut + 7) / 8);
  }
  // The length stays whole here and the contents change: up to three bytes get random values, as
  // the same place may be hit twice. This can alter presence bits and so shift all sections behind
  // them.
  for (int trial = 0; trial < 200; ++trial) {
    std::memcpy(g.Host(data), clean.data(), clean.size());
    for (int f = 0; f < 3; ++f) g.Write<u8>(data + random() % clean.size(), static_cast<u8>(random()));
    read_all(static_cast<s32>(clean.size()));
  }
  SUCCEED();
}

}  // namespace
}  // namespace corvale::guest::script
