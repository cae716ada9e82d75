#pragma once

// The game-flow classes: addresses, cache globals and the typed reference
// layout.
#include "guest/kit/guest.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::script::flow {

// A countdown hook slot, embedded at +92 of world objects and +12 of owned
// records.
struct HookSlot {
  be<u32> hook;
  u8 flags;  // kHookSlotNoTickHook
  u8 pad5[19];
  be<s32> countdown;
};
GUEST_OFFSET(HookSlot, hook, 0);
GUEST_OFFSET(HookSlot, flags, 4);
GUEST_OFFSET(HookSlot, countdown, 24);
inline constexpr u32 kHookSlotNoTickHook = 0x2;

// A world object: its ids, ring links, flag word, tick state, embedded node
// part, counted arrays and the links of the object tree.
struct WorldObject {
  u8 pad0[48];
  be<u32> id_a;
  be<u32> id_b;
  be<u32> class_flags;  // kObjectMirrored
  u8 pad60[8];
  be<u32> own_handle;
  be<u32> next_member;  // the next member of its ring owner's ring
  u8 pad76[12];
  be<u32> attached;  // ObjectHandle: the owner or attached object
  HookSlot hook_slot;
  u8 pad120[20];
  be<u32> flags;  // kObjectMarked, kFlag* bits
  u8 pad144[4];
  s8 selected_child;
  s8 state_byte;
  s8 participant;  // the owning participant, 0 for shared objects
  u8 pad151[5];
  be<u32> category;
  be<s32> ticks;
  be<u32> inherited_a;
  be<u32> inherited_b;
  be<float> time_scale;
  u8 part[240];  // the embedded node part
  be<u32> uses_slots;
  be<u32> accepts;
  u8 pad424[88];
  be<s32> pad_index;
  u8 pad516[188];
  be<u32> node_links;  // counted array
  u8 pad708[4];
  be<u32> float_records;  // counted array
  u8 pad716[8];
  be<u32> child_records;  // counted array
  u8 pad728[4];
  be<u32> elements;  // counted array
  u8 pad736[20];
  be<u32> counters;  // counted array of counted arrays
  u8 pad760[20];
  be<u32> parent;
  be<u32> first_child;
  u8 pad788[4];
  be<u32> next_sibling;
  be<u32> next_in_ring;
  u8 pad800[68];
  be<u32> timers;  // TimerRecord
};
GUEST_OFFSET(WorldObject, id_a, 48);
GUEST_OFFSET(WorldObject, id_b, 52);
GUEST_OFFSET(WorldObject, class_flags, 56);
GUEST_OFFSET(WorldObject, own_handle, 68);
GUEST_OFFSET(WorldObject, next_member, 72);
GUEST_OFFSET(WorldObject, attached, 88);
GUEST_OFFSET(WorldObject, hook_slot, 92);
GUEST_OFFSET(WorldObject, flags, 140);
GUEST_OFFSET(WorldObject, selected_child, 148);
GUEST_OFFSET(WorldObject, state_byte, 149);
GUEST_OFFSET(WorldObject, participant, 150);
GUEST_OFFSET(WorldObject, category, 156);
GUEST_OFFSET(WorldObject, ticks, 160);
GUEST_OFFSET(WorldObject, inherited_a, 164);
GUEST_OFFSET(WorldObject, inherited_b, 168);
GUEST_OFFSET(WorldObject, time_scale, 172);
GUEST_OFFSET(WorldObject, part, 176);
GUEST_OFFSET(WorldObject, uses_slots, 416);
GUEST_OFFSET(WorldObject, accepts, 420);
GUEST_OFFSET(WorldObject, pad_index, 512);
GUEST_OFFSET(WorldObject, node_links, 704);
GUEST_OFFSET(WorldObject, float_records, 712);
GUEST_OFFSET(WorldObject, child_records, 724);
GUEST_OFFSET(WorldObject, elements, 732);
GUEST_OFFSET(WorldObject, counters, 756);
GUEST_OFFSET(WorldObject, parent, 780);
GUEST_OFFSET(WorldObject, first_child, 784);
GUEST_OFFSET(WorldObject, next_sibling, 792);
GUEST_OFFSET(WorldObject, next_in_ring, 796);
GUEST_OFFSET(WorldObject, timers, 868);
inline constexpr u32 kObjectMarked = 0x80;

