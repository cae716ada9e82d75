#pragma once

// The game-flow classes: addresses, cache globals and the typed reference
// layout.
#include "guest/kit/guest.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/model.h"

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
  be<u32> attached;  // ObjectHandle: the owner or attached object (a world entity's Class142 definition)
  HookSlot hook_slot;  // a world entity's 32-byte event target record (+92..+123)
  u8 pad120[8];
  be<u32> target_ref;       // HandleRef: the handle the event target record is filled from
  be<u32> target_ref_word;  // its companion word
  be<u32> tracked;          // ObjectHandle of the tracked object
  be<u32> flags;  // kObjectMarked, kFlag* bits
  u8 tracked_index;         // index and parameters of the tracked-object update
  u8 tracked_params[3];
  s8 selected_child;  // a world entity's group slot: 0xFF after a copy or an attach
  s8 state_byte;
  s8 participant;  // the owning participant, 0 for shared objects
  u8 pad151;
  be<u16> slot;  // 0xFFFF when detached
  u8 pad154[2];
  be<u32> category;
  be<s32> ticks;
  be<u32> inherited_a;
  be<u32> inherited_b;
  be<float> time_scale;
  u8 part[240];  // the embedded node part
  be<u32> uses_slots;  // the model the embedded node is bound to (its +240), 0 none
  be<u32> accepts;
  u8 pad424[88];
  be<s32> pad_index;
  u8 pad516[180];
  be<u32> node_callback;  // the embedded node's callback word
  u8 pad700[4];
  be<u32> node_links;  // counted array; a world entity's owned instances
  be<u32> node_links_owner;
  be<u32> float_records;  // counted array; a world entity's owned node entries
  be<u32> float_records_owner;
  be<u32> block160;       // a world entity's 160-byte point sweep state, 0 none
  be<u32> child_records;  // counted array; a world entity's owned entry objects A
  be<u32> child_records_owner;
  be<u32> elements;  // counted array; a world entity's owned entry objects B (its children)
  be<u32> elements_owner;
  be<u32> companions;  // owned instance companions
  be<u32> companions_owner;
  be<u32> motion_record;  // 224-byte motion record, 0 none
  be<u32> float_lists;    // list of counted float arrays
  be<u32> counters;  // counted array of counted arrays
  be<u32> word760;
  u8 pad764[4];
  be<u32> flat_handles;    // counted array: the non-zero handles of the list at +764
  be<u32> handlers;        // counted array of owned handler entries
  be<u32> handlers_owner;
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
GUEST_OFFSET(WorldObject, target_ref, 128);
GUEST_OFFSET(WorldObject, tracked, 136);
GUEST_OFFSET(WorldObject, flags, 140);
GUEST_OFFSET(WorldObject, tracked_index, 144);
GUEST_OFFSET(WorldObject, tracked_params, 145);
GUEST_OFFSET(WorldObject, slot, 152);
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
GUEST_OFFSET(WorldObject, node_callback, 696);
GUEST_OFFSET(WorldObject, node_links, 704);
GUEST_OFFSET(WorldObject, node_links_owner, 708);
GUEST_OFFSET(WorldObject, float_records_owner, 716);
GUEST_OFFSET(WorldObject, block160, 720);
GUEST_OFFSET(WorldObject, child_records_owner, 728);
GUEST_OFFSET(WorldObject, elements_owner, 736);
GUEST_OFFSET(WorldObject, companions, 740);
GUEST_OFFSET(WorldObject, motion_record, 748);
GUEST_OFFSET(WorldObject, float_lists, 752);
GUEST_OFFSET(WorldObject, word760, 760);
GUEST_OFFSET(WorldObject, flat_handles, 768);
GUEST_OFFSET(WorldObject, handlers, 772);
GUEST_OFFSET(WorldObject, handlers_owner, 776);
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
struct ObjectContainer {
  u8 pad0[40];
  be<u32> arena;
  be<u32> root;
};
GUEST_OFFSET(ObjectContainer, arena, 40);
GUEST_OFFSET(ObjectContainer, root, 44);
struct TimedActionOp {
  u8 pad0[68];
  be<u32> mode;
  be<u32> duration;  // owned element word
};
GUEST_OFFSET(TimedActionOp, mode, 68);
GUEST_OFFSET(TimedActionOp, duration, 72);
inline constexpr u32 kSlotOwnerTarget = 19;

