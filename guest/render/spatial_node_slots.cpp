// The slot table of a slotted node: the selected slot object, questions
// forwarded to it, and the search and selection of a slot object by its
// run-time type.
#include "guest/core/memory.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::render {

namespace {

SlottedNode& Slotted(Guest& g, u32 node) { return g.At<SlottedNode>(node); }

u32 SlotCount(Guest& g, u32 node) {
  const u32 table = Slotted(g, node).slot_table;
  return table != 0 ? core::CountedArrayCount(g, table) : 0;
}

// The index of the first non-null entry whose type (slot 0) is exactly
// `type`, or -1. The count is read again on every step (a type call may
// change the table). Entries from index 128 on cannot be selected (the
// selection is a signed byte): they do not match.
s32 FindSlotIndexOfType(Guest& g, u32 node, u32 type) {
  for (u32 i = 0; i < kSelectableSlots && static_cast<s32>(i) < static_cast<s32>(SlotCount(g, node)); ++i) {
    const u32 entry = g.Read<u32>(Slotted(g, node).slot_table + 4 * i);
    if (entry != 0 && g.CallVirtual<u32>(entry, 0) == type) return static_cast<s32>(i);
  }
  return -1;
}

}  // namespace

// (node): the selected slot object, 0 when none is selected (or when the
// index lies past the table, which a selection never leaves).
u32 GetSlotObject(Guest& g, u32 node) {
  const s8 selected = Slotted(g, node).selected_slot;
  const u32 table = Slotted(g, node).slot_table;
  if (selected < 0 || table == 0) return 0;
  if (static_cast<u32>(selected) >= core::CountedArrayCount(g, table)) return 0;
  return g.Read<u32>(table + 4 * static_cast<u32>(selected));
}
GUEST_FUNCTION(0x820D5608, GetSlotObject);

// (node, flag): the node itself when no slot is selected, 0 for an empty
// selected slot, else what the selected object's slot 15 (flag set) or 16
// answers for the node.
u32 ResolveThroughSlotObject(Guest& g, u32 node, u8 flag) {
  if (Slotted(g, node).selected_slot < 0) return node;
  const u32 slot_object = g.CallBody<&GetSlotObject>(guest::render::routine::GetSlotObject, node);
  if (slot_object == 0) return 0;
  return g.CallVirtual<u32>(slot_object, flag != 0 ? kSlotResolveSet : kSlotResolveClear, node);
}
GUEST_FUNCTION(0x820D5870, ResolveThroughSlotObject);

// (node, type): the first entry of exactly that type, 0 for type 0, an empty
// table or no match.
u32 FindSlotObjectOfType(Guest& g, u32 node, u32 type) {
  if (type == 0) return 0;
  const s32 i = FindSlotIndexOfType(g, node, type);
  return i < 0 ? 0 : g.Read<u32>(Slotted(g, node).slot_table + 4 * static_cast<u32>(i));
}
GUEST_FUNCTION(0x820D58C8, FindSlotObjectOfType);

// (node, type or 0): 1 when the object of that type is (now) the selected
// one, or nothing is (type 0); 0 when no entry has the type, after the old
// selection was told it stops (its index stays).
u32 SelectSlotByType(Guest& g, u32 node, u32 type) {
  const u32 selected = g.CallBody<&GetSlotObject>(guest::render::routine::GetSlotObject, node);
  const bool has_selection = Slotted(g, node).selected_slot >= 0;
  if (has_selection) {
    if (selected != 0 && g.CallVirtual<u32>(selected, 0) == type) return 1;
  } else if (type == 0) {
    return 1;
  }
  if (selected != 0) g.CallVirtual(selected, kSlotDeselected, node);
  if (type == 0) {
    Slotted(g, node).selected_slot = -1;
    return 1;
  }
  const s32 i = FindSlotIndexOfType(g, node, type);
  if (i < 0) return 0;
  Slotted(g, node).selected_slot = static_cast<s8>(i);
  g.CallVirtual(g.Read<u32>(Slotted(g, node).slot_table + 4 * static_cast<u32>(i)), kSlotSelected, node);
  return 1;
}
GUEST_FUNCTION(0x820D5960, SelectSlotByType);

}  // namespace corvale::guest::render
