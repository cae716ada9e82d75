#pragma once

// Point, pair and member-link queries over world objects: the room that holds
// a point, the pair record of two member references and the references a
// pair record stands for, member references from indices, the room-tree
// visit and segment query records.

#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/math/routines.h"

namespace corvale::guest::input {

// The pair manager.
struct PairManager {
  u8 pad0[88];
  be<u32> key_entries;
  u8 pad92[4];
  be<u32> default_record;
  be<u32> pairs;
};
GUEST_OFFSET(PairManager, key_entries, 88);
GUEST_OFFSET(PairManager, default_record, 96);
GUEST_OFFSET(PairManager, pairs, 100);

// A pair record.
struct PairRecord {
  u8 pad0[8];
  be<u32> first_end[2];
  be<u32> second_end[2];
  be<s32> first_key;
  be<s32> second_key;
};
GUEST_OFFSET(PairRecord, first_end, 8);
GUEST_OFFSET(PairRecord, second_end, 16);
GUEST_OFFSET(PairRecord, first_key, 24);
GUEST_OFFSET(PairRecord, second_key, 28);

// A key entry.
struct KeyEntry {
  u8 pad0[60];
  be<u32> entry_reference;  // the member reference it stands for
};
GUEST_OFFSET(KeyEntry, entry_reference, 60);

// A room set.
struct RoomSet {
  u8 pad0[20];
  be<u32> other_thread_holders[3];  // tree holders for other threads
  be<u32> owner_thread_holders;  // then for the owner thread
};
GUEST_OFFSET(RoomSet, other_thread_holders, 20);
GUEST_OFFSET(RoomSet, owner_thread_holders, 32);

// A tree holder.
struct TreeHolder {
  u8 pad0[88];
  be<u32> holder_tree;
};
GUEST_OFFSET(TreeHolder, holder_tree, 88);

// A world object of the queries.
struct QueryObject {
  u8 pad0[68];
  be<u32> own_handle;
  u8 pad72[16];
  be<u32> members;
};
GUEST_OFFSET(QueryObject, own_handle, 68);
GUEST_OFFSET(QueryObject, members, 88);

// An object's member.
struct QueryMember {
  u8 pad0[56];
  be<u32> member_key;
};
GUEST_OFFSET(QueryMember, member_key, 56);

namespace queries {
inline constexpr s32 kUnkeyed = 0x7FFFFFFF;
}  // namespace queries

u32 QueryFirstLiveObject(Guest& g, u32 room_set, u32 hint_room, u32 point);
// The record of the pair array whose keys are the two given (in either
// order), or 0.
u32 FindPair(Guest& g, u32 manager, u32 key_a, u32 key_b);
u32 LookupPairRecord(Guest& g, u32 ref_a, u32 ref_b, u32 not_found);
void HandleLinkGetRangeB(Guest& g, u32 out, u32 record);
void HandleLinkGetRangeA(Guest& g, u32 out, u32 record);
void HandleRefFromMemberIndex(Guest& g, u32 out, u32 object, s32 index);
void HandleRefFromMemberOffset(Guest& g, u32 out, u32 object, u32 key, s32 delta);
void RoomSetVisitTrees(Guest& g, u32 room_set, u32 a, u32 b, u32 c, u32 d);

// Segment query records. SegmentQueryInit (record, owner) -> record writes
// the common header (+0 to +120) that the other areas' query records begin
// with too.
u32 SegmentQueryInit(Guest& g, u32 record, u32 owner);

// (request, start, end, group, option): a ray cast request from start to end:
// the common header for the group, then the ray part (origin +128, unit
// direction +144, length +160, option byte +176).
void CastRequestInitRay(Guest& g, u32 request, u32 start, u32 end, u32 group, u8 option);

}  // namespace corvale::guest::input
