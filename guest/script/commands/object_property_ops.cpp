// The object property ops: one of an object's four float slots, its node's
// scalar and three mode bits, the object its node tracks with three entries
// of it, an on/off property of its node's slot object, and its current
// element chosen by key in its linked object's entries. Each answers K0 when
// the op names no active object.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/model/entry_references.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace rr = guest::render::routine;
namespace er = guest::effects::routine;

// The object's four float slots.
constexpr u32 kFloatSlots = 616;
constexpr s32 kFloatSlotCount = 4;
// The node's scalar and flag word (bits 0x20, 0x40 and 0x80 set here).
constexpr u32 kNodeScalar = 196;
constexpr u32 kNodeFlags = 200;
constexpr u16 kNodeModeBits = 0x00E0;
// The node's tracked object (its handle at node +428), as seen from the
// object that owns the node.
constexpr u32 kTrackedHandle = 428;
// A linked object's own key and its entry array (entries carry a key at +8
// and +12).
constexpr u32 kLinkedKey = 124;
constexpr u32 kLinkedEntries = 132;
constexpr u32 kEntryKey = 8;
// The slot object's on/off virtuals.
constexpr u32 kSlotSwitchA = 42;
constexpr u32 kSlotSwitchB = 63;

u32 ActiveObject(Guest& g, u32 slot) {
  const u32 object = g.Call(sr::EvaluateObjectRef, slot, 1u);
  return object != 0 && (g.Call(sr::IsObjectActive, object) & 0xFF) != 0 ? object : 0;
}

// The integer of the float parameter at `slot` when it names an element,
// else `current()`.
template <class Current>
s32 IndexParam(Guest& g, u32 slot, Current current) {
  return ElementOf(g.Read<u32>(slot)) != 0 ? IntParam(g, slot) : current();
}

// The bits each mode of the scalar op sets; modes from 7 set all three.
u16 ModeBits(u32 mode) {
  static constexpr u16 kBits[] = {0xE0, 0x20, 0x40, 0x80, 0x60, 0xC0, 0xA0};
  return mode < sizeof(kBits) / sizeof(kBits[0]) ? kBits[mode] : kNodeModeBits;
}

// The index of the first entry of `linked`'s entry array that carries the
// key, or -1.
s32 FindEntryByKey(Guest& g, u32 linked, u32 key) {
  const u32 entries = g.Read<u32>(linked + kLinkedEntries);
  const u32 count = CountedArrayCount(g, entries);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = g.Read<u32>(entries + 4 * i);
    if (g.Read<u32>(entry + kEntryKey) == g.Read<u32>(key) &&
        g.Read<u32>(entry + kEntryKey + 4) == g.Read<u32>(key + 4)) {
      return static_cast<s32>(i);
    }
  }
  return -1;
}

// Selects the object's element by a key of its linked object's entries: the
// first entry that carries the key, none for the key {0, 0} or a key no entry
// carries; nothing when the linked object is gone.
void SelectElementByKey(Guest& g, u32 object, u32 key) {
  const u32 linked = core::ResolveHandle(g, g.Read<u32>(object + flow::kEntityDefinitionHandle));
  if (linked == 0) return;
  const bool empty = g.Read<u32>(key) == 0 && g.Read<u32>(key + 4) == 0;
  g.Call(sr::SelectChildRecord, object, empty ? -1 : FindEntryByKey(g, linked, key));  // SelectElement
}

}  // namespace

// ObjectFloatSlotOp: +12 the object, +56 the value, s32 +60 the slot; a slot
// outside 0..3 changes nothing.
float ObjectFloatSlotOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op + 12);
  if (object == 0) return K0(g);
  const float value = FloatParam(g, op + 56);
  const s32 slot = g.Read<s32>(op + 60);
  if (slot >= 0 && slot < kFloatSlotCount) g.Write<float>(object + kFloatSlots + 4 * static_cast<u32>(slot), value);
  return K1(g);
}
GUEST_FUNCTION(0x82256F30, ObjectFloatSlotOpExecute);

// NodeScalarFlagsOp: +12 the object, +56 the scalar (raised to the title's
// lower limit; a NaN gives the limit), +60 the bit mode.
float NodeScalarFlagsOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op + 12);
  if (object == 0) return K0(g);
  const float value = FloatParam(g, op + 56);
  const float limit = g.Read<float>(guest::core::title::kFloatEpsilon);
  const u16 bits = ModeBits(g.Read<u32>(op + 60));
  const u32 node = object + flow::kEntityNode;
  g.Write<float>(node + kNodeScalar, value > limit ? value : limit);
  g.Write<u16>(node + kNodeFlags, static_cast<u16>((g.Read<u16>(node + kNodeFlags) & ~kNodeModeBits) | bits));
  g.Call(guest::objects::routine::SpatialNodeAttachToOwner, node);
  return K1(g);
}
GUEST_FUNCTION(0x82257118, NodeScalarFlagsOpExecute);

