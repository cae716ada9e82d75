/*
 * Calls the guest's word and float cell accessors on an owner built by hand in guest memory and
 * checks which cells they read, write or leave alone. The fixture seeds the cells with distinct
 * words and replaces the two key lookups with fakes that answer from a map per table. A test fills
 * those maps, then compares what the getters return with its expected values and also reads cells
 * straight from memory, so an error shared by a setter and its getter still shows.
 */
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <utility>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/model/model.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

// Differs from zero, so a missing float cell can't be mistaken for zeroed memory.
constexpr float kDefaultFloat = -7.5f;

// A table owner with a word table (+756) and a float table (+752) of two rows
// of four cells each; the locate fakes give each key address its row and
// column by table (column -1: the key's handle no longer resolves; row -1:
// absent).
class CellTableTest : public GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefaultFloat);
    owner = env.Alloc(760);
    for (const u32 at : {752u, 756u}) {
      const u32 rows = env.Alloc(8);
      for (u32 r = 0; r < 2; ++r) {
        const u32 row = env.Alloc(16);
        // The seed encodes its own cell: table 756, row 1, column 2 holds 0xCE110000 + 12096 + 4 +
        // 2 = 0xCE112F46, so a read from the wrong table or row gives a different word.
        for (u32 c = 0; c < 4; ++c) g.Write<u32>(row + 4 * c, 0xCE110000 + at * 16 + r * 4 + c);
        g.Write<u32>(rows + 4 * r, row);
      }
      g.Write<u32>(owner + at, rows);
    }
    for (auto [fake, cells] : {std::pair{&words_locate, &word_cells}, std::pair{&floats_locate, &float_cells}}) {
      auto* map = cells;
      // The fake keeps the map's address and searches it on each call, so a test can assign the
      // map after SetUp has run. The row goes out through r6 and the column through r7.
      fake->Does([this, map](PPCContext& ctx, u8*) {
        EXPECT_EQ(ctx.r3.u32, owner);
        EXPECT_EQ(ctx.r5.u32, 1u);
        const auto it = map->find(ctx.r4.u32);
        const auto [row, column] = it == map->end() ? std::pair{-1, -1} : it->second;
        g.Write<s32>(ctx.r6.u32, row);
        g.Write<s32>(ctx.r7.u32, column);
      });
    }
  }
  u32 Cell(u32 table, s32 row, s32 column) {
    return g.Read<u32>(g.Read<u32>(owner + table) + 4 * static_cast<u32>(row)) + 4 * static_cast<u32>(column);
  }
  u32 GetWord(u32 key) {
    const u32 out = env.Alloc(4);
    // Filled first, so a 0 read back for a missing cell must have been written by the getter.
    g.Write<u32>(out, 0xEEEEEEEE);
    env.Call(AddressOf(guest::script::routine::GetTableWord), out, owner, key);
    return g.Read<u32>(out);
  }
  float GetFloat(u32 key) { return env.Call<float>(AddressOf(guest::script::routine::GetTableFloat), owner, key); }

  u32 owner = 0;
  std::map<u32, std::pair<s32, s32>> word_cells, float_cells;
  FakeFunction& words_locate = env.FakeAt(AddressOf(guest::script::keys::routine::FindWordKeyA), "word cell");
  FakeFunction& floats_locate = env.FakeAt(AddressOf(guest::script::keys::routine::FindRecordKeyB), "float cell");
};

TEST_F(CellTableTest, WordCellsOfPresentAbsentAndStaleKeys) {
  const u32 present = 0x40001000, stale = 0x40001010, absent = 0x40001020, float_only = 0x40001030;
  word_cells = {{present, {1, 2}}, {stale, {0, -1}}};
  float_cells = {{float_only, {0, 0}}};
  EXPECT_EQ(GetWord(present), 0xCE110000u + 756 * 16 + 4 + 2);
  env.Call(AddressOf(guest::script::routine::SetTableWord), owner, present, 0x12345678u);
  EXPECT_EQ(g.Read<u32>(Cell(756, 1, 2)), 0x12345678u);
  EXPECT_EQ(GetWord(present), 0x12345678u);
  // float_only is cell 0, 0 in the float map alone. A word setter that used the float lookup would
  // overwrite that word cell, and the loop below would catch it.
  for (const u32 key : {stale, absent, float_only}) {
    env.Call(AddressOf(guest::script::routine::SetTableWord), owner, key, 0xBADu);
    EXPECT_EQ(GetWord(key), 0u) << std::hex << key;
  }
  for (s32 r = 0; r < 2; ++r)
    for (s32 c = 0; c < 4; ++c) {
      if (r == 1 && c == 2) continue;
      EXPECT_EQ(g.Read<u32>(Cell(756, r, c)), 0xCE110000u + 756 * 16 + static_cast<u32>(r * 4 + c));
    }
}

TEST_F(CellTableTest, FloatCellsRoundToSingleAndMissingOnesGiveTheTitleDefault) {
  const u32 present = 0x40002000, stale = 0x40002010, word_only = 0x40002020;
  float_cells = {{present, {0, 3}}, {stale, {1, -1}}};
  word_cells = {{word_only, {0, 0}}};
  // The value arrives as a double in f1 and is stored rounded to single.
  const double value = 0.1;
  env.Call(AddressOf(guest::script::routine::SetTableFloat), owner, present, value);
  EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(Cell(752, 0, 3))), std::bit_cast<u32>(0.1f));
  EXPECT_EQ(GetFloat(present), 0.1f);
  for (const u32 key : {stale, word_only, 0x40002030u}) {
    env.Call(AddressOf(guest::script::routine::SetTableFloat), owner, key, 5.0);
    EXPECT_EQ(GetFloat(key), kDefaultFloat) << std::hex << key;
  }
  // The stale key gives row 1 with column -1; this is the cell a write would hit if that column
  // were taken as 0.
  EXPECT_EQ(g.Read<u32>(Cell(752, 1, 0)), 0xCE110000u + 752 * 16 + 4);
}

// A table or row pointer of 0 has no cells: nothing is written through the
// low addresses it would give, and the getters give their defaults.
TEST_F(CellTableTest, MissingTablesAndRowsHaveNoCells) {
  // key is row 1, column 1 in both tables, but the word side meets a null row and the float side a
  // null table. other_row lies in word row 0, which has to stay usable while row 1 is missing.
  const u32 key = 0x40003000, other_row = 0x40003010;
  word_cells = {{key, {1, 1}}, {other_row, {0, 1}}};
  float_cells = word_cells;
  g.Write<u32>(g.Read<u32>(owner + 756) + 4, 0);  // word row 1 missing
  g.Write<u32>(owner + 752, 0);                   // no float table
  const u32 low = g.Read<u32>(8);
  env.Call(AddressOf(guest::script::routine::SetTableWord), owner, key, 0xBADu);
  env.Call(AddressOf(guest::script::routine::SetTableFloat), owner, key, 1.0);
  EXPECT_EQ(g.Read<u32>(8), low);
  EXPECT_EQ(GetWord(key), 0u);
  EXPECT_EQ(GetFloat(key), kDefaultFloat);
  env.Call(AddressOf(guest::script::routine::SetTableWord), owner, other_row, 7u);
  EXPECT_EQ(GetWord(other_row), 7u);
}

}  // namespace
}  // namespace corvale::guest::script
