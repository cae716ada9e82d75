/*
 * Checks the initial state of pad blocks and control option records, the reading of controller
 * counters, the mapping of control codes and the copying of whole records. Memory is filled with a
 * known byte before a routine runs, so each byte that the routine leaves alone can be told from
 * one it writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects_engine.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {
namespace {

using PadStatesTest = guest::testing::GuestTest;

TEST_F(PadStatesTest, PadBlocksInitAndTheControllerCounter) {
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0x80000000);  // -0.0 shows the title's value is used
  const u32 block = env.Alloc(sizeof(PadStateBlock));
  std::memset(g.Host(block), 0xEE, sizeof(PadStateBlock));
  env.Call(AddressOf(guest::objects::routine::PadStateBlockInit), block);
  EXPECT_EQ(g.Read<u8>(block + 2063), 0);
  EXPECT_EQ(g.Read<u32>(block + 2064), 41u);
  EXPECT_EQ(g.Read<u8>(block + 2068), 1);
  EXPECT_EQ(g.Read<u8>(block + 2071), 0xEE) << "alignment byte";
  EXPECT_EQ(g.Read<u8>(block + 2080), 1);
  EXPECT_EQ(g.Read<u32>(block + 2084), 0xEEEEEEEEu);
  EXPECT_EQ(g.Read<u32>(block + 2088), 0x80000000u);
  EXPECT_EQ(g.Read<u32>(block + 2100), 0x80000000u);
  EXPECT_EQ(g.Read<u32>(block + 2108), 0u);
  EXPECT_EQ(g.Read<u32>(block + 2112), 0xEEEEEEEEu);

  const s32 counters[] = {5, -3, 9, 2};
  for (u32 i = 0; i < 4; ++i) g.Write<s32>(guest::core::title::kControllerStates + 2116 * i + 2096, counters[i]);
  // A negative index gives the lowest counter of the four, -3 here. If the search ran one record
  // too far, it would return this -100.
  g.Write<s32>(guest::core::title::kControllerStates + 2116 * 4 + 2096, -100);  // past the four records
  const u32 out = env.Alloc(4);
  struct Case {
    // From index 4 upwards there is no record and the output keeps its earlier value, 0x1111.
    s32 index, value;
  } cases[] = {{-1, -3}, {-7, -3}, {0, 5}, {3, 2}, {4, 0x1111}, {0x7FFFFFFF, 0x1111}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    g.Write<s32>(out, 0x1111);
    env.Call(AddressOf(guest::objects::routine::GetControllerCounter), out, c.index);
    EXPECT_EQ(g.Read<s32>(out), c.value);
  }
}

TEST_F(PadStatesTest, ControlCodesMapThroughTheOptionColumns) {
  for (u32 code = 0; code < 128; ++code) {
    env.PutTitle<u8>(guest::core::title::kControlCodeMap + 2 * code, static_cast<u8>(code));
    // Each code has two entries, the code itself and the code with 0x80 added, so a result shows
    // which column it came from.
    env.PutTitle<u8>(guest::core::title::kControlCodeMap + 2 * code + 1, static_cast<u8>(code | 0x80));
  }
  const u32 a = guest::core::title::kControlOptionsA, b = guest::core::title::kControlOptionsB;
  std::memset(g.Host(a), 0xFF, sizeof(ControlOptionRecord));
  std::memset(g.Host(b), 0xFF, sizeof(ControlOptionRecord));
  env.Call(AddressOf(guest::objects::routine::ResetControlOptionRecords));
  for (const u32 r : {a, b}) {
    EXPECT_EQ(g.Read<u8>(r + 2567), 0);
    EXPECT_EQ(g.Read<u8>(r + 2568), 0);
    EXPECT_EQ(g.Read<u8>(r + 2569), 1);
    EXPECT_EQ(g.Read<u8>(r + 2571), 0xFF) << "alignment byte";
    EXPECT_EQ(g.Read<u32>(r + 2572), 0u);
  }
  struct Case {
    u8 option_a, option_b, option_c;
    s32 code;
    u32 mapped;
  } cases[] = {
      {0, 0, 0, 3, 3},       {0, 0, 0, 24, 24},     {0, 0, 0, 88, 0},        {0, 0, 0, 104, 0},
      {0, 0, 0, 87, 87},     {0, 0, 0, 105, 105},   {0, 0, 1, 88, 88},       {1, 1, 0, 24, 24},
      {1, 1, 0, 49, 49},     {1, 1, 0, 23, 23 | 0x80}, {1, 1, 0, 50, 50 | 0x80}, {0, 1, 0, 30, 30 | 0x80},
      {1, 0, 1, 100, 100 | 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    g.Write<u8>(a + 1492, c.option_a);
    g.Write<u8>(a + 1396, c.option_b);
    g.Write<u8>(a + 2116, c.option_c);
    g.Write<u8>(b + 1492, 1 - c.option_a);  // the second record is not read
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MapControlCode), c.code), c.mapped);
  }
}

TEST_F(PadStatesTest, PadAndSnapshotCopiesKeepTheAlignmentBytes) {
  struct Case {
    u32 address, size;
    // Offsets inside the record that the copy must skip, which a plain copy of all bytes would
    // overwrite.
    std::vector<u32> kept;
  } cases[] = {
      {AddressOf(guest::objects::routine::PadStateBlockCopyFrom), 2116, {2071, 2083}},
      {AddressOf(guest::objects::routine::ControlSnapshotCopyFrom), 184, {}},
  };
  for (const Case& c : cases) {
    // Four extra bytes follow each record to reveal a copy that runs past its end.
    const u32 source = env.Alloc(c.size + 4), destination = env.Alloc(c.size + 4);
    // The pattern differs from 0xEE at each offset that must be kept; byte 2071, for example, is
    // 0x46.
    for (u32 i = 0; i < c.size + 4; ++i) g.Write<u8>(source + i, static_cast<u8>(i * 3 + 1));
    std::memset(g.Host(destination), 0xEE, c.size + 4);
    EXPECT_EQ(env.Call<u32>(c.address, destination, source), destination);
    for (u32 i = 0; i < c.size + 4; ++i) {
      const bool kept = i >= c.size || std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end();
      ASSERT_EQ(g.Read<u8>(destination + i), kept ? 0xEE : g.Read<u8>(source + i)) << i;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::objects
