// The definition records over chunk files that the test writes, read by the
// core runtime's real stream and chunk reader: ClassD7E6D82A (slot counts
// of 0, 3, 7, huge and negative), Class69, Class776 (versions 0 to 9 and
// version 6's conversions), Class761 (the packed entries of version 1),
// Class46 (damaged counts) and Class77's sized form; then the constructors
// and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/tests/definition_load_test.h"
#include "guest/effects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

using testing::kUntouched;
using testing::Writer;

constexpr u32 kD7Load = 0x821286E0, kD7Copy = 0x821285F8, kD7Delete = 0x82128680;
constexpr u32 kClass69Load = 0x82129520;
constexpr u32 kClass776Construct = 0x8212A5B0, kClass776Load = 0x8212A690;
constexpr u32 kClass761Construct = 0x8212CDF8, kClass761Load = 0x8212D0B0, kClass761Delete = 0x8212D050;
constexpr u32 kClass46Load = 0x8212D518, kClass46Copy = 0x82126520;
constexpr u32 kClass77Construct = 0x8212ABD0, kClass77Sized = 0x8212AE78, kClass77Delete = 0x8212AE20,
              kClass77Copy = 0x8212ADC8;
constexpr u32 kClass82Create = 0x821268F8, kClass82Copy = 0x82126A20;
// Bit patterns of 0.0f and 1.0f, kept as words so that members compare bit for bit.
constexpr u32 kZero = 0, kOne = 0x3F800000;

// Adds the title floats and an owned-pointer reader that these records need to the chunk and heap
// set-up of the load fixture.
class DefinitionRecordsTest : public testing::DefinitionLoadTest {
 protected:
  void SetUp() override {
    // Has to come first, since it checks that the archive files are ready and makes the arena the
    // tests allocate from.
    DefinitionLoadTest::SetUp();
    env.PutTitle<u32>(guest::core::title::kFloatZero, kZero);
    env.PutTitle<u32>(guest::core::title::kFloatOne, kOne);
    // The faked reader takes a count and that many words, then stores the marker with the count:
    // two children leave 0x0A000002 in the member.
    CountedWordsReader(AddressOf(guest::core::routine::LoadOwnedPtrArray), 0x0A000000);
  }
};