// NodeTrackSelectOp: +12 the object, +56 the mode, +60 the tracked object's
// index, +64 an object (mode 1), +108 a class-69 item (mode 2), +128, +132,
// +136 the three entry indexes. An index whose parameter is not set is the
// node's current one. Mode 0 tracks entry i of the trackable handles (the
// current handle again for a negative i), mode 1 what the other object's node
// tracks, mode 2 the item; modes from 3 change nothing.
float NodeTrackSelectOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op + 12);
  if (object == 0) return K0(g);
  const u32 node = object + flow::kEntityNode;
  const s32 tracked = IndexParam(g, op + 60, [&] { return g.Call(rr::GetSelectedSetIndex, node); });  // GetTrackedObjectIndex
  const s32 a = IndexParam(g, op + 128, [&] { return g.Call(rr::GetSelectedEntryIndexA, node); });   // +432 in list +88
  const s32 b = IndexParam(g, op + 132, [&] { return g.Call(rr::GetSelectedEntryIndexC, node); });   // +460 in list +96
  const s32 c = IndexParam(g, op + 136, [&] { return g.Call(rr::GetSelectedEntryIndexB, node); });   // +464 in list +92
  switch (g.Read<u32>(op + 56)) {
    case 0:
      if (tracked >= 0) {
        g.Call(er::UpdateIndexedHandleObject, node, tracked, a, b, c);
      } else {
        g.Call(er::SetValueAndUpdateTracked, node, g.Read<u32>(node + kTrackedHandle), a, b, c);
      }
      break;
    case 1: {
      const u32 other = ActiveObject(g, op + 64);
      if (other == 0) return K0(g);
      g.Call(er::SetValueAndUpdateTracked, node, g.Read<u32>(other + flow::kEntityNode + kTrackedHandle), a, b, c);
      break;
    }
    case 2: {
      const u32 item = ElementRefGetAsClass69(g, op + 108, 1);
      g.Call(er::SetValueAndUpdateTracked, node, item != 0 ? g.Read<u32>(item + flow::kEntityOwnHandle) : 0u, a, b, c);
      break;
    }
    default:
      break;
  }
  return K1(g);
}
GUEST_FUNCTION(0x82257268, NodeTrackSelectOpExecute);

// SlotObjectFlagOp: s32 +12 the mode, +16 the object, +60 the value as a
// bool (anything but K0, a NaN too, is on). Mode 0 switches through the slot
// object's first virtual, mode 1 (refused on a Class1363F5B0) through its
// second; the slot object must be a Class563.
float SlotObjectFlagOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op + 16);
  if (object == 0) return K0(g);
  const u32 slot_object = g.Call(rr::GetSlotObject, object + flow::kEntityNode);
  if (slot_object == 0) return K0(g);
  const u32 target = g.Call(er::Class563DynamicCast, slot_object);
  if (target == 0) return K0(g);
  const s32 mode = g.Read<s32>(op + 12);
  if (mode == 1 && (g.Call(guest::core::routine::IsKindOf, target, g.Call(rr::Class1363F5B0GetType)) & 0xFF) != 0) return K0(g);
  const u32 on = FloatParam(g, op + 60) != K0(g) ? 1 : 0;
  if (mode == 0) {
    g.CallVirtual<void>(target, kSlotSwitchA, on, 1u);
  } else if (mode == 1) {
    g.CallVirtual<void>(target, kSlotSwitchB, on, 0u);
  } else {
    return K0(g);
  }
  return K1(g);
}
GUEST_FUNCTION(0x82255EF0, SlotObjectFlagOpExecute);

// ElementSelectOp: +12 the object, +56 the key, u8 +80 set: the linked
// object's own key instead (none when the linked object is gone).
float ElementSelectOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op + 12);
  if (object == 0) return K0(g);
  GuestFrame frame(g, 8);
  const u32 key = frame.Locals();
  g.Write<u64>(key, 0);
  if (g.Read<u8>(op + 80) == 0) {
    g.Call(sr::ElementRefEvaluate, op + 56, key);
  } else if (const u32 linked = core::ResolveHandle(g, g.Read<u32>(object + flow::kEntityDefinitionHandle))) {
    g.Write<u32>(key, g.Read<u32>(linked + kLinkedKey));
    g.Write<u32>(key + 4, g.Read<u32>(linked + kLinkedKey + 4));
  }
  SelectElementByKey(g, object, key);
  return K1(g);
}
GUEST_FUNCTION(0x82256FF8, ElementSelectOpExecute);

}  // namespace corvale::guest::script::commands
