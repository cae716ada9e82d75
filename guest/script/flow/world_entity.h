#pragma once

// The world entity beside the fields of WorldObject (flow.h) that its state,
// attachment, ring, message and rumble routines use, the records they read,
// and the routines that have no guest address of their own.
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/kit/guest.h"
#include "guest/script/flow/flow.h"

namespace corvale::guest::script::flow {

// The fields of a world entity that WorldObject does not name.
struct EntityLinks {
  u8 pad0[764];
  be<u32> grid;  // array of row pointers, each row an array of handles
  u8 pad768[32];
  be<u32> ring_back;      // +800: the other link of the placed-entity ring
  be<u32> delete_prev;    // +804: the deferred-deletion ring's previous link
  be<u32> delete_next;    // +808
  u8 slot_records[48];    // +812: eight records of 6 bytes {three bytes, one byte, u16}
};
GUEST_OFFSET(EntityLinks, grid, 764);
GUEST_OFFSET(EntityLinks, ring_back, 800);
GUEST_OFFSET(EntityLinks, delete_prev, 804);
GUEST_OFFSET(EntityLinks, delete_next, 808);
GUEST_OFFSET(EntityLinks, slot_records, 812);
inline constexpr u32 kEntitySlotRecords = 8, kEntitySlotRecordSize = 6;

// An attachment entry (a flagged entry with its float record at +200).
struct AttachmentEntry {
  u8 pad0[200];
  u8 record[84];  // its slot 4 resets it
  be<u32> word_b;
  be<u32> word_c;
  be<u32> word_d;
  be<u32> owner;
};
GUEST_OFFSET(AttachmentEntry, record, 200);
GUEST_OFFSET(AttachmentEntry, word_b, 284);
GUEST_OFFSET(AttachmentEntry, word_c, 288);
GUEST_OFFSET(AttachmentEntry, word_d, 292);
GUEST_OFFSET(AttachmentEntry, owner, 296);

// The definition an entity names (+88).
struct EntityDefinition {
  u8 pad0[108];
  be<u32> attachment_infos;  // parallel to the attachment list
  u8 pad112[64];
  be<u32> tag_pairs;  // counted array of TagPair, count in the low 30 bits
};
GUEST_OFFSET(EntityDefinition, attachment_infos, 108);
GUEST_OFFSET(EntityDefinition, tag_pairs, 176);
struct AttachmentInfo {
  u8 pad0[56];
  be<u16> flags;  // kAttachmentFlagged
};
GUEST_OFFSET(AttachmentInfo, flags, 56);
inline constexpr u16 kAttachmentFlagged = 0x1;
struct TagPair {
  be<u32> first;
  be<u32> second;
};
GUEST_SIZE(TagPair, 8);

// A named entry of a list (40-byte name block, value, child-search flag)
// and the list that holds them (+124, whole count word).
struct NamedFloatEntry {
  u8 pad0[8];
  u8 name[40];  // text, u16 length at +36 of the block, u16 key at +38
  be<float> value;
  u8 search_children;
};
GUEST_OFFSET(NamedFloatEntry, name, 8);
GUEST_OFFSET(NamedFloatEntry, value, 48);
GUEST_OFFSET(NamedFloatEntry, search_children, 52);
inline constexpr u32 kNameBlockLength = 36;
inline constexpr u32 kNamedEntryListEntries = 124;
// The entity's embedded node part and its world matrix.
inline constexpr u32 kEntityWorldMatrix = 304;
inline constexpr u32 kSlotNodeFindBone = 36;    // (node, name block, 0) -> index or negative
inline constexpr u32 kSlotNodeBoneMatrix = 37;  // (node, index, out 4x4)

// Flag word bits of the entity routines.
inline constexpr u32 kEntityPropagates = 0x1;   // a child takes part in the tick
inline constexpr u32 kEntityTickedMark = 0x20;  // cleared by each propagation
inline constexpr u32 kEntitySweeps = 0x100;
inline constexpr u32 kEntityAttachmentsPending = 0x200;

// Virtual slots of a state object.
inline constexpr u32 kSlotStateTick = 15;
inline constexpr u32 kSlotStateEnter = 22;
inline constexpr u32 kSlotStateLeave = 23;
inline constexpr u32 kSlotRecordReset = 4;

// Members of a child ring collected per level, and the deepest level whose
// children are still entered (deeper, the walk stops there, logged once).
inline constexpr u32 kMaxChildRing = 1000;
inline constexpr u32 kMaxEntityDepth = 1000;
// Links followed by one walk of the placed-entity ring or a parent climb.
inline constexpr u32 kMaxEntityWalk = 30000;

// The object in a handle's table slot, without the generation test.
inline u32 SlotObject(const Guest& g, u32 handle) {
  if (handle == 0 || (handle & core::kHandleIndexMask) >= core::kHandleSlots) return 0;
  return g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & core::kHandleIndexMask));
}