TEST_F(DefinitionRecordsTest, ClassD7E6D82AReadsAtMostFiveSlots) {
  struct Case {
    u32 version;
    s32 slots;       // the count in the file
    // Kept apart from the count above so that a file can claim more slots than it holds, as the
    // case with 0x7FFFFFFF and two words does.
    u32 written;     // slot words in the file
    bool accepted;
  };
  // Only version 1 is accepted; the counts then run through none, fewer than five, more than five,
  // negative and huge.
  for (const Case& c : {Case{0, 2, 2, false}, Case{2, 2, 2, false}, Case{1, 0, 0, true}, Case{1, 3, 3, true},
                        Case{1, 7, 7, true}, Case{1, -1, 0, true}, Case{1, 0x7FFFFFFF, 2, true}}) {
    SCOPED_TRACE(c.slots);
    SCOPED_TRACE(c.version);
    // The body follows the order in which the loader reads: the word for +88, two counted arrays,
    // the slot count with its words, and last the float for +120.
    const u32 handle = Chunk(c.version, [&](Writer& w) {
      w.Word(0x88);
      w.Word(2), w.Word(0xAA01), w.Word(0xAA02);
      w.Word(1), w.Word(0x3F000000);
      w.Word(static_cast<u32>(c.slots));
      for (u32 i = 0; i < c.written; ++i) w.Word(0x5100 + i);
      w.Word(0x40490FDB);
    });
    // The two array members start at 0 because the load resizes them and would otherwise take the
    // fill value for an array. The rest keeps the fill, so a member that was not written can be
    // recognised.
    const u32 object = Object(128, {92, 96});  // +124: a guard word past the object's 124 bytes
    EXPECT_EQ(env.Call<u32>(kD7Load, object, handle, 0), c.accepted ? 1u : 0u);
    // Seven slot words from +100 would end with one at +124, so storing more than the five slots
    // and the float allow shows up here.
    EXPECT_EQ(g.Read<u32>(object + 124), kUntouched);
    // Accepted or refused, the load must leave the stream at the end of the chunk, which is the
    // end of this file.
    EXPECT_EQ(Tell(handle), size);
    if (!c.accepted) {
      EXPECT_EQ(g.Read<u32>(object + 88), kUntouched);
      Close(handle);
      continue;
    }
    EXPECT_EQ(g.Read<u32>(object + 88), 0x88u);
    EXPECT_EQ(Values(g.Read<u32>(object + 92)), (std::vector<u32>{0xAA01, 0xAA02}));
    EXPECT_EQ(Values(g.Read<u32>(object + 96)), (std::vector<u32>{0x3F000000}));
    const bool huge = c.slots == 0x7FFFFFFF;
    // Slots expected in the object: 3 gives 3, 7 is cut to 5, and 0, -1 and the huge count give
    // none, although two words follow the last.
    const u32 read = huge || c.slots <= 0 ? 0 : std::min<u32>(static_cast<u32>(c.slots), 5);
    // With a count of 3, +100 to +108 hold 0x5100 to 0x5102, while +112 and +116 keep the fill.
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(object + 100 + 4 * i), i < read ? 0x5100 + i : kUntouched) << i;
    // With seven slots in the file the two surplus words have to be read past, or 0x5105 would
    // land here instead of the float.
    EXPECT_EQ(g.Read<u32>(object + 120), huge ? kUntouched : 0x40490FDBu);  // a huge count skips the chunk
    Close(handle);
  }
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(DefinitionRecordsTest, Class69ReadsTwoListsOrThree) {
  for (const u32 v : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(v);
    const u32 handle = Chunk(v, [&](Writer& w) {
      w.Word(1), w.Word(0x8801);
      w.Word(2), w.Word(0x9201), w.Word(0x9202);
      // The third list is in the file from version 2 on.
      if (v >= 2) w.Word(1), w.Word(0x9601);
    });
    const u32 object = Object(100, {88, 92});
    // A live array is placed in the third member beforehand, so the test can tell a member left
    // alone from one that was loaded: only version 2 may replace it.
    const u32 third = Array(1, 4, 0x77);
    g.Write<u32>(object + 96, third);
    const bool accepted = v == 1 || v == 2;
    EXPECT_EQ(env.Call<u32>(kClass69Load, object, handle, 0), accepted ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size);
    // A refused version leaves the cleared member at 0, which counts as an empty array.
    EXPECT_EQ(Values(g.Read<u32>(object + 88)), accepted ? std::vector<u32>{0x8801} : std::vector<u32>{});
    EXPECT_EQ(Values(g.Read<u32>(object + 92)), accepted ? (std::vector<u32>{0x9201, 0x9202}) : std::vector<u32>{});
    if (v == 2) {
      EXPECT_EQ(Values(g.Read<u32>(object + 96)), std::vector<u32>{0x9601});
    } else {
      EXPECT_EQ(g.Read<u32>(object + 96), third);
    }
    Close(handle);
  }
}

