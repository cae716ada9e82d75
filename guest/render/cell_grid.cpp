// Cell grids: child objects by handle in rows and columns, placed on equal
// slots of a rectangle, and the column widths and row heights of a grid of
// at most three columns and rows.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kDefaultSize = 88;
inline constexpr u32 kCentre = 96;
inline constexpr u32 kRows = 104, kColumns = 105;
inline constexpr u32 kCells = 108;
inline constexpr u32 kCellWidth = 88, kCellHeight = 92;
inline constexpr u32 kSlotPlace = 19;
inline constexpr u32 kMeasured = 3;  // widths and heights kept

u32 LiveCell(Guest& g, u32 grid, u32 index) {
  return core::ResolveHandle(g, g.Read<u32>(g.Read<u32>(grid + kCells) + 4 * index));
}

}  // namespace

// (grid, a, b, c, size, offset, -, d) and f1 = t: every live cell is asked
// to place itself (virtual slot 19) with the slot size and its slot's
// centre, rows from the last up, columns from the first. The size and
// position pairs are frame slots the cells may change: x steps by the size
// pair's width as it is after each cell, y by its height after each row.
// Both multiplicands of the start positions' fused steps are rounded
// products, as the title forms them.
void CellGridArrangeUniform(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 grid = ctx.r3.u32, a = ctx.r4.u32, b = ctx.r5.u32, c = ctx.r6.u32;
  const u32 size = ctx.r7.u32, offset = ctx.r8.u32, d = ctx.r10.u32;
  const double t = ctx.f[1];
  EnterScalarFloatMode(ctx);
  const double zero = g.Read<float>(guest::core::title::kFloatZero);
  const u32 area = size != 0 ? size : grid + kDefaultSize;
  const double width = g.Read<float>(area), height = g.Read<float>(area + 4);
  if (!(width > zero) || !(height > zero) || t == zero) return;
  double x0 = g.Read<float>(grid + kCentre), y0 = g.Read<float>(grid + kCentre + 4);
  if (offset != 0) {
    x0 = AddSingle(x0, g.Read<float>(offset));
    y0 = AddSingle(y0, g.Read<float>(offset + 4));
  }
  const u32 rows = g.Read<u8>(grid + kRows);
  const double k = g.Read<float>(guest::core::title::kDepthBias1);
  const double cell_width = DivideSingle(width, g.Read<u8>(grid + kColumns));
  const double cell_height = DivideSingle(height, rows);
  GuestFrame frame(g, 16);
  const u32 pair = frame.Locals(), position = pair + 8;
  g.Write<float>(pair, static_cast<float>(cell_width));
  g.Write<float>(pair + 4, static_cast<float>(cell_height));
  double y = MultiplyAddSingle(MultiplySingle(cell_height, k), static_cast<double>(rows) - 1.0, y0);
  for (u32 r = rows; r-- > 0;) {
    const u32 columns = g.Read<u8>(grid + kColumns);
    double x = MultiplyAddSingle(static_cast<double>(columns) - 1.0, MultiplySingle(cell_width, k), x0);
    for (u32 col = 0; col < g.Read<u8>(grid + kColumns); ++col) {
      const u32 cell = LiveCell(g, grid, r * g.Read<u8>(grid + kColumns) + col);
      if (cell != 0) {
        g.Write<float>(position, static_cast<float>(x));
        g.Write<float>(position + 4, static_cast<float>(y));
        g.ctx.f[1] = t;
        g.CallVirtual(cell, kSlotPlace, a, b, c, pair, position, 0u, d);
        EnterScalarFloatMode(g.ctx);
      }
      x = AddSingle(x, g.Read<float>(pair));
    }
    y = AddSingle(y, g.Read<float>(pair + 4));
  }
}
GUEST_FUNCTION(0x820BEE10, CellGridArrangeUniform);

// (grid, widths, heights): the widest live cell of each column and the
// tallest of each row, the middle column or row left at zero when there are
// exactly three. Columns and rows past the third have no entry and are
// left out.
void CellGridMeasureNineSlice(Guest& g, u32 grid, u32 widths, u32 heights) {
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  for (u32 i = 0; i < kMeasured; ++i) {
    g.Write<u32>(widths + 4 * i, zero);
    g.Write<u32>(heights + 4 * i, zero);
  }
  const u32 rows = g.Read<u8>(grid + kRows), columns = g.Read<u8>(grid + kColumns);
  if (rows > kMeasured || columns > kMeasured) {
    GUEST_LOG_ONCE(kWarning, "corvale: a {} x {} cell grid was measured as nine slices; past the third only", rows,
                   columns);
  }
  const auto keep_larger = [&](u32 at, u32 cell_field) {
    const float stored = g.Read<float>(at), value = g.Read<float>(cell_field);
    if (!(stored > value)) g.Write<float>(at, value);
  };
  for (u32 r = 0; r < rows; ++r) {
    for (u32 c = 0; c < columns; ++c) {
      const u32 cell = LiveCell(g, grid, r * columns + c);
      if (cell == 0) continue;
      if (c < kMeasured && !(columns == 3 && c == 1)) keep_larger(widths + 4 * c, cell + kCellWidth);
      if (r < kMeasured && !(rows == 3 && r == 1)) keep_larger(heights + 4 * r, cell + kCellHeight);
    }
  }
}
GUEST_FUNCTION(0x820BF000, CellGridMeasureNineSlice);

}  // namespace corvale::guest::render
