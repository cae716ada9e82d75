#pragma once

// The keyboard-and-mouse prompt sheet: the game's 256 x 256 button sheet,
// magnified, with the cells that the layout asks for replaced by key caps,
// key pairs and clusters, mice and mouse movement.

#include <array>
#include <cstdint>
#include <string>

#include "title/glyphs/font.h"
#include "title/glyphs/sheet.h"

namespace corvale::glyphs {

enum SheetSlotKind : uint8_t {
  kKeepGamePicture = 0,
  kOneKey = 1,
  kMouseButton = 2,
  kMouseWheel = 3,
  kKeyPair = 4,
  kKeyCluster = 5,  // one above three, or one wide cap of four one-byte labels
  kMouseMovement = 6,
};

struct SheetSlot {
  uint8_t kind = kKeepGamePicture;
  std::array<std::string, 4> labels;
  int32_t button = -1;  // 0 left, 1 right, 2 middle; others highlight nothing
  int32_t wheel = 0;    // positive up, negative down

  bool operator==(const SheetSlot&) const = default;
};

inline constexpr int kSheetCells = 20;
using SheetLayout = std::array<SheetSlot, kSheetCells>;

// A cell of the game's sheet in its pixels; x1 and y1 exclusive.
struct SheetCell {
  const char* name;
  int32_t x0, y0, x1, y1;
};
extern const std::array<SheetCell, kSheetCells> kSheetCellTable;

// The game sheet magnified by `scale` with alpha-weighted bilinear sampling.
Image MagnifySheet(const Image& game, int scale);

// Runs on the caller's thread and touches no shared state.
void DrawSheet(Image& result, const Image& game, const SheetLayout& layout, const Font& font, int scale);

}  // namespace corvale::glyphs
