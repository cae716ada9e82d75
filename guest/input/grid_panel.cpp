// Grid panel layout: arranging the cells and fitting the panel's size.
#include "guest/input/grid_panel.h"

#include <algorithm>
#include <cmath>

#include "guest/core/objects.h"
#include "guest/input/controller.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input {

namespace {

// Places the cells of a panel and, in the other direction, works out the panel size that given
// contents need. Arranging measures the cells, shares the panel's extent among the columns and
// rows, then hands each live cell its size and centre through a virtual call. Fitting starts from
// the same measurement but builds each axis up from the contents, and only writes the resulting
// pair. Both take the measurement in a guest stack frame, as two adjacent arrays of three floats.
float Single(double value) { return static_cast<float>(value); }

const GridPanel& Fields(Guest& g, u32 panel) { return g.At<GridPanel>(panel + kGridPanelFields); }

// A stored count above kGridMaxCells is cut down before it is used to index the measured arrays.
u32 Clamped(u8 count) { return std::min<u32>(count, kGridMaxCells); }

// The live cell object at (row, column), or 0.
u32 Cell(Guest& g, u32 panel, u32 row, u32 column) {
  const GridPanel& p = Fields(g, panel);
  // Handles lie row by row, with the stored column count as the stride: with 3 columns, row 1
  // column 2 is entry 5, at byte 20.
  return core::ResolveHandle(g, g.Read<u32>(p.cells + (row * p.columns + column) * 4));
}

// When the two are not ordered a is kept, so a NaN in b is ignored.
float Larger(float a, float b) { return b > a ? b : a; }

// One axis of FitSize: the count of columns (or rows), the panel's default
// extent, the two content extents, the measured extents and the tile cell's
// extent (0 without a tile).
float FitAxis(Guest& g, u32 count, float own, float a, float b, const float measured[3], const u32 tile_cell,
              u32 extent_offset) {
  float first;
  float middle;
  const float last = measured[2];
  // With three cells the measured ends stay and the contents set the middle, so the panel's own
  // extent plays no part; otherwise it acts as a minimum for the contents.
  if (count == 3) {
    middle = Larger(a, b);
    first = measured[0];
  } else if (count == 2) {
    first = middle = Single(MultiplySingle(Larger(Larger(own, a), b), g.Read<float>(guest::core::title::kFloatHalf)));
  } else {
    first = Larger(Larger(own, a), b);
    middle = measured[1];
  }
  if (tile_cell != 0) {
    // The middle becomes a whole number of tiles: 64 over a tile of 20 gives 3.2, rounded to 3, so
    // 60. With measured ends 10 and 12 the axis comes to 82.
    const float t = g.Read<float>(tile_cell + extent_offset);
    // The C runtime's rounding: to the nearest, halves away from zero.
    const float n = std::round(Single(DivideSingle(middle, t)));
    middle = Single(MultiplySingle(n, t));
  }
  return Single(AddSingle(AddSingle(last, first), middle));
}

}  // namespace