// An object-reference parameter block.
struct RefParamBlock {
  u8 pad0[8];
  be<u32> element;  // owned element word
  ObjectSelector selector;
  u8 expression[4];  // ElementRef
};
GUEST_OFFSET(RefParamBlock, element, 8);
GUEST_OFFSET(RefParamBlock, selector, 12);
GUEST_OFFSET(RefParamBlock, expression, 20);
struct Class142Block {
  u8 pad0[20];
  be<u32> ref_param;  // owned element word
};
GUEST_OFFSET(Class142Block, ref_param, 20);
// The selector record of ResolveSelectorAs.
struct SelectorAsRecord {
  u8 pad0[4];
  u8 kind;  // an element-reference kind
  u8 sub;
  u8 pad6[2];
  be<u32> group;  // handle, the context form
  be<u32> id;     // the context form
};
GUEST_SIZE(SelectorAsRecord, 16);
GUEST_OFFSET(SelectorAsRecord, kind, 4);
GUEST_OFFSET(SelectorAsRecord, sub, 5);
GUEST_OFFSET(SelectorAsRecord, group, 8);
GUEST_OFFSET(SelectorAsRecord, id, 12);

// A reference block whose object-reference slot lies at +8.
struct RefSlotBlock {
  u8 pad0[8];
  ObjectRefSlot slot;
};
GUEST_OFFSET(RefSlotBlock, slot, 8);
// An object-parameter block.
struct ObjectParamBlock {
  u8 pad0[12];
  SelectorAsRecord primary;
  be<u32> secondary;
};
GUEST_OFFSET(ObjectParamBlock, primary, 12);
GUEST_OFFSET(ObjectParamBlock, secondary, 28);
struct Class4FFA0C5B {
  u8 pad0[472];
  be<u32> owner;
};
GUEST_OFFSET(Class4FFA0C5B, owner, 472);
inline constexpr u32 kSlotResolveAs = 13;  // element virtual: (element, context, type) -> object


inline constexpr u32 kPlayerSlotRecordSize = 68;
inline constexpr u32 kPlayerSlotCount = 8;
struct PlayerSlotRecord {
  u8 pad0[8];
  be<u32> handle;
  char name[24];  // text, up to +35
  be<u32> word;   // -1 when retired
  be<u32> registry_id;
  be<s32> steps;
  be<s32> camera_stack;  // the slot's camera stack index, negative for none
  u8 retired;
  u8 waiting;
  u8 pad54[2];
  be<float> hook_value;
  u8 pad60[8];
};
GUEST_SIZE(PlayerSlotRecord, 68);
GUEST_OFFSET(PlayerSlotRecord, handle, 8);
GUEST_OFFSET(PlayerSlotRecord, name, 12);
GUEST_OFFSET(PlayerSlotRecord, word, 36);
GUEST_OFFSET(PlayerSlotRecord, registry_id, 40);
GUEST_OFFSET(PlayerSlotRecord, steps, 44);
GUEST_OFFSET(PlayerSlotRecord, camera_stack, 48);
GUEST_OFFSET(PlayerSlotRecord, retired, 52);
GUEST_OFFSET(PlayerSlotRecord, waiting, 53);
GUEST_OFFSET(PlayerSlotRecord, hook_value, 56);
struct SelectorContext {
  u8 pad0[92];
  be<u32> group_handle;
};
GUEST_OFFSET(SelectorContext, group_handle, 92);

inline u32 LiveObject(const Guest& g, u32 handle) {
  if (handle == 0) return 0;
  const u32 object = g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF));
  return (object != 0 && g.Read<u32>(object + offsetof(WorldObject, own_handle)) == handle) ? object : 0;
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
struct TypedRef {
  be<u32> vtable;
  be<u32> owner;
  u8 mode;
  u8 pad9[3];
  be<u32> word;
};
GUEST_SIZE(TypedRef, 16);
GUEST_OFFSET(TypedRef, vtable, 0);
GUEST_OFFSET(TypedRef, owner, 4);
GUEST_OFFSET(TypedRef, mode, 8);
GUEST_OFFSET(TypedRef, word, 12);

}  // namespace corvale::guest::script::flow

// The parameter records of the script command handlers (the Class132
// family) and their registration.
namespace corvale::guest::script::flow {

inline constexpr u32 kClass132Size = 192;  // the base part; members start here
inline constexpr u32 kOwnedTag = 1;        // low bit of an OwnedPtr: borrowed
}  // namespace corvale::guest::script::flow