// A ring owner: its first member (members link through
// WorldObject::next_member).
struct RingOwner {
  u8 pad0[12];
  be<u32> first_member;
};
GUEST_OFFSET(RingOwner, first_member, 12);
inline constexpr u32 kContainerArena = 40;
inline constexpr u32 kContainerRoot = 44;
inline constexpr u32 kTimedActionMode = 68;
inline constexpr u32 kTimedActionDuration = 72;
inline constexpr u32 kSlotOwnerTarget = 19;

// An object-reference parameter block.
inline constexpr u32 kRefParamElement = 8;    // owned element word
inline constexpr u32 kRefParamSelector = 12;  // ObjectSelector
inline constexpr u32 kRefParamExpression = 20;  // ElementRef
inline constexpr u32 kRefSlotKind = 12;
inline constexpr u32 kRefSlotHandle = 16;
inline constexpr u32 kClass142RefParam = 20;  // owned element word
inline constexpr u32 kTargetGroupHandle = 88;
// An object-parameter block.
inline constexpr u32 kObjectParamPrimary = 12;
inline constexpr u32 kObjectParamPrimaryKind = 16;
inline constexpr u32 kObjectParamSecondary = 28;
inline constexpr u32 kClass4FFA0C5BOwner = 472;
inline constexpr u32 kSlotResolveAs = 13;  // element virtual: (element, context, type) -> object

// The compact object selector (8 bytes).
inline constexpr u32 kSelectorKind = 0;       // u8
inline constexpr u32 kSelectorFirstStep = 1;  // s8
inline constexpr u32 kSelectorSecondStep = 2;  // s8
inline constexpr u32 kSelectorHandle = 4;     // u32, kind 9

// The selector record of ResolveSelectorAs.
inline constexpr u32 kSelectorAsKind = 4;     // u8, an element-reference kind
inline constexpr u32 kSelectorAsSub = 5;      // u8
inline constexpr u32 kSelectorAsGroup = 8;    // u32 handle, the context form
inline constexpr u32 kSelectorAsId = 12;      // u32, the context form

inline constexpr u32 kPlayerSlotRecordSize = 68;
inline constexpr u32 kPlayerSlotCount = 8;
inline constexpr u32 kPlayerSlotHandle = 8;
inline constexpr u32 kFrameArguments = 12;
inline constexpr u32 kFrameParams = 16;
inline constexpr u32 kSessionSelectedHandle = 368;
inline constexpr u32 kContextGroupHandle = 92;

inline u32 LiveObject(const Guest& g, u32 handle) {
  if (handle == 0) return 0;
  const u32 object = g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF));
  return (object != 0 && g.Read<u32>(object + 68) == handle) ? object : 0;
}

// An owned element word names an element when it is non-zero with bit 0
// clear; otherwise the slot's fallback is used.
inline u32 OwnedElement(const Guest& g, u32 word_at) {
  const u32 word = g.Read<u32>(word_at);
  return (word != 0 && (word & 1) == 0) ? word : 0;
}

// The target's own instance of the object that an evaluated two-word value
// names, or 0.
u32 LookUpInstance(Guest& g, u32 target, u32 value);

// A typed reference object (16 bytes).
inline constexpr u32 kTypedRefVtable = 0;
inline constexpr u32 kTypedRefOwner = 4;
inline constexpr u32 kTypedRefMode = 8;  // u8
inline constexpr u32 kTypedRefWord = 12;

}  // namespace corvale::guest::script::flow

// The parameter records of the script command handlers (the Class132
// family) and their registration.
namespace corvale::guest::script::flow {

inline constexpr u32 kClass132Size = 192;  // the base part; members start here
inline constexpr u32 kOwnedTag = 1;        // low bit of an OwnedPtr: borrowed
}  // namespace corvale::guest::script::flow