void GridPanelArrange(Guest& g, u32 panel, u32 a, u32 b, u32 c, u32 size, u32 offset, u32, u32 flags,
                      float value) {
  GuestFrame frame(g, 64);
  const u32 widths = frame.Locals();
  const u32 heights = widths + 12;
  const u32 cell_size = widths + 32;
  const u32 centre = widths + 48;

  // Without a size argument, the panel's own width and height are used, the first two floats of
  // its fields.
  const u32 pair = size != 0 ? size : panel + kGridPanelFields;
  EnterScalarFloatMode(g.ctx);
  const float w = g.Read<float>(pair);
  const float h = g.Read<float>(pair + 4);
  const float corner = g.Read<float>(guest::core::title::kDepthBias1);
  const float half = g.Read<float>(guest::core::title::kFloatHalf);
  float x0 = Single(AddSingle(MultiplySingle(w, corner), Fields(g, panel).x));
  float y0 = Single(AddSingle(MultiplySingle(h, corner), Fields(g, panel).y));
  if (offset != 0) {
    x0 = Single(AddSingle(x0, g.Read<float>(offset)));
    y0 = Single(AddSingle(y0, g.Read<float>(offset + 4)));
  }

  g.Call(guest::render::routine::CellGridMeasureNineSlice, panel, widths, heights);
  EnterScalarFloatMode(g.ctx);
  const u32 rows = Clamped(Fields(g, panel).rows);
  const u32 columns = Clamped(Fields(g, panel).columns);
  // Makes the cells fill the extent. Of three, the middle takes what the ends leave: 100 with ends
  // 10 and 12 gives 78.
  const auto share = [&](u32 array, u32 count, float extent) {
    if (count == 3) {
      g.Write<float>(array + 4,
                     Single(SubtractSingle(extent, AddSingle(g.Read<float>(array), g.Read<float>(array + 8)))));
    } else if (count == 2) {
      const float part = Single(MultiplySingle(extent, half));
      g.Write<float>(array, part);
      g.Write<float>(array + 4, part);
    } else {
      g.Write<float>(array, extent);
    }
  };
  share(widths, columns, w);
  share(heights, rows, h);

  float y = y0;
  // The last row sits at y0 and row 0 gets the highest y, so rows are walked backwards while y
  // grows.
  for (u32 r = rows; r-- > 0;) {
    const float height = g.Read<float>(heights + 4 * r);
    float x = x0;
    for (u32 column = 0; column < columns; ++column) {
      const float width = g.Read<float>(widths + 4 * column);
      const u32 cell = Cell(g, panel, r, column);
      // An empty cell is not called, but x still advances past it, so its neighbours keep their
      // places.
      if (cell != 0) {
        EnterScalarFloatMode(g.ctx);
        g.Write<float>(centre, Single(MultiplyAddSingle(width, half, x)));
        g.Write<float>(centre + 4, Single(MultiplyAddSingle(height, half, y)));
        g.Write<float>(cell_size, width);
        g.Write<float>(cell_size + 4, height);
        // Bit 0 reaches the whole of row 1 and column 1, five cells of a 3 by 3 grid; the corners
        // get 0.
        const u32 middle = (r == 1 || column == 1) ? (flags & 1) : 0;
        g.CallVirtual(cell, kGridCellSlot, a, b, c, cell_size, centre, middle, value);
      }
      EnterScalarFloatMode(g.ctx);
      x = Single(AddSingle(x, width));
    }
    y = Single(AddSingle(y, height));
  }
}

// The measured arrangement that the shapes' draw dispatch takes when bit 1 of
// the flags is set (bit 0 then marks the middle cells): eight integer
// registers and f1, one more than the typed form carries.
void GridPanelArrangeEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  GridPanelArrange(g, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, ctx.r7.u32, ctx.r8.u32, ctx.r9.u32, ctx.r10.u32,
                   static_cast<float>(ctx.f[1]));
}
GUEST_FUNCTION(0x820F2E70, GridPanelArrangeEntry);

void GridPanelFitSize(Guest& g, u32 panel, u32 size_a, u32 size_b, u32 tile, u32 out) {
  GuestFrame frame(g, 32);
  const u32 widths = frame.Locals();
  const u32 heights = widths + 12;
  g.Call(guest::render::routine::CellGridMeasureNineSlice, panel, widths, heights);
  EnterScalarFloatMode(g.ctx);
  const GridPanel& p = Fields(g, panel);
  const u32 rows = Clamped(p.rows);
  const u32 columns = Clamped(p.columns);
  float measured_w[3];
  float measured_h[3];
  for (u32 i = 0; i < 3; ++i) {
    measured_w[i] = g.Read<float>(widths + 4 * i);
    measured_h[i] = g.Read<float>(heights + 4 * i);
  }
  // Tiling applies only to an axis of three cells, and an unresolved tile cell leaves that axis
  // unrounded.
  const u32 width_tile = tile != 0 && columns == 3 ? Cell(g, panel, 0, 1) : 0;
  const u32 height_tile = tile != 0 && rows == 3 ? Cell(g, panel, 1, 0) : 0;
  const float out_w = FitAxis(g, columns, p.width, g.Read<float>(size_a), g.Read<float>(size_b), measured_w,
                              width_tile, kCellWidth);
  const float out_h = FitAxis(g, rows, p.height, g.Read<float>(size_a + 4), g.Read<float>(size_b + 4), measured_h,
                              height_tile, kCellHeight);
  // Written after every input is read, so out may be the same address as size_a or size_b.
  g.Write<float>(out, out_w);
  g.Write<float>(out + 4, out_h);
}
GUEST_FUNCTION(0x820F30A8, GridPanelFitSize);

}  // namespace corvale::guest::input