// The children of an entity as a walk of its child ring finds them (from the
// first child through +792 until the ring closes, a link is 0 or
// kMaxChildRing are collected), kept in a host stack that each level of a
// recursion extends and gives back; `Enter` is false past kMaxEntityDepth
// levels on this thread, and `Children` is then empty.
namespace detail {
// The children of every level of the walks running on this thread, one run
// after another; a plain buffer, constant-initialised, so that reaching it
// costs no guard. It grows by doubling and is kept for the thread's life.
struct ChildStack {
  u32* data;
  size_t size;
  size_t capacity;
  u32 depth;
};
extern constinit thread_local ChildStack child_stack;
// Doubles the stack's buffer, keeping its `size` elements.
[[gnu::noinline]] void GrowChildStack();
// Logs, once, a walk stopped at the depth bound.
[[gnu::noinline, gnu::cold]] void LogChildDepthBound();
}  // namespace detail

class ChildRing {
 public:
  // Built where it is used: the walk keeps the buffer, its end and its
  // bound in registers and writes the stack back once.
  ChildRing(const Guest& g, u32 entity) {
    detail::ChildStack& s = detail::child_stack;
    begin_ = end_ = s.size;
    if (++s.depth > kMaxEntityDepth) [[unlikely]] {
      detail::LogChildDepthBound();
      entered_ = false;
      return;
    }
    const u32 first = g.At(Ptr<WorldObject>(entity)).first_child;
    if (first == 0) return;
    // One compare a child: the end of the buffer or the ring's bound,
    // whichever comes first (the buffer grows, the bound stops the walk).
    const size_t bound = begin_ + kMaxChildRing;
    u32* data = s.data;
    size_t limit = s.capacity < bound ? s.capacity : bound;
    size_t end = begin_;
    u32 child = first;
    for (;;) {
      if (end == limit) [[unlikely]] {
        if (end == bound) break;
        s.size = end;
        detail::GrowChildStack();
        data = s.data;
        limit = s.capacity < bound ? s.capacity : bound;
      }
      data[end++] = child;
      child = g.At(Ptr<WorldObject>(child)).next_sibling;
      if (child == 0 || child == first) break;
    }
    s.size = end_ = end;
  }
  ~ChildRing() {
    --detail::child_stack.depth;
    detail::child_stack.size = begin_;
  }
  ChildRing(const ChildRing&) = delete;
  ChildRing& operator=(const ChildRing&) = delete;
  bool entered() const { return entered_; }
  u32 size() const { return static_cast<u32>(end_ - begin_); }
  // The buffer may move while a child runs (a deeper level grows it): an
  // element is read from it afresh each time.
  u32 operator[](u32 i) const { return detail::child_stack.data[begin_ + i]; }

 private:
  size_t begin_ = 0;
  size_t end_ = 0;
  bool entered_ = true;
};

// Writes the 28-byte event record {1025, 0, 0, -1, value, 0, u8 1} at `at`.
inline void WriteEventRecord(Guest& g, u32 at, u32 value) {
  const u32 words[7] = {1025, 0, 0, 0xFFFFFFFF, value, 0, 0};
  for (u32 i = 0; i < 7; ++i) g.Write<u32>(at + 4 * i, words[i]);
  g.Write<u8>(at + 24, 1);
}

