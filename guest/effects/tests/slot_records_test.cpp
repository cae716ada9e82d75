// Class16's slot records: the construction of a record's six sub-entries and
// the release of the slot records an object holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/testing/class_row_test.h"

namespace corvale::guest::effects {
namespace {

using SlotRecordsTest = guest::testing::ClassRowTest;

// Checks Class16's slot records at both ends of their life, by filling memory with known values
// and looking at what changed. A record is two blocks of 84 bytes with three entries of 28 each,
// 168 bytes in all; construction zeroes an entry's first 24 bytes and sets the byte after them to
// 1. The allocation is 8 bytes larger, so a write past the end can be seen.
TEST_F(SlotRecordsTest, ConstructionClearsEverySubEntryAndSetsItsFlag) {
  const u32 record = env.Alloc(176);
  for (u32 at = 0; at < 176; ++at) g.Write<u8>(record + at, 0xEE);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class16SlotConstruct), record), record);
  for (const u32 block : {0u, 84u}) {
    for (u32 j = 0; j < 3; ++j) {
      const u32 entry = record + block + 28 * j;
      for (u32 at = 0; at < 24; at += 4) EXPECT_EQ(g.Read<u32>(entry + at), 0u) << block << "/" << j << " +" << at;
      EXPECT_EQ(g.Read<u8>(entry + 24), 1u);
      EXPECT_EQ(g.Read<u8>(entry + 25), 0xEEu) << "the padding is not written";
    }
  }
  EXPECT_EQ(g.Read<u8>(record + 168), 0xEEu) << "nothing past the record";
}

// Each held record is destroyed before its memory is freed, and one record is finished before the
// next begins. Empty slots cause no calls.
TEST_F(SlotRecordsTest, ReleaseDestroysFreesAndClearsEachHeldRecordInSlotOrder) {
  const u32 object = env.Alloc(176);
  const u32 records[6] = {0x40001000, 0, 0x40003000, 0, 0, 0x40006000};
  for (u32 k = 0; k < 6; ++k) g.Write<u32>(object + 148 + 4 * k, records[k]);
  // The words on both sides of the six slots, which run from +148 to +168, must survive the
  // release.
  g.Write<u32>(object + 144, 0x1234);
  g.Write<u32>(object + 172, 0x5678);
  Track(AddressOf(routine::Class16SlotDestroy), 1);
  Track(AddressOf(guest::core::routine::FreeToOwningHeap), 1);
  env.Call(AddressOf(routine::ReleaseSlotRecords), object);
  std::vector<std::string> expected;
  for (const u32 r : records) {
    if (r == 0) continue;
    expected.push_back(Line(AddressOf(routine::Class16SlotDestroy), {r}));
    expected.push_back(Line(AddressOf(guest::core::routine::FreeToOwningHeap), {r}));
  }
  EXPECT_EQ(journal, expected);
  for (u32 k = 0; k < 6; ++k) EXPECT_EQ(g.Read<u32>(object + 148 + 4 * k), 0u);
  EXPECT_EQ(g.Read<u32>(object + 144), 0x1234u);
  EXPECT_EQ(g.Read<u32>(object + 172), 0x5678u);
}

}  // namespace
}  // namespace corvale::guest::effects
