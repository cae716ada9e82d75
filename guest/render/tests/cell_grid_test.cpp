// Cell grids: the uniform arrangement against a host reference of its
// rounding, and the nine-slice measurement.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "runtime/base/fused_multiply_add.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

// Address at which SetUp installs the fake method table. The cells built by Grid carry it in their
// first word.
inline constexpr u32 kCellVtable = 0x82010200;
inline constexpr float kHalfStep = -0.5f;  // the title's constant at 0x82001D20

// What one cell was told, with the size and position read through their pointers at the time of
// the call, since the pairs may change before the next cell.
struct Placed {
  u32 cell;
  float w, h, x, y;
  double t;
  u32 a, d;
};

// Fixture that builds grids of fake cells in guest memory. The cells share one fake method, which
// appends to placed, so the order of the records is the order of placement.
class CellGridTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82001D20, kHalfStep);
    place = &env.AddFake("place");
    place->Does([this](PPCContext& c, u8*) {
      placed.push_back({c.r3.u32, g.Read<float>(c.r7.u32), g.Read<float>(c.r7.u32 + 4), g.Read<float>(c.r8.u32),
                        g.Read<float>(c.r8.u32 + 4), c.f[1], c.r4.u32, c.r10.u32});
      // Imitates a cell that writes into the size pair it was handed, to show whether the
      // arrangement reads the pair again.
      if (widen_after_first && placed.size() == 1) g.Write<float>(c.r7.u32, 100.0f);
    });
    std::vector<u32> slots(20, 0);
    // Cells are placed through slot 19, and the other slots stay zero.
    slots[19] = place->address();
    env.PutTitleVtable(kCellVtable, {slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6], slots[7],
                                     slots[8], slots[9], slots[10], slots[11], slots[12], slots[13], slots[14],
                                     slots[15], slots[16], slots[17], slots[18], slots[19]});
  }
  // A rows x columns grid of cells, the cell at index i w_i wide and h_i high;
  // the indices in `missing` are left empty or stale.
  u32 Grid(u8 rows, u8 columns, const std::vector<u32>& missing = {}) {
    const u32 grid = env.Alloc(112), handles = env.Alloc(4 * rows * columns);
    g.Write<u8>(grid + 104, rows);
    g.Write<u8>(grid + 105, columns);
    g.Write<u32>(grid + 108, handles);
    for (u32 i = 0; i < u32{rows} * columns; ++i) {
      // The counter runs on across grids, so two grids in one test never share an entry of the
      // handle table.
      const u32 cell = env.Alloc(96), index = next++;
      g.Write<u32>(cell, kCellVtable);
      // The cell stores its own handle, with the table index in the low half. A handle whose upper
      // half differs from this one counts as stale.
      g.Write<u32>(cell + 68, 0x10000 | index);
      g.Write<float>(cell + 88, 10.0f + static_cast<float>(i));
      g.Write<float>(cell + 92, 50.0f - static_cast<float>(i));
      g.Write<u32>(guest::core::title::kHandleTable + 4 * index, cell);
      cells.push_back(cell);
      bool gone = false;
      for (const u32 m : missing) gone |= m == i;
      // Odd missing positions get a null handle and even ones a handle with the wrong upper half.
      // With {6, 13}, cell 6 is stale and cell 13 is empty.
      g.Write<u32>(handles + 4 * i, gone ? (i % 2 ? 0u : (0x20000 | index)) : (0x10000 | index));
    }
    return grid;
  }
  // Loads the argument registers directly. A size or offset of 0 is a null pointer, and the
  // distinct filler values show which arguments reach the cells: 0xA and 0xD are checked there.
  void Arrange(u32 grid, u32 size, u32 offset, float t) {
    PPCContext& c = env.ctx();
    c.r3.u64 = grid, c.r4.u64 = 0xA, c.r5.u64 = 0xB, c.r6.u64 = 0xC, c.r7.u64 = size, c.r8.u64 = offset;
    c.r9.u64 = 0x99, c.r10.u64 = 0xD;
    c.f[1] = t;
    CallAddress(c, env.base(), AddressOf(routine::CellGridArrangeUniform));
  }
  FakeFunction* place = nullptr;
  std::vector<Placed> placed;
  std::vector<u32> cells;
  bool widen_after_first = false;
  u32 next = 1;
};