// The world entity (Class140): 880 bytes, alignment 16.
inline constexpr u32 kEntitySize = 880, kEntityAlignment = 16;
// Bits of the state flags (+140) that the attach steps set.
inline constexpr u32 kEntityKeptOnAttach = 0x8;
inline constexpr u32 kEntityAttached = 0x10;
inline constexpr u32 kEntityMarkedEntry = 0x100;
inline constexpr u32 kEntityAttachCleared = 0x1E010;
// Bits of an owner definition's feature byte (Class142 +148) and flag word.
inline constexpr u8 kOwnerNeedsBlock = 0x10;
inline constexpr u8 kOwnerKeepsScanRecord = 0x20;
inline constexpr u32 kObjectNoHandleTables = 0x8;  // managed flag word (+56)
// A handler entry (an element of +772): the event key it answers.
struct HandlerEntry {
  u8 pad0[8];
  be<u32> key_handle;
  be<u32> key_code;
};
GUEST_OFFSET(HandlerEntry, key_handle, 8);
GUEST_OFFSET(HandlerEntry, key_code, 12);

// --- The world entity's life (world_entity_life.cpp) ---------------------------
// Bound at their addresses: ResolveHandleAt88 and WorldEntity::Assign
// (routines.h, classes/routines.h). The others have no known address and are
// host functions registered nowhere; the title reaches them through the
// entity's table, whose address is not known either (kClass140Vtable: no
// entity is made until it is).

