#pragma once

// A grid panel of up to three rows and three columns of cell objects: the
// arrangement that hands every cell its rectangle, and the outer size the
// panel needs around its content.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

struct GridPanel {
  be<float> width;
  be<float> height;
  be<float> x;
  be<float> y;
  u8 rows;
  u8 columns;
  u8 pad[2];
  be<u32> cells;  // rows x columns object handles, row by row
};
GUEST_SIZE(GridPanel, 24);
inline constexpr u32 kGridPanelFields = 88;  // where the fields above start in the panel object

// A cell object's size.
inline constexpr u32 kCellWidth = 88;
inline constexpr u32 kCellHeight = 92;
inline constexpr u32 kGridCellSlot = 19;  // (cell, a, b, c, size pair, centre pair, middle, value)
// The column and row arrays hold three entries; more rows or columns are
// arranged as three.
inline constexpr u32 kGridMaxCells = 3;

void GridPanelArrange(Guest& g, u32 panel, u32 a, u32 b, u32 c, u32 size, u32 offset, u32 spare, u32 flags,
                      float value);
void GridPanelFitSize(Guest& g, u32 panel, u32 size_a, u32 size_b, u32 tile, u32 out);

}  // namespace corvale::guest::input
