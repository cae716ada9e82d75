// Handle-keyed cell tables of a table owner: a word table (+756) and a float
// table (+752), each an array of row pointers. The row is the key's place in
// the owner's schema lists, the column the key target's own offset; both come
// from the schema's locate functions.
#include "guest/kit/called_routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kFloatTable = 752;
constexpr u32 kWordTable = 756;

using Locate = void (*)(Guest&, u32, u32, u32, u32);

// The cell's guest address, or 0 when the key has no cell: a negative column,
// or a table or row pointer of 0. The row and the column are not compared
// with the table's size: the schema and the key's target size the tables.
template <bool kFloat>
u32 Cell(Guest& g, u32 owner, u32 key) {
  GuestFrame stack(g, 8);
  const u32 column_out = stack.Locals(), row_out = column_out + 4;
  if constexpr (kFloat) {
    g.Call(guest::script::keys::routine::FindRecordKeyB, owner, key, 1u, row_out, column_out);
  } else {
    g.Call(guest::script::keys::routine::FindWordKeyA, owner, key, 1u, row_out, column_out);
  }
  const s32 column = g.Read<s32>(column_out);
  if (column < 0) return 0;
  const u32 table = g.Read<u32>(owner + (kFloat ? kFloatTable : kWordTable));
  if (table == 0) return 0;
  const u32 row = g.Read<u32>(table + 4 * static_cast<u32>(g.Read<s32>(row_out)));
  if (row == 0) return 0;
  return row + 4 * static_cast<u32>(column);
}

}  // namespace

void SetTableWord(Guest& g, u32 owner, u32 key, u32 value) {
  if (const u32 cell = Cell<false>(g, owner, key)) g.Write<u32>(cell, value);
}
GUEST_FUNCTION(0x821FBF20, SetTableWord);

void GetTableWord(Guest& g, u32 out, u32 owner, u32 key) {
  const u32 cell = Cell<false>(g, owner, key);
  g.Write<u32>(out, cell != 0 ? g.Read<u32>(cell) : 0);
}
GUEST_FUNCTION(0x821FBF88, GetTableWord);

// The value arrives as a double and is stored rounded to single precision.
void SetTableFloat(Guest& g, u32 owner, u32 key, float value) {
  if (const u32 cell = Cell<true>(g, owner, key)) g.Write<float>(cell, value);
}
GUEST_FUNCTION(0x821FC1D8, SetTableFloat);

// A missing cell gives the title's default float, not 0.
float GetTableFloat(Guest& g, u32 owner, u32 key) {
  const u32 cell = Cell<true>(g, owner, key);
  return cell != 0 ? g.Read<float>(cell) : g.Read<float>(guest::core::title::kFloatZero);
}
GUEST_FUNCTION(0x821FC240, GetTableFloat);

}  // namespace corvale::guest::script
