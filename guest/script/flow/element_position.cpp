// Where an element is in the world: the position of the object an element
// reference evaluates to (a world entity's node or one of its sub-frames, a
// Class67 or a Class155), or of the innermost evaluation frame's argument;
// and the table-cell reference's table and cell.
#include <cmath>
#include <limits>

#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/flow/world_entity_neighbours.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

namespace sr = ::corvale::guest::script::routine;

constexpr u32 kFrameArgument = 12, kArgumentPoint = 16, kPointVector = 48;
constexpr u32 kRefBusy = 64;
constexpr u32 kNode = 176, kNodeFlags = 200, kNodeRow3 = 176;  // the node's row 3 at node +176 (its matrix at +128)
constexpr u16 kNodeRefreshFirst = 0x0004;
constexpr u32 kClass67Position = 144, kClass155Position = 304;
constexpr u32 kSlotEvaluate = 13, kSlotRefresh = 26, kSlotFindSubFrame = 36, kSlotSubFrameMatrix = 37;
constexpr u32 kNameBufferSize = 256;

void CopyVector(Guest& g, u32 from, u32 out) {
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(out + i, g.Read<u32>(from + i));
}

// An element word that holds an element: non-zero with bit 0 clear.
bool HoldsElement(u32 word) { return word != 0 && (word & 1) == 0; }

s32 ToIndex(float f) {
  if (std::isnan(f)) return std::numeric_limits<s32>::min();
  if (f >= 2147483647.0f) return std::numeric_limits<s32>::max();
  if (f < -2147483648.0f) return std::numeric_limits<s32>::min();
  return static_cast<s32>(f);
}

bool IsKind(Guest& g, u32 object, u32 type) { return (g.Call(guest::core::routine::IsKindOf, object, type) & 0xFF) != 0; }

}  // namespace

u32 GetElementWorldPosition(Guest& g, u32 ref, u32 mode, u32 element_slot, u32 name_record, u32 index_slot, u32 out) {
  if (mode == 1) {
    const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
    if (frame == 0) return 0;
    const u32 argument = g.Read<u32>(frame + kFrameArgument);
    const u32 point = argument != 0 ? g.Read<u32>(argument + kArgumentPoint) : 0;
    if (point == 0) return 0;
    CopyVector(g, point + kPointVector, out);
    return 1;
  }
  if (mode != 0 || g.Read<u32>(ref + kRefBusy) != 0) return 0;
  const u32 element = g.Read<u32>(element_slot);
  if (!HoldsElement(element)) return 0;
  const u32 object = g.CallVirtual<u32>(element, kSlotEvaluate, 1u);
  if (object == 0) return 0;
  if (!IsKind(g, object, g.Call(sr::Class140GetType))) {
    if (IsKind(g, object, g.Call(guest::input::routine::Class67GetType))) {
      CopyVector(g, object + kClass67Position, out);
      return 1;
    }
    if (IsKind(g, object, g.Call(sr::Class155GetType))) {
      CopyVector(g, object + kClass155Position, out);
      return 1;
    }
    return 0;
  }
  const u32 node = object + kNode;
  s32 index = 0;
  if (name_record != 0 && g.Read<s16>(name_record + kNameBlockLength) != 0) {
    GuestFrame frame(g, kNameBufferSize);
    const u32 buffer = frame.Locals();
    g.Write<u8>(buffer, 0);
    g.Write<u16>(buffer + 36, 0);
    g.Write<u16>(buffer + 38, 0);
    // The name record, with the index element's value appended when the
    // slot holds one.
    g.Call(guest::script::ops::routine::FormatNameWithValue, ref, name_record, index_slot, buffer);
    index = static_cast<s32>(g.CallVirtual<u32>(node, kSlotFindSubFrame, buffer, 0u));
  } else if (const u32 number = g.Read<u32>(index_slot); HoldsElement(number)) {
    index = ToIndex(g.CallVirtual<float>(number, kSlotEvaluate));
  } else {
    if (g.Read<u16>(node + kNodeFlags) & kNodeRefreshFirst) g.CallVirtual(node, kSlotRefresh);
    CopyVector(g, node + kNodeRow3, out);
    return 1;
  }
  if (index < 0) return 0;
  GuestFrame matrix(g, 64);
  g.CallVirtual(node, kSlotSubFrameMatrix, static_cast<u32>(index), matrix.Locals());
  CopyVector(g, matrix.Locals() + 48, out);
  return 1;
}
GUEST_FUNCTION(0x8223C2B8, GetElementWorldPosition);

// The table-cell reference: +8 the cell selector (an ElementRef), +32/+36
// the kind and value of the reference to its Class142 table. The resolver
// of such a reference takes no evaluation context, so the context the
// title hands on (1 for the table alone) goes no further.
namespace {
constexpr u32 kCellSelector = 8, kTableKind = 32, kTableValue = 36;

u32 ResolveCellTable(Guest& g, u32 cell_ref) {
  return g.Call(sr::ResolveRefAsType, g.Read<u32>(cell_ref + kTableKind), g.Read<u32>(cell_ref + kTableValue),
                g.Call(sr::Class142GetType));
}
}  // namespace

u32 TableCellRefResolveTable(Guest& g, u32 cell_ref) { return ResolveCellTable(g, cell_ref); }

u32 TableCellRefResolveCell(Guest& g, u32 cell_ref, u32 context, u32 wanted) {
  (void)context;
  const u32 table = ResolveCellTable(g, cell_ref);
  if (table == 0) return 0;
  // The evaluated value (two words), then its cell: the column is the
  // value's index among the table's members, the row its sub-key.
  GuestFrame frame(g, 16);
  const u32 value = frame.Locals(), column = value + 8, row = value + 12;
  g.Write<u32>(value, 0);
  g.Write<u32>(value + 4, 0);
  g.Call(sr::ElementRefEvaluate, cell_ref + kCellSelector, value);
  g.Call(sr::GetMemberKey, table, value, 1u, column, row);
  const u32 object = g.Call(guest::script::keys::routine::ResolveHandleInNestedTable, table, g.Read<s32>(row), g.Read<s32>(column));
  if (object == 0) return 0;
  return IsKind(g, object, wanted) ? object : 0;
}

}  // namespace corvale::guest::script::flow