TEST_F(CellGridTest, AFiveByFourGridIsPlacedFromTheLastRowUpWithTheTitlesRounding) {
  const u32 grid = Grid(5, 4, {6, 13});
  g.Write<float>(grid + 88, 333.3f);
  g.Write<float>(grid + 92, 177.7f);
  g.Write<float>(grid + 96, 12.34f);
  g.Write<float>(grid + 100, -7.7f);
  const u32 offset = env.Alloc(8);
  g.Write<float>(offset, 0.1f);
  g.Write<float>(offset + 4, 0.3f);
  Arrange(grid, 0, offset, 0.75f);
  ASSERT_EQ(placed.size(), 18u) << "an empty and a stale cell are skipped";
  // Without a size pair the grid's own size is divided by its counts, giving cells of about 83.3
  // by 35.5.
  const float cw = 333.3f / 4.0f, ch = 177.7f / 5.0f;
  const float x0 = 12.34f + 0.1f, y0 = -7.7f + 0.3f;
  // The first row lies (5 - 1) half steps below the centre: -17.77 * 4 - 7.4 = -78.48. The half
  // step is rounded to single first, then the product and the sum are rounded together.
  float y = static_cast<float>(qel::FusedMultiplyAdd(static_cast<float>(ch * kHalfStep), 4.0, y0));
  size_t n = 0;
  for (int r = 4; r >= 0; --r) {
    float x = static_cast<float>(qel::FusedMultiplyAdd(3.0, static_cast<float>(cw * kHalfStep), x0));
    for (u32 c = 0; c < 4; ++c) {
      const u32 i = static_cast<u32>(r) * 4 + c;
      if (i != 6 && i != 13) {
        ASSERT_LT(n, placed.size());
        const Placed& p = placed[n++];
        EXPECT_EQ(p.cell, cells[i]);
        EXPECT_EQ(std::bit_cast<u32>(p.x), std::bit_cast<u32>(x)) << r << "," << c;
        EXPECT_EQ(std::bit_cast<u32>(p.y), std::bit_cast<u32>(y)) << r << "," << c;
        EXPECT_EQ(p.w, cw);
        EXPECT_EQ(p.h, ch);
        EXPECT_EQ(p.t, 0.75);
        EXPECT_EQ(p.a, 0xAu);
        EXPECT_EQ(p.d, 0xDu);
      }
      // A skipped cell still takes up its place. Positions come from repeated addition, so
      // rounding errors build up and c * cw would not always match.
      x = x + cw;
    }
    y = y + ch;
  }
}

TEST_F(CellGridTest, TheSizePairIsReadAgainAfterEachCellAndEdgeSizesPlaceNothing) {
  const u32 grid = Grid(1, 3);
  const u32 size = env.Alloc(8);
  // The pair is the size of the whole grid: 30 / 3 columns gives cells 10 wide, and the first x is
  // -0.5 * 10 * 2 = -10.
  g.Write<float>(size, 30.0f);
  g.Write<float>(size + 4, 6.0f);
  widen_after_first = true;
  Arrange(grid, size, 0, 1.0f);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].x, -10.0f);
  EXPECT_EQ(placed[0].y, 0.0f) << "one row sits at the centre";
  // The cell left 100 in the pair, so x moves from -10 to 90 and then to 190 instead of advancing
  // by 10.
  EXPECT_EQ(placed[1].x, 90.0f) << "the width a cell left in the pair moves x";
  EXPECT_EQ(placed[2].x, 190.0f);

  placed.clear();
  // Four calls that place nothing: a zero t, a zero width, a NaN width and a grid without rows.
  // The width is set back to 30 before the last one, so the row count alone is responsible.
  Arrange(grid, size, 0, 0.0f);
  g.Write<float>(size, 0.0f);
  Arrange(grid, size, 0, 1.0f);
  g.Write<float>(size, std::numeric_limits<float>::quiet_NaN());
  Arrange(grid, size, 0, 1.0f);
  g.Write<float>(size, 30.0f);
  Arrange(Grid(0, 3), size, 0, 1.0f);
  EXPECT_TRUE(placed.empty());
}

TEST_F(CellGridTest, NineSlicesMeasureTheOuterColumnsAndRows) {
  const u32 widths = env.Alloc(16), heights = env.Alloc(16);
  // A marker behind the three floats, to show that no fourth value is written.
  g.Write<u32>(widths + 12, 0x77777777);
  const u32 grid = Grid(3, 3, {4});
  env.Call(AddressOf(routine::CellGridMeasureNineSlice), grid, widths, heights);
  // Cell i is 10 + i wide and 50 - i high.
  EXPECT_EQ(g.Read<float>(widths), 16.0f);
  // The middle column reports 0 although cells 1 and 7 in it are 11 and 17 wide. Column 0 is the
  // largest of 10, 13 and 16.
  EXPECT_EQ(g.Read<float>(widths + 4), 0.0f);
  EXPECT_EQ(g.Read<float>(widths + 8), 18.0f);
  EXPECT_EQ(g.Read<float>(heights), 50.0f);
  EXPECT_EQ(g.Read<float>(heights + 4), 0.0f);
  EXPECT_EQ(g.Read<float>(heights + 8), 44.0f);
  EXPECT_EQ(g.Read<u32>(widths + 12), 0x77777777u);

  // Two columns keep both; a NaN width is taken over a stored value. A grid
  // of five columns and four rows measures its first three only.
  const u32 pair = Grid(2, 2);
  // The last cell is in column 1 and is visited after the cell of width 11, so the NaN has to
  // displace a number already stored.
  g.Write<float>(cells[cells.size() - 1] + 88, std::numeric_limits<float>::quiet_NaN());
  env.Call(AddressOf(routine::CellGridMeasureNineSlice), pair, widths, heights);
  EXPECT_EQ(g.Read<float>(widths), 12.0f);
  EXPECT_TRUE(std::isnan(g.Read<float>(widths + 4)));
  EXPECT_EQ(g.Read<float>(heights), 50.0f);
  EXPECT_EQ(g.Read<float>(heights + 4), 48.0f);
  env.Call(AddressOf(routine::CellGridMeasureNineSlice), Grid(4, 5), widths, heights);
  EXPECT_EQ(g.Read<float>(widths + 8), 27.0f) << "column 2 of row 3";
  EXPECT_EQ(g.Read<float>(heights + 8), 40.0f) << "row 2, all five columns";
  EXPECT_EQ(g.Read<u32>(widths + 12), 0x77777777u);
}

}  // namespace
}  // namespace corvale::guest::render