// (entity, use handlers, key, args, params) -> the event's float answer.
float ResolveHandleAt88(Guest& g, u32 entity, u8 use_handlers, u32 key, u32 args, u32 params);
// (destination, source) -> destination; onto itself nothing is done.
u32 WorldEntityAssign(Guest& g, u32 destination, u32 source);
// The destructor body, the deleting destructor (slot 9) and the member visit
// (slot 11: self through InvokeCallbackAndFlag, +88, +128, +136, the handles
// of +768, the handler entries of +772).
void WorldEntityDestroy(Guest& g, u32 entity);
u32 WorldEntityDeletingDestructor(Guest& g, u32 entity, u32 flags);
void WorldEntityVisitMembers(Guest& g, u32 entity, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
// Slot 6 (entity, heap that holds it): the per-instance state rebuilt from
// the owner definition at +88, or released when there is none.
void WorldEntityAttach(Guest& g, u32 entity, u32 heap);
// (entity, owner context) -> entity; slot 5 (entity, stream handle, context):
// versions 13 to 17 over the managed base part.
u32 WorldEntityConstruct(Guest& g, u32 entity, u32 owner);
u32 WorldEntityLoad(Guest& g, u32 entity, u32 handle, u32 context);
// Its descriptor words and type thunk are in save_data_objects.h.
// The ring cursors of the entity update (two words that name an entity of
// the ring or are 0). The title keeps them in globals whose addresses are not
// known: they are kept on the host side, per thread.
u32& EntityCursorA();
u32& EntityCursorB();

// --- Set-up, enabled state, termination, attachment (world_entity_state.cpp) ----
// Bound at their addresses: Terminate (KillObject), SetEnabled
// (SetObjectStateBit), PurgeEntityUpdateTable (ProcessPendingObjects),
// UpdateWorldEntities, StepFade, AttachToParent (LinkObjects),
// AttachToParentByName and Detach (routines.h). The update table is the
// title's world object table with its count; the entity ring is the object
// ring (+796).

// (entity, owner handle, context, name base, HandleRef, group; negative: the
// local participant's).
void WorldEntitySetup(Guest& g, u32 entity, u32 owner_handle, u32 context, u32 name_base, u32 ref, s32 group);
void WorldEntityStart(Guest& g, u32 entity);
void WorldEntityOnEnabledChanged(Guest& g, u32 entity);
// Event 52 (on) or 51 with the index as the record's first float.
void NotifyEntryFlagEvent(Guest& g, u8 on, u32 entity, s32 index);
void WorldEntityTerminate(Guest& g, u32 entity, u32 cause);
void WorldEntitySetEnabled(Guest& g, u32 entity, u32 enable);
void WorldEntityStepFade(Guest& g, u32 entity, s32 delta);
// An index at or past the count, or an empty table, unlists nothing.
void WorldEntityUnlist(Guest& g, u32 entity, u32 index);
void PurgeEntityUpdateTable(Guest& g);
// Slot 10 (a, b) of each entity of the ring, then the purge.
void UpdateWorldEntities(Guest& g, u32 a, u32 b);
void WorldEntityOnReleaseScope(Guest& g, u32 entity, u32 range, u32 category_mask);
void WorldEntityDetach(Guest& g, u32 entity, u8 recurse, u8 quiet);
// (entity, parent, s16 slot, node argument, u8 enable after). A parent that
// is terminated, the entity itself or one of its descendants changes nothing.
void WorldEntityAttachToParent(Guest& g, u32 entity, u32 parent, u32 slot, u32 node_arg, u32 enable_after);
void WorldEntityAttachToParentByName(Guest& g, u32 entity, u32 parent, u32 name_record, u32 node_arg, u8 enable_after);
// The word handed to the group reset message of a detach. The title keeps it
// in a global whose address is not known: it is kept on the host side, per
// thread.
u32& GroupMessageArgument();

// --- Spawn, advance, motion trigger (world_entity_advance.cpp) ------------------
// Bound at their addresses: Spawn (CreateObjectForId) and Advance
// (UpdateWorldObject, the world passes' object update).

// (definition, address of two id words, address of a HandleRef, group,
// owner handle) -> the new entity, or 0 when the update table is full, there
// is no session, its heap scope or memory fails, or no handle is free.
u32 WorldEntitySpawn(Guest& g, u32 definition, u32 id_pair, u32 ref, u32 group, u32 owner_handle);
void WorldEntityAdvance(Guest& g, u32 entity, u32 step);
// (the entity's selected element, ticks): its owner's motion record
// advanced; on completion event 16 and the stored completion element.
void UpdateMotionTrigger(Guest& g, u32 object, s32 ticks);

// --- Element world position (element_position.cpp) ------------------------------
// Bound at ResolvePointParam (routines.h): (reference, mode, element slot,
// name record, index slot, out vector) -> 1 when out was written. Mode 1:
// the innermost frame's argument point; mode 0: a world entity's node or
// sub-frame (by name, else by number), a Class67 or a Class155; other
// modes, or a non-zero word at +64 of the reference, 0.
u32 GetElementWorldPosition(Guest& g, u32 ref, u32 mode, u32 element_slot, u32 name_record, u32 index_slot, u32 out);
// The table-cell reference's two virtual methods (no known address): its
// Class142 table (the reference at +32/+36), and the object of the table's
// nested handle table (+180) at the row and column that the cell selector
// (+8) evaluates to, when it is of the wanted class; 0 otherwise.
u32 TableCellRefResolveTable(Guest& g, u32 cell_ref);
u32 TableCellRefResolveCell(Guest& g, u32 cell_ref, u32 context, u32 wanted);

// --- Leaf items and child selection (leaf_items.cpp) -----------------------------
// FindSelectedLeafItem (0x8222DD78) and, with no address:
// (holder, 0-based position, out word, evaluate groups): the leaf items of the
// groups named at +120 + 4k of the holder's entry scan record, depth first;
// the k-th call of a search takes group k, and calls past the 20 groups find
// none.
u32 FindSelectedLeafItem(Guest& g, u32 holder);
void FindNthLeafItem(Guest& g, u32 holder, s32 position, u32 out, u8 evaluate_groups);
inline constexpr u32 kLeafSearchGroups = 20;
// The two counters of the running search (0 between searches), kept on the
// host side: their guest addresses are not known.
u32 LeafSearchCallIndex();
u32 LeafSearchCount();
// (entity, n): event 14 to the entity itself for n = 0, else to each child of
// +732 whose descriptor index (+22 of its +8) is n - 1.
void WorldEntitySelectChild(Guest& g, u32 entity, s32 n);
// (object, n): the selection forwarded to the world entity at the object's +4.
void SelectChildOfOwner(Guest& g, u32 object, s32 n);

// The entity routines reached by name.
void PropagateTick(Guest& g, u32 entity, s32 tick);
void ConfigureAttachment(Guest& g, u32 entity, s32 index, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f);
void ResetAttachment(Guest& g, u32 entity, s32 index);
bool IsAttachmentFlagged(Guest& g, u32 entity, s32 index);
void FlushDeferredDeletes(Guest& g);
void AddRumbleContribution(Guest& g, u32 source, u32 params, u32 listener);
void SetFlagAndPackMessage(Guest& g, u32 entity, u32 owner, u32 id);
void SendOwnerMessage(Guest& g, u32 entity, u32 id, u8 flag);
void SendWorldStateMessages(Guest& g, u32 id);
void BroadcastWorldEvent(Guest& g, u32 value);
void SendSlotMessagesTo(Guest& g, s32 count, u32 ids, u8 flag);
void SendSlotMessages(Guest& g, u8 flag);
s32 FindEntryIndexByPair(Guest& g, u32 object, u32 key);
s32 FindEntryIndexByIdA(Guest& g, u32 object, u32 key);
s32 FindEntryIndexByIdB(Guest& g, u32 object, u32 key);
s32 FindValueIndexA(Guest& g, u32 object, u32 key);
s32 ResolveHandleListByKey(Guest& g, u32 object, u32 key, s32 max, u32 out);
void GetFirstListedHandle(Guest& g, u32 result, u32 object);
void RemoveKeyedEntries(Guest& g, u32 object, s8 key);
u32 VectorRecordAssign(Guest& g, u32 destination, u32 source);
void DescribeHandleName(Guest& g, u32 record, u32 buffer);
void DescribeReferencedObject(Guest& g, u32 record, u32 buffer);
bool FindNamedBoneMatrix(Guest& g, u32 entity, u32 name_block, bool search_children, u32 out);
void GetNamedEntryPositions(Guest& g, u32 handle_at, u32 entity, u32 out);
bool NamedFloatEntryLoad(Guest& g, u32 entry, u32 stream);
void NamedFloatEntryLoadSized(Guest& g, u32 entry, u32 stream);
void NamedEntryListLoadSized(Guest& g, u32 list, u32 stream);
u32 Class190Construct(Guest& g, u32 record, u32 owner);
u32 Class190Assign(Guest& g, u32 record, u32 other);
void Class190GetName(Guest& g, u32 record, u32 destination);
void ResetSlotRecords(Guest& g);
void BindSlotObject(Guest& g, u32 record, u32 handle);
void SyncSlotRecord(Guest& g, s32 slot, u32 raise);
void SyncAssignedSlots(Guest& g, u32 raise);
void BroadcastToSlotRecords(Guest& g, u32 message);
void BroadcastSlotEvent(Guest& g, u32 value);
u32 Class481GetSlotRecord(Guest& g, u32 node, u32 argument);
void Class481GetText(Guest& g, u32 node, u32 text, s32 size);
void Class481SetText(Guest& g, u32 node, u32 text);
// (node, text): the opening text, the child's one-line text (or the null
// member text), the closing format.
void Class481Describe(Guest& g, u32 node, u32 text);
// (node, stream): the node base's sized pass, the child's member block, the
// selector to the trace hook. Reads nothing.
void Class481LoadSized(Guest& g, u32 node, u32 stream);
// (node, stream, heap) -> 1 read, 0 skipped: version 2 only, the node base,
// the child's member chunk, then the selector as four raw bytes.
u32 Class481Load(Guest& g, u32 node, u32 stream, u32 heap);

}  // namespace corvale::guest::script::flow
