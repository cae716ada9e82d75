// Keyed cells of an owner's two-level tables (outer array of row pointers,
// rows of 32-bit cells): the key's row and column come from one of the
// owner's key-table finds; and the turn of an indexed member reference into a
// handle reference.
#include "guest/core/objects.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/script/elements/routines.h"
#include "guest/script/keys/keyed_cells.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::keys {

namespace {

namespace finds = guest::script::elements::routine;

constexpr u32 kFloatCells = 432;
constexpr u32 kWordCells = 436;
constexpr u32 kHandleCells = 440;
constexpr u32 kInstanceCells = 764;  // object handles, keyed among the +88 table's word keys B
constexpr u32 kMemberEntries = 124;  // of the owner: {object, member index} entries
constexpr u32 kOwnerTableHandle = 88;  // of a resolved object: its table's handle
constexpr u32 kInheritedEntries = 124;  // of that table
constexpr u32 kMembers = 100;        // of an entry object
constexpr u32 kMemberWord = 48;      // of a member

// The three cell tables each take their row and column from one find over the
// key table the owner names at +92. Which find serves the float and the word
// table is not written beside the tables; the handle table's find is the
// owner-chain one (its callers say so), and the finds lie in the same order as
// the accessors of their tables: the keyed-object find for floats, the second
// word-list find for words.
// The cell the key names in the table at `offset` of the owner, or 0 when the
// key is not found. The find's indices are not bounded by the data they index:
// a negative row or column, or a missing table or row, is no cell.
template <typename Lookup>
u32 FindCell(Guest& g, const Lookup& find, u32 owner, u32 offset, u32 key, u32 arg) {
  GuestFrame frame(g, 8);
  const u32 row_out = frame.Locals(), column_out = frame.Locals() + 4;
  g.Call(find, owner, key, arg, row_out, column_out);
  const s32 row = g.Read<s32>(row_out), column = g.Read<s32>(column_out);
  if (row < 0 || column < 0) return 0;
  const u32 rows = g.Read<u32>(owner + offset);
  if (rows == 0) return 0;
  const u32 cells = g.Read<u32>(rows + 4 * static_cast<u32>(row));
  if (cells == 0) return 0;
  return cells + 4 * static_cast<u32>(column);
}

u32 FloatCell(Guest& g, u32 owner, u32 key, u32 arg) {
  return FindCell(g, finds::ResolveHandleFromQueryB, owner, kFloatCells, key, arg);
}
u32 WordCell(Guest& g, u32 owner, u32 key) { return FindCell(g, finds::ResolveHandleFromQueryC, owner, kWordCells, key, 1); }
u32 HandleCell(Guest& g, u32 owner, u32 key, u32 arg) {
  return FindCell(g, finds::ResolveHandleFromQuery, owner, kHandleCells, key, arg);
}
// The fourth table, of object handles: its row is the key's word-key-B index
// in the table the owner names at +88, its column the key's offset.
u32 InstanceCell(Guest& g, u32 owner, u32 key) {
  return FindCell(g, guest::script::routine::GetInstanceKey, owner, kInstanceCells, key, 1);
}

// The count of the pointer array at +124 of the table that the object's
// handle at +88 names (flag bits cleared), 0 without one: where the object's
// own members start in its owner's entry list.
u32 InheritedEntryCount(const Guest& g, u32 object) {
  const u32 table = core::ResolveHandle(g, g.Read<u32>(object + kOwnerTableHandle));
  return table != 0 ? CountedArrayCount(g, g.Read<u32>(table + kInheritedEntries)) : 0;
}

}  // namespace

u32 SetFloatCell(Guest& g, u32 owner, u32 key, float value, u32 arg) {
  const u32 cell = FloatCell(g, owner, key, arg);
  if (cell == 0) return 0;
  // A NaN on either side differs.
  if (g.Read<float>(cell) == value) return 0;
  g.Write<float>(cell, value);
  return 1;
}

float GetFloatCell(Guest& g, u32 owner, u32 key, u32 arg) {
  const u32 cell = FloatCell(g, owner, key, arg);
  return cell != 0 ? g.Read<float>(cell) : g.Read<float>(guest::core::title::kFloatZero);
}

void SetWordCell(Guest& g, u32 owner, u32 key, u32 value) {
  if (const u32 cell = WordCell(g, owner, key)) g.Write<u32>(cell, value);
}

void GetWordCell(Guest& g, u32 result, u32 owner, u32 key) {
  const u32 cell = WordCell(g, owner, key);
  g.Write<u32>(result, cell != 0 ? g.Read<u32>(cell) : 0);
}

u32 UpdateHandleTableEntry(Guest& g, u32 owner, u32 key, u32 value, u32 arg) {
  const u32 cell = HandleCell(g, owner, key, arg);
  if (cell == 0 || g.Read<u32>(cell) == value) return 0;
  g.Write<u32>(cell, value);
  return 1;
}

// Of the four cell tables, the object-handle one at +764: the accessor that
// stores an object's own handle (the +440 table takes its value as given, by
// UpdateHandleTableEntry). The instance parameters store a group's instance
// through it.
void SetHandleCell(Guest& g, u32 owner, u32 key, u32 object) {
  if (const u32 cell = InstanceCell(g, owner, key)) g.Write<u32>(cell, object != 0 ? g.Read<u32>(object + 68) : 0);
}
GUEST_FUNCTION(0x821C76F8, SetHandleCell);

void ResolveIndexedMemberRef(Guest& g, u32 owner, u32 reference, u32 result) {
  g.Write<u32>(result, 0);
  g.Write<u32>(result + 4, 0);
  const u32 object = core::ResolveHandle(g, g.Read<u32>(reference));
  if (object == 0) return;
  const s32 index = static_cast<s32>(InheritedEntryCount(g, object) + g.Read<u16>(reference + 6));
  if (index < 0) return;
  const u32 entries = g.Read<u32>(owner + kMemberEntries);
  if (static_cast<u32>(index) >= CountedArrayCount(g, entries)) return;
  const u32 entry = entries + 8 * static_cast<u32>(index);
  const u32 target = g.Read<u32>(entry);
  const u32 member_index = g.Read<u32>(entry + 4);
  if (target == 0) return;
  const u32 members = g.Read<u32>(target + kMembers);
  if (member_index >= CountedArrayCount(g, members)) return;
  const u32 member = g.Read<u32>(members + 4 * member_index);
  if (member == 0) return;
  g.Write<u32>(result, g.Read<u32>(target + 68));
  g.Write<u32>(result + 4, g.Read<u32>(member + kMemberWord));
}

GUEST_FUNCTION(0x821C6730, SetFloatCell);            // ComputeTwoFloats
GUEST_FUNCTION(0x821C67B0, GetFloatCell);            // QueryElementFloat
GUEST_FUNCTION(0x821C6818, UpdateHandleTableEntry);
GUEST_FUNCTION(0x821C6898, SetWordCell);             // ApplyValueWithCount
GUEST_FUNCTION(0x821C6900, GetWordCell);             // QueryElementInt

}  // namespace corvale::guest::script::keys