TEST_F(DefinitionRecordsTest, Class776ReadsEachVersionsFields) {
  // These title floats, 10.0 and 11.0, are the values version 3 has to put in +124 and +128,
  // because its file does not carry them.
  env.PutTitle<u32>(guest::core::title::kShapeParameterC, 0x41200000);
  env.PutTitle<u32>(guest::objects::title::kFloat2408, 0x41300000);
  // The frequency is the factor for version 6, whose floats become whole ticks.
  env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 4);
  for (u32 v = 0; v <= 9; ++v) {
    SCOPED_TRACE(v);
    const u32 handle = Chunk(v, [&](Writer& w) {
      w.Word(0x88);
      w.Word(1), w.Word(0xC1);  // first children
      w.Word(0x104);
      w.Word(1), w.Word(0x3F800000);  // floats
      // From version 7 the list is stored as integers and is taken over unchanged.
      if (v >= 7) w.Word(2), w.Word(0xFFFFFFFF), w.Word(7);
      if (v == 6) {
        w.Word(4);
        // Times the frequency of 4, 1.5 becomes 6 and -1.5 becomes -6, or 0xFFFFFFFA. NaN turns
        // into 0x80000000, and 2^31 times 4 is too large and is held at 0x7FFFFFFF.
        for (const u32 f : {0x3FC00000u /* 1.5 */, 0xBFC00000u /* -1.5 */, 0x7FC00000u /* NaN */, 0x4F000000u /* 2^31 */}) w.Word(f);
      }
      if (v <= 2) {
        // No member takes this word, yet the stream position must still end up behind it.
        w.Word(0xBAD0BAD0);  // passed over
        return;
      }
      w.Word(2), w.Word(0xC2), w.Word(0xC3);  // second children
      if (v >= 4) w.Word(0x124), w.Word(0x128);
      if (v >= 8) w.Word(0x132);
      if (v >= 5) w.Word(0x92);
      // One element of three words follows its count; only the count of the loaded array is
      // checked.
      if (v >= 7) w.Word(1), w.Word(1), w.Word(2), w.Word(3);
    });
    const u32 object = Object(144, {108, 112, 140});
    const bool accepted = v >= 1 && v <= 8;
    EXPECT_EQ(env.Call<u32>(kClass776Load, object, handle, 0), accepted ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size);
    if (!accepted) {
      EXPECT_EQ(g.Read<u32>(object + 88), kUntouched);
      Close(handle);
      continue;
    }
    // A member that a version does not carry must keep the fill, since the load itself sets no
    // default for it. The exceptions are +124 and +128 in version 3. The values at +96 and +116
    // are the fake reader's marker with the child count.
    const std::map<u32, u32> words = {
        {88, 0x88}, {92, v >= 5 ? 0x92u : kUntouched}, {96, 0x0A000001}, {104, 0x104},
        {116, v >= 3 ? 0x0A000002u : kUntouched},
        {124, v >= 4 ? 0x124u : (v == 3 ? 0x41200000u : kUntouched)},
        {128, v >= 4 ? 0x128u : (v == 3 ? 0x41300000u : kUntouched)},
        {132, v >= 8 ? 0x132u : kUntouched}, {136, kUntouched}};
    for (const auto& [at, value] : words) EXPECT_EQ(g.Read<u32>(object + at), value) << "+" << at;
    EXPECT_EQ(Values(g.Read<u32>(object + 108)), std::vector<u32>{0x3F800000});
    // From version 7 the file's integers, in version 6 the converted floats, and in older versions
    // an empty array.
    const std::vector<u32> integers = v >= 7 ? std::vector<u32>{0xFFFFFFFF, 7}
                                    : v == 6 ? std::vector<u32>{6, 0xFFFFFFFA, 0x80000000, 0x7FFFFFFF}
                                             : std::vector<u32>{};
    EXPECT_EQ(Values(g.Read<u32>(object + 112)), integers);
    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(object + 140)), v >= 7 ? 1u : 0u);
    Close(handle);
  }
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(DefinitionRecordsTest, Class761PacksVersionOneEntries) {
  struct Case {
    u32 version;
    // One byte per entry: the low bit is a flag and the upper seven bits are a number.
    std::vector<u8> packed;  // version 1
  };
  for (const Case& c : {Case{0, {}}, Case{3, {}}, Case{1, {}}, Case{1, {0x05}}, Case{1, {0x03, 0xFE, 0x81}}, Case{2, {}}}) {
    SCOPED_TRACE(c.packed.size());
    SCOPED_TRACE(c.version);
    const u32 handle = Chunk(c.version, [&](Writer& w) {
      w.Word(0x00010007), w.Word(0x4B4B4B4B);  // the handle: its object record and its key
      w.Byte(1);
      if (c.version == 2) {
        // Version 2 has a count of a whole word and spells out each entry as two bytes and a
        // float; version 1 below has a one-byte count and one-byte entries.
        w.Word(2);
        w.Byte(1), w.Byte(9), w.Word(0x3F000000);
        w.Byte(0), w.Byte(3), w.Word(0x3F800000);
      } else {
        w.Byte(static_cast<u8>(c.packed.size()));
        for (const u8 b : c.packed) w.Byte(b);
      }
      w.Word(0x32323232);
      if (c.version == 2) w.Word(0x24242424), w.Word(0x28282828);
    });
    const u32 object = Object(36, {20});
    const bool accepted = c.version == 1 || c.version == 2;
    EXPECT_EQ(env.Call<u32>(kClass761Load, object, handle, 0), accepted ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size);
    if (!accepted) {
      EXPECT_EQ(g.Read<u32>(object + 12), kUntouched);
      Close(handle);
      continue;
    }
    EXPECT_EQ(g.Read<u32>(object + 12), 0x00010007u);
    EXPECT_EQ(g.Read<u32>(object + 16), 0x4B4B4B4Bu);
    EXPECT_EQ(g.Read<u8>(object + 8), 1u);
    EXPECT_EQ(g.Read<u32>(object + 32), 0x32323232u);
    // The words for +24 and +28 come only with version 2, so version 1 must leave the fill in
    // both.
    EXPECT_EQ(g.Read<u32>(object + 24), c.version == 2 ? 0x24242424u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 28), c.version == 2 ? 0x28282828u : kUntouched);
    const u32 entries = g.Read<u32>(object + 20);
    if (c.version == 2) {
      ASSERT_EQ(core::CountedArrayCount(g, entries), 2u);
      // An entry takes 8 bytes in memory, with its bytes at +0 and +1 and its float at +4. The 9
      // belongs to the first entry, and the float at +12 to the second.
      EXPECT_EQ(g.Read<u8>(entries + 1), 9u);
      EXPECT_EQ(g.Read<u32>(entries + 12), 0x3F800000u);
    } else {
      ASSERT_EQ(core::CountedArrayCount(g, entries), c.packed.size());
      for (u32 i = 0; i < c.packed.size(); ++i) {
        // 0x03 unpacks to 1 and 1, 0xFE to 0 and 127, and 0x81 to 1 and 64.
        EXPECT_EQ(g.Read<u8>(entries + 8 * i), c.packed[i] & 1);
        EXPECT_EQ(g.Read<u8>(entries + 8 * i + 1), c.packed[i] >> 1);
      }
      if (c.packed.size() == 1) {
        // Version 1 stores no float, so the load derives it as the index divided by the count less
        // one. A single entry therefore divides zero by zero.
        EXPECT_TRUE(std::isnan(g.Read<float>(entries + 4)));  // 0 / 0
      }
      if (c.packed.size() == 3) {
        // Three entries are spread evenly from 0 to 1: 0/2, 1/2 and 2/2.
        EXPECT_EQ(g.Read<float>(entries + 4), 0.0f);
        EXPECT_EQ(g.Read<float>(entries + 12), 0.5f);
        EXPECT_EQ(g.Read<float>(entries + 20), 1.0f);
      }
    }
    // Deleting must also let go of the entry array, which shows as a cleared pointer.
    env.Call(kClass761Delete, object, 0);
    EXPECT_EQ(g.Read<u32>(object + 20), 0u);
    Close(handle);
  }
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(DefinitionRecordsTest, Class46ReadsItsArraysAndRefusesDamagedCounts) {
  struct Case {
    const char* name;
    u32 version;
    // Signed 16-bit counts: -2 is written as 0xFFFE and must be read back as negative, giving an
    // empty array instead of 65534 elements.
    s16 records, bytes;
    u8 switch4;
    // The count of the 8-byte elements at +116. 0x40000000 of them would take 2^33 bytes, more
    // than a 32-bit size can express.
    u32 a;
  };
  const Case cases[] = {{"v2", 2, 1, 3, 1, 1}, {"v4", 4, 1, 3, 1, 1}, {"v3", 3, 2, 3, 1, 1},
                        {"switch off", 3, 2, 3, 0, 1}, {"negative", 3, -2, -3, 1, 0},
                        {"huge", 3, 1, 3, 1, 0x40000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 handle = Chunk(c.version, [&](Writer& w) {
      w.Word(0xA), w.Word(0xB);
      w.Half(static_cast<u16>(c.records)), w.Half(static_cast<u16>(c.bytes));
      // Four switches that end up in the bytes at +100 to +103. The third is 2 in the file but is
      // expected as 1, so any nonzero value is stored as 1.
      w.Byte(1), w.Byte(0), w.Byte(2), w.Byte(c.switch4);
      w.Word(c.a), w.Word(1), w.Word(0);  // a, b, c
      w.Word(0xC), w.Word(0xD);
      // A negative count writes no bytes, so the file agrees with a loader that treats it as zero.
      for (s32 i = 0; i < c.bytes; ++i) w.Byte(static_cast<u8>(0xB0 + i));
      if (c.a == 1) for (u32 i = 0; i < 8; ++i) w.Byte(static_cast<u8>(0x80 + i));
      for (u32 i = 0; i < 6; ++i) w.Byte(static_cast<u8>(0x60 + i));
      for (u32 list = 0; list < 3; ++list) w.Word(1), w.Half(static_cast<u16>(0x1280 + list));
      // These records are in the file only when the fourth switch is on and their count is
      // positive; reading them in other cases would shift everything after them.
      if (c.switch4 && c.records > 0) for (s32 i = 0; i < 4 * c.records; ++i) w.Byte(static_cast<u8>(0x40 + i));
      w.Word(2), w.Byte(0x14), w.Byte(0x15);
      w.Word(1), w.Half(0x1480);
    });
    const u32 object = Object(156);  // +152: a guard word past the object's 152 bytes
    // The ten array members have to start empty, or the load would take the fill value for
    // existing arrays.
    for (u32 at = 112; at <= 148; at += 4) g.Write<u32>(object + at, 0);
    g.Write<u32>(object + 140, Array(3, 4, 1));  // emptied or replaced
    const bool accepted = c.version == 3;
    EXPECT_EQ(env.Call<u32>(kClass46Load, object, handle, 0), accepted ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size);
    EXPECT_EQ(g.Read<u32>(object + 152), kUntouched);
    if (!accepted) {
      EXPECT_EQ(g.Read<u32>(object + 88), kUntouched);
      Close(handle);
      continue;
    }
    // The first two words are stored in swapped order: the first goes to +92 and the second to
    // +88.
    EXPECT_EQ(g.Read<u32>(object + 92), 0xAu);
    EXPECT_EQ(g.Read<u32>(object + 88), 0xBu);
    EXPECT_EQ(g.Read<u32>(object + 100), 0x01000100u | c.switch4);
    EXPECT_EQ(g.Read<u32>(object + 104), 0xCu);
    const bool huge = c.a == 0x40000000;
    if (huge) {  // refused: the arrays the counts size are empty and the rest is not read
      for (const u32 at : {112u, 116u, 120u, 124u, 128u, 144u}) EXPECT_EQ(g.Read<u32>(object + at), 0u) << "+" << at;
      Close(handle);
      continue;
    }
    EXPECT_EQ(Values(g.Read<u32>(object + 112), 1),
              c.bytes > 0 ? (std::vector<u32>{0xB0, 0xB1, 0xB2}) : std::vector<u32>{});
    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(object + 116)), c.a);
    if (c.a == 1) {
      // The second word of the 8-byte element, built from the file bytes 0x84 to 0x87 with the
      // highest byte first.
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(object + 116) + 4), 0x84858687u);
    }
    // The last two of the element's six bytes, 0x64 and 0x65, read as one big-endian half.
    EXPECT_EQ(g.Read<u16>(g.Read<u32>(object + 120) + 4), 0x6465u);
    // The third count in the file is 0, so this member stays without an array.
    EXPECT_EQ(g.Read<u32>(object + 124), 0u);
    for (u32 list = 0; list < 3; ++list) EXPECT_EQ(Values(g.Read<u32>(object + 128 + 4 * list), 2), std::vector<u32>{0x1280 + list});
    // Both the negative count and the switched-off case must leave this member empty, which also
    // means giving up the three elements it held before.
    const u32 records = c.switch4 && c.records > 0 ? static_cast<u32>(c.records) : 0;
    ASSERT_EQ(core::CountedArrayCount(g, g.Read<u32>(object + 140)), records);
    if (records == 2) {
      // The second record covers the file bytes 0x44 to 0x47.
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(object + 140) + 4), 0x44454647u);
    }
    EXPECT_EQ(Values(g.Read<u32>(object + 144), 1), (std::vector<u32>{0x14, 0x15}));
    EXPECT_EQ(Values(g.Read<u32>(object + 148), 2), std::vector<u32>{0x1480});
    Close(handle);
  }
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(DefinitionRecordsTest, ConstructorsSetTheirTables) {
  env.PutTitle<u32>(guest::core::title::kShapeParameterC, 0x41200000);
  env.PutTitle<u32>(guest::objects::title::kFloat2408, 0x41300000);
  // The object is filled with a nonzero pattern, so each zero expected below must have been
  // written by the constructor.
  const u32 a = Object(144), owner = 0x0DDBA11;
  EXPECT_EQ(env.Call<u32>(kClass776Construct, a, owner), a);
  // The members at +100 and +120 hold the address of the object itself, so they are compared with
  // it and not with a constant.
  const std::map<u32, u32> class776 = {{0, guest::input::title::kVtable_82005D08}, {88, 0}, {92, 0}, {96, 0}, {100, a},
                                       {104, 1}, {108, 0}, {112, 0}, {116, 0}, {120, a}, {124, 0x41200000},
                                       {128, 0x41300000}, {132, 1}, {136, 0xFFFFFFFF}, {140, 0}};
  for (const auto& [at, value] : class776) EXPECT_EQ(g.Read<u32>(a + at), value) << "+" << at;

  const u32 b = Object(36);
  EXPECT_EQ(env.Call<u32>(kClass761Construct, b, owner), b);
  // Only the byte at +8 is set to 0; the three bytes after it keep the fill, which gives
  // 0x00EEEEEE.
  const std::map<u32, u32> class761 = {{0, guest::effects::title::kClass761Vtable}, {4, owner}, {8, 0x00EEEEEE}, {12, 0},
                                       {16, 0}, {20, 0}, {24, kZero}, {28, kOne}, {32, kZero}};
  for (const auto& [at, value] : class761) EXPECT_EQ(g.Read<u32>(b + at), value) << "+" << at;

  const u32 c = Object(112);
  EXPECT_EQ(env.Call<u32>(kClass77Construct, c, owner), c);
  EXPECT_EQ(g.Read<u32>(c), guest::effects::title::kClass77Vtable);
  EXPECT_EQ(g.Read<u16>(c + 104), 0u);
  EXPECT_EQ(g.Read<u32>(c + 108), 0u);
  EXPECT_EQ(g.Read<u32>(c + 96), kZero);
  // Gives the destructor an array to release, so that the heap check afterwards covers that path
  // too.
  g.Write<u32>(c + 108, Array(2, 4, 0));
  EXPECT_EQ(env.Call<u32>(kClass77Delete, c, 1), c);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(DefinitionRecordsTest, Class77SizedFormChangesNothing) {
  const u32 object = Object(112, {108});
  g.Write<u32>(object + 108, Array(2, 4, 0));
  g.Write<u32>(g.Read<u32>(object + 108), 0);  // empty handles
  g.Write<u32>(g.Read<u32>(object + 108) + 4, 0);
  // A byte snapshot of the whole object, array pointer included, taken before the call so that any
  // write to it shows.
  std::vector<u8> before(g.Host(object), g.Host(object) + 112);
  Writer w;
  for (int i = 0; i < 8; ++i) w.Word(0x11111111);
  const u32 handle = Open(w);
  // Position 6 lies between two words, so the check on the position after the call cannot pass
  // unless the call moves the stream to a multiple of four.
  env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(handle), 6u);
  env.Call(kClass77Sized, object, handle);
  EXPECT_EQ(std::vector<u8>(g.Host(object), g.Host(object) + 112), before);
  EXPECT_EQ(Tell(handle) % 4, 0u);
  EXPECT_TRUE(env.traps().empty());
  Close(handle);
}

