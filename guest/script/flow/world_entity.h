#pragma once

// The world entity beside the fields of WorldObject (flow.h) that its state,
// attachment, ring, message and rumble routines use, the records they read,
// and the routines that have no guest address of their own.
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
};
GUEST_OFFSET(EntityLinks, grid, 764);
GUEST_OFFSET(EntityLinks, ring_back, 800);
GUEST_OFFSET(EntityLinks, delete_prev, 804);
GUEST_OFFSET(EntityLinks, delete_next, 808);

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
class ChildRing {
 public:
  ChildRing(const Guest& g, u32 entity);
  ~ChildRing();
  ChildRing(const ChildRing&) = delete;
  ChildRing& operator=(const ChildRing&) = delete;
  bool entered() const { return entered_; }
  u32 size() const { return static_cast<u32>(end_ - begin_); }
  u32 operator[](u32 i) const;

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

// The entity routines reached by name.
void PropagateTick(Guest& g, u32 entity, s32 tick);
void ConfigureAttachment(Guest& g, u32 entity, s32 index, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f);
void ResetAttachment(Guest& g, u32 entity, s32 index);
bool IsAttachmentFlagged(Guest& g, u32 entity, s32 index);
void FlushDeferredDeletes(Guest& g);
void AddRumbleContribution(Guest& g, u32 source, u32 params, u32 listener);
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
