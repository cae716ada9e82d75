/*
 * Checks how a grid panel hands sizes and centres to its cells and how it works out the size it
 * wants. The fixture builds a panel in guest memory whose cells share one vtable, and a fake in
 * that vtable stores what a cell is given in `placed`. A test calls `Panel` first, then `Arrange`
 * or the fit routine, and compares `placed` in call order or the size written to `out`. `Panel`
 * replaces `cells` but leaves `placed` alone, so a test that arranges twice clears it in between.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "guest/input/grid_panel.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::input {
namespace {

// One call of the cell's slot. The defaulted comparison is exact on floats, so an expected value
// must equal the rounded result to the last bit.
struct Placed {
  u32 cell;
  float w, h, cx, cy;
  u32 middle;
  bool operator==(const Placed&) const = default;
};

class GridPanelTest : public testing::InputTest {
 protected:
  GridPanelTest() {
    // The first constant scales the extent to reach the low corner, the second to go from a corner
    // to a centre. With width 30 at x 100 the corner is 30 x -0.5 + 100 = 85, and a cell of the
    // full width is centred at 85 + 15 = 100.
    env.PutTitle<float>(guest::core::title::kDepthBias1, -0.5f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    auto& place = env.AddFake("cell slot 19");
    place.Does([this](PPCContext& ctx, u8* base) {
      Guest g(ctx, base);
      EXPECT_EQ(ctx.r4.u32, 11u);
      EXPECT_EQ(ctx.r5.u32, 22u);
      EXPECT_EQ(ctx.r6.u32, 33u);
      EXPECT_EQ(ctx.f[1], 0.25);
      placed.push_back({ctx.r3.u32, g.Read<float>(ctx.r7.u32), g.Read<float>(ctx.r7.u32 + 4), g.Read<float>(ctx.r8.u32),
                        g.Read<float>(ctx.r8.u32 + 4), ctx.r9.u32});
    });
    vtable = env.Alloc(4 * 24);
    g.Write<u32>(vtable + 4 * kGridCellSlot, place.address());
    panel = env.Alloc(128);
  }

  // A panel of rows x columns live cells of one size at (x, y).
  void Panel(u8 rows, u8 columns, float w, float h, float x = 100.0f, float y = 200.0f, float cell_w = 4.0f,
             float cell_h = 6.0f) {
    auto& p = g.At<GridPanel>(panel + kGridPanelFields);
    p.width = w;
    p.height = h;
    p.x = x;
    p.y = y;
    p.rows = rows;
    p.columns = columns;
    const u32 count = u32{rows} * columns;
    p.cells = env.Alloc(4 * (count + 1));
    cells.clear();
    for (u32 i = 0; i < count; ++i) {
      // The counter runs on across calls of `Panel`, so a later panel in the same test gets fresh
      // handle table slots and does not take over those of earlier cells.
      const u32 handle = 0x00100000 + next_handle++;
      const u32 cell = MakeObject(128, handle);
      g.Write<u32>(cell, vtable);
      g.Write<float>(cell + kCellWidth, cell_w);
      g.Write<float>(cell + kCellHeight, cell_h);
      g.Write<u32>(p.cells + 4 * i, handle);
      cells.push_back(cell);
    }
  }
  void Arrange(u32 flags = 1, u32 size = 0, u32 offset = 0) {
    GridPanelArrange(g, panel, 11, 22, 33, size, offset, 0, flags, 0.25f);
  }

  u32 vtable = 0, panel = 0, next_handle = 1;
  std::vector<u32> cells;
  std::vector<Placed> placed;
};

// Columns are 4, 30 - 4 - 4 = 22 and 4 wide, so from x0 = 85 the centres are 87, 100 and 113. Rows
// are placed from the last index to the first with y rising, hence cells 6 to 8 at 188. The last
// word is 1 for a cell in the middle row or the middle column.
TEST_F(GridPanelTest, ThreeByThreeStretchesTheMiddle) {
  Panel(3, 3, 30.0f, 30.0f);
  Arrange();
  // x0 = 100 - 15, y0 = 200 - 15; outer cells 4 x 6, the middle takes the rest.
  const std::vector<Placed> want = {
      {cells[6], 4, 6, 87, 188, 0},  {cells[7], 22, 6, 100, 188, 1},  {cells[8], 4, 6, 113, 188, 0},
      {cells[3], 4, 18, 87, 200, 1}, {cells[4], 22, 18, 100, 200, 1}, {cells[5], 4, 18, 113, 200, 1},
      {cells[0], 4, 6, 87, 212, 0},  {cells[1], 22, 6, 100, 212, 1},  {cells[2], 4, 6, 113, 212, 0},
  };
  EXPECT_EQ(placed, want);
}

// At its address the arrangement takes its eight words in r3..r10 and the
// value each cell is given in f1.
TEST_F(GridPanelTest, AtItsAddressTheCellsTakeTheValueInF1) {
  Panel(1, 1, 30.0f, 30.0f);
  g.ctx.f[1] = 0.25;
  g.CallAt<void>(AddressOf(routine::GridPanelArrange), panel, 11u, 22u, 33u, 0u, 0u, 0u, 1u);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0], (Placed{cells[0], 30, 30, 100, 200, 0}));
}

TEST_F(GridPanelTest, MiddleFlagNeedsBitZero) {
  Panel(3, 3, 30.0f, 30.0f);
  Arrange(2);
  for (const Placed& p : placed) EXPECT_EQ(p.middle, 0u);
}

TEST_F(GridPanelTest, ShapesAndGaps) {
  struct Row {
    const char* what;
    u8 rows, columns;
    // Kills a cell by clearing the handle in the object. The table still points at it, but the two
    // handles no longer agree.
    s32 dead;  // cell index whose handle dies, or -1
    std::vector<Placed> want;
  } rows[] = {
      {"no rows", 0, 3, -1, {}},
      {"no columns", 2, 0, -1, {}},
      {"two columns split the width whatever the cells measure", 1, 2, -1,
       {{0, 20, 40, 90, 200, 0}, {1, 20, 40, 110, 200, 1}}},
      {"a dead cell leaves a gap", 1, 3, 1, {{0, 4, 40, 82, 200, 0}, {2, 4, 40, 118, 200, 0}}},
      {"more rows are arranged as three", 5, 1, -1,
       {{2, 40, 6, 100, 183, 0}, {1, 40, 28, 100, 200, 1}, {0, 40, 6, 100, 217, 0}}},
  };
  // `want` names cells by index, because their guest addresses exist only after `Panel` has run
  // for that row.
  for (const Row& row : rows) {
    placed.clear();
    Panel(row.rows, row.columns, 40.0f, 40.0f);
    if (row.dead >= 0) g.Write<u32>(cells[static_cast<u32>(row.dead)] + 68, 0);
    Arrange();
    std::vector<Placed> want = row.want;
    for (Placed& p : want) p.cell = cells[p.cell];
    EXPECT_EQ(placed, want) << row.what;
  }
}

TEST_F(GridPanelTest, SizeAndOffsetArguments) {
  Panel(1, 1, 30.0f, 30.0f);
  const u32 size = env.Alloc(8);
  g.Write<float>(size, 10.0f);
  g.Write<float>(size + 4, 8.0f);
  const u32 offset = env.Alloc(8);
  g.Write<float>(offset, 1.0f);
  g.Write<float>(offset + 4, -1.0f);
  Arrange(1, size, offset);
  // x0 = -5 + 100 + 1, y0 = -4 + 200 - 1; the one cell spans the size.
  EXPECT_EQ(placed, (std::vector<Placed>{{cells[0], 10, 8, 101, 199, 0}}));
}

// The centre is one fused multiply-add rounded once: width x K4 + x.
TEST_F(GridPanelTest, CentreIsFused) {
  const float k4 = 1.0f + 0x1p-23f;
  env.PutTitle<float>(guest::core::title::kFloatHalf, k4);
  env.PutTitle<float>(guest::core::title::kDepthBias1, 0.0f);
  float w = 0.0f, x = 0.0f, fused = 0.0f, separate = 0.0f;
  // Looks for a width where one rounding and two give different floats. At m = 2, in units of
  // 2^-23, the exact sum is a little over 1 + 4.5 units and rounds up to 5. Rounding the product
  // first leaves exactly 4.5, a tie that goes to the even 4.
  for (u32 m = 1; m < 64 && fused == separate; ++m) {
    w = 1.0f + static_cast<float>(m) * 0x1p-23f;
    x = 0x1p-24f * 3.0f;
    fused = static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(w), k4, x));
    separate = static_cast<float>(static_cast<double>(static_cast<float>(static_cast<double>(w) * k4)) + x);
  }
  ASSERT_NE(fused, separate) << "inputs on which the two roundings differ";
  Panel(1, 1, w, w, x, x);
  Arrange();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].cx, fused);
}

// Every product and sum rounds to single before the next step: 1 + 2^-24 is
// a tie that rounds to 1, where one rounding left out keeps the 2^-24.
TEST_F(GridPanelTest, EachStepOfASumRoundsToSingle) {
  const float tie = 0x1p-24f;
  {
    // x0 = w x corner + x: (1 + 2^-12)^2 rounds to 1 + 2^-11 before x is added.
    env.PutTitle<float>(guest::core::title::kDepthBias1, 1.0f + 0x1p-12f);
    // The product is 1 + 2^-11 + 2^-24 and drops its last term, then adding x = 2^-24 is a tie
    // again. Without the first rounding the two small terms would add up to 2^-23 and survive.
    Panel(1, 1, 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, tie, tie);
    Arrange();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].cx, 1.5f + 0x1p-11f + 0x1p-13f);  // w x 0.5 + x0
    EXPECT_EQ(placed[0].cy, 1.5f + 0x1p-11f + 0x1p-13f);
    env.PutTitle<float>(guest::core::title::kDepthBias1, -0.5f);
  }
  {
    // Three columns: the middle one takes the extent less (first + last),
    // the sum rounded first.
    placed.clear();
    Panel(1, 3, 2.0f, 2.0f, 100.0f, 200.0f, 1.0f, 1.0f);
    // First + last is 1 + 2^-24, which rounds to 1 and leaves 2 - 1 = 1. Unrounded, the middle
    // would be 1 - 2^-24, which a float can hold.
    g.Write<float>(cells[2] + kCellWidth, tie);
    Arrange();
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[1].w, 1.0f);
  }
  {
    // Fitting three columns: last + first, then the middle.
    const u32 a = env.Alloc(8), b = env.Alloc(8), out = env.Alloc(8);
    for (const u32 size : {a, b}) {
      g.Write<float>(size, tie);
      g.Write<float>(size + 4, 1.0f);
    }
    Panel(1, 3, 0.0f, 0.0f, 0.0f, 0.0f, tie, 1.0f);
    g.Write<float>(cells[2] + kCellWidth, 1.0f);
    env.Call(AddressOf(guest::input::routine::GridPanelFitSize), panel, a, b, 0u, out);
    EXPECT_EQ(g.Read<float>(out), 1.0f);
  }
}

// The pairs at `a` and `b` give a largest width of 12 and a largest height of 7. With three
// columns or rows the panel's own 30 stays out of the sum; with one or two it is the largest and
// wins.
TEST_F(GridPanelTest, FitSize) {
  const u32 a = env.Alloc(8);
  const u32 b = env.Alloc(8);
  const u32 out = env.Alloc(8);
  g.Write<float>(a, 10.0f);
  g.Write<float>(a + 4, 7.0f);
  g.Write<float>(b, 12.0f);
  g.Write<float>(b + 4, 3.0f);
  struct Row {
    const char* what;
    u8 rows, columns;
    u32 tile;
    float w, h;
  } rows[] = {
      {"three by three", 3, 3, 0, 4 + 4 + 12, 6 + 6 + 7},
      {"tiled: 12 / 5 rounds to 2 tiles, 7 / 6 to 1", 3, 3, 1, 4 + 4 + 10, 6 + 6 + 6},
      {"two columns take the largest, split", 2, 2, 0, 30, 30},
      {"one column takes the largest", 1, 1, 1, 30, 30},
  };
  for (const Row& row : rows) {
    Panel(row.rows, row.columns, 30.0f, 30.0f);
    // A width of 5 makes tiling visible: 12 / 5 gives 2 tiles, 10 in all. At the usual 4 it would
    // be 3 tiles, 12 again, the same as without tiling.
    if (row.rows == 3) g.Write<float>(cells[1] + kCellWidth, 5.0f);  // the tile cell of the width
    env.Call(AddressOf(guest::input::routine::GridPanelFitSize), panel, a, b, row.tile, out);
    EXPECT_EQ(g.Read<float>(out), row.w) << row.what;
    EXPECT_EQ(g.Read<float>(out + 4), row.h) << row.what;
  }
}

}  // namespace
}  // namespace corvale::guest::input