TEST_F(DefinitionRecordsTest, CopiesMoveEveryMemberAndAssignTheArrays) {
  // Class46: every plain member, and each array reused on an equal count or
  // replaced otherwise.
  {
    const u32 from = Object(152), to = Object(152);
    const std::map<u32, u32> widths = {{112, 1}, {116, 8}, {120, 6}, {124, 6}, {128, 2}, {132, 2},
                                       {136, 2}, {140, 4}, {144, 1}, {148, 2}};
    for (const auto& [at, width] : widths) {
      // The fill starts from the member's offset, so the arrays differ from each other and from
      // the destination's, which start at 0.
      g.Write<u32>(from + at, Array(2, width, static_cast<u8>(at)));
      // Offsets divisible by 8, such as 112, get the source's count of 2, and the others, such as
      // 116, get 3. The ten members thus alternate between reuse and replacement.
      g.Write<u32>(to + at, Array(at % 8 == 0 ? 2 : 3, width, 0));
    }
    for (u32 at = 88; at < 112; at += 4) g.Write<u32>(from + at, 0x4600 + at);
    std::map<u32, u32> before;
    // The destination's pointers must be noted before the copy, since the copy overwrites those
    // whose counts differ.
    for (const auto& [at, width] : widths) before[at] = g.Read<u32>(to + at);
    EXPECT_EQ(env.Call<u32>(kClass46Copy, to, from), to);
    for (u32 at = 88; at < 112; at += 4) EXPECT_EQ(g.Read<u32>(to + at), 0x4600 + at) << "+" << at;
    for (const auto& [at, width] : widths) {
      const u32 data = g.Read<u32>(to + at);
      if (at % 8 == 0) {
        EXPECT_EQ(data, before[at]) << "+" << at;  // the same count: copied in place
      }
      ASSERT_EQ(core::CountedArrayCount(g, data), 2u) << "+" << at;
      // Compares the contents of both elements, because equal counts alone would not show that the
      // data was moved.
      EXPECT_EQ(std::memcmp(g.Host(data), g.Host(g.Read<u32>(from + at)), 2 * width), 0) << "+" << at;
    }
  }
  // Class77: the Class76 part's four floats, both flag bytes (the padding
  // after them kept) and the handle list, reused on an equal count.
  for (const u32 count : {2u, 3u}) {
    SCOPED_TRACE(count);
    const u32 from = Object(112), to = Object(112);
    for (u32 at = 88; at < 104; at += 4) g.Write<u32>(from + at, 0x7700 + at);
    g.Write<u16>(from + 104, 0x1122);
    g.Write<u32>(from + 108, Array(2, 4, 7));
    g.Write<u32>(to + 108, Array(count, 4, 0));
    const u32 held = g.Read<u32>(to + 108);
    EXPECT_EQ(env.Call<u32>(kClass77Copy, to, from), to);
    for (u32 at = 88; at < 104; at += 4) EXPECT_EQ(g.Read<u32>(to + at), 0x7700 + at) << "+" << at;
    // The two flag bytes 0x11 and 0x22 arrive in the upper half, while the lower half still has
    // the destination's own fill.
    EXPECT_EQ(g.Read<u32>(to + 104), 0x11220000u | (kUntouched & 0xFFFF));
    EXPECT_EQ(Values(g.Read<u32>(to + 108)), Values(g.Read<u32>(from + 108)));
    // The old address must survive when the destination held two elements, like the source, and
    // must change when it held three.
    EXPECT_EQ(g.Read<u32>(to + 108) == held, count == 2);
  }
  // ClassD7E6D82A: the word, both arrays, the five slots and the float.
  {
    const u32 from = Object(124), to = Object(124);
    g.Write<u32>(from + 92, Array(2, 4, 1)), g.Write<u32>(from + 96, Array(1, 4, 9));
    // One destination array matches the source's count and the other member is empty, so the copy
    // goes through both reuse and allocation.
    g.Write<u32>(to + 92, Array(2, 4, 0)), g.Write<u32>(to + 96, 0);
    for (u32 at = 100; at <= 120; at += 4) g.Write<u32>(from + at, 0xD700 + at);
    g.Write<u32>(from + 88, 0xD788);
    EXPECT_EQ(env.Call<u32>(kD7Copy, to, from), to);
    // These are the leading word, the five slots from +100 to +116 and the float at +120.
    for (u32 at : {88u, 100u, 104u, 108u, 112u, 116u, 120u}) EXPECT_EQ(g.Read<u32>(to + at), g.Read<u32>(from + at)) << "+" << at;
    EXPECT_EQ(Values(g.Read<u32>(to + 92)), Values(g.Read<u32>(from + 92)));
    EXPECT_EQ(Values(g.Read<u32>(to + 96)), Values(g.Read<u32>(from + 96)));
    // The fill left a nonzero word here, which the delete would take for a registered handle.
    g.Write<u32>(to + 68, 0);  // no handle to unregister
    EXPECT_EQ(env.Call<u32>(kD7Delete, to, 1), to);
    EXPECT_EQ(g.Read<u32>(to + 92), 0u);
  }
  // Class82A6432D: made by its creator, then a copy of another.
  {
    // The two title values differ, so the table below would show it if they ended up in each
    // other's member.
    env.PutTitle<u32>(guest::core::title::kDepthOffsetScale1, 0x40000064);
    env.PutTitle<u32>(guest::core::title::kDepthOffsetScale2, 0x40000060);
    const u32 factory = env.Alloc(64);
    // The creator takes the heap for the new object from this member of the factory.
    g.Write<u32>(factory + 40, arena);
    const u32 made = env.Call<u32>(kClass82Create, factory, 0x0DDBA11u);
    ASSERT_NE(made, 0u);
    const std::map<u32, u32> created = {{0, guest::input::title::kPartRecordVtable}, {4, 0x0DDBA11}, {44, 0}, {48, 0},
                                        {52, 0}, {56, 10}, {60, 0x40000060}, {64, 0x40000064}, {68, 0}, {72, 0}};
    for (const auto& [at, value] : created) EXPECT_EQ(g.Read<u32>(made + at), value) << "+" << at;
    EXPECT_EQ(g.Read<u8>(made + 8), 0u);
    const u32 from = Object(76);
    for (u32 at = 8; at < 76; at += 4) g.Write<u32>(from + at, 0x8200 + at);
    // Written after the loop, because the loop puts plain numbers into these two members, where
    // the copy expects array pointers.
    g.Write<u32>(from + 48, Array(1, 40, 3)), g.Write<u32>(from + 52, 0);
    EXPECT_EQ(env.Call<u32>(kClass82Copy, made, from), made);
    // The owner at +4 belongs to the object that was made, so the copy must not take over the
    // source's word.
    EXPECT_EQ(g.Read<u32>(made + 4), 0x0DDBA11u);
    for (u32 at = 8; at < 76; at += 4) {
      // The pointer at +48 is expected to lead to an array of the copy's own, so its count and its
      // 40 bytes are compared below instead of the address.
      if (at == 48 || at == 52) continue;
      EXPECT_EQ(g.Read<u32>(made + at), g.Read<u32>(from + at)) << "+" << at;
    }
    ASSERT_EQ(core::CountedArrayCount(g, g.Read<u32>(made + 48)), 1u);
    EXPECT_EQ(std::memcmp(g.Host(g.Read<u32>(made + 48)), g.Host(g.Read<u32>(from + 48)), 40), 0);
  }
  EXPECT_EQ(world.Check(arena), "");
}

// The accessor answers the first extra word of Class46's type record, which
// the getter registers (once: the second call finds the same record).
TEST_F(DefinitionRecordsTest, Class46ExtraWordComesFromItsTypeRecord) {
  // Called before the getter in this test, so the accessor cannot rely on an earlier call having
  // registered the record.
  EXPECT_EQ(env.Call<u32>(0x8212D478), guest::effects::title::kClass46TypeWordA);
  const u32 type = env.Call<u32>(0x821264A8);
  ASSERT_NE(type, 0u);
  EXPECT_EQ(g.Read<u32>(type + 4), 46u);
  // Only the lowest bit of the first word is tested; the other bits are left open.
  EXPECT_EQ(g.Read<u32>(type) & 1, 1u);
  // The same address on the second call shows that no second record was made.
  EXPECT_EQ(env.Call<u32>(0x821264A8), type);
  EXPECT_EQ(env.Call<u32>(0x8212D478), guest::effects::title::kClass46TypeWordA);
}

}  // namespace
}  // namespace corvale::guest::effects
