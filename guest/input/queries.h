#pragma once

// Point, pair and member-link queries over world objects: the room that holds
// a point, the pair record of two member references and the references a
// pair record stands for, member references from indices, the room-tree
// visit and segment query records.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

namespace queries {
inline constexpr s32 kUnkeyed = 0x7FFFFFFF;

// Pair manager.
inline constexpr u32 kKeyEntries = 88;
inline constexpr u32 kDefaultRecord = 96;
inline constexpr u32 kPairs = 100;
// Pair record.
inline constexpr u32 kFirstEnd = 8;
inline constexpr u32 kSecondEnd = 16;
inline constexpr u32 kFirstKey = 24;
inline constexpr u32 kSecondKey = 28;
// Key entry: the member reference it stands for.
inline constexpr u32 kEntryReference = 60;

// Room set: tree holders for other threads, then for the owner thread.
inline constexpr u32 kOtherThreadHolders = 20;
inline constexpr u32 kOwnerThreadHolders = 32;
inline constexpr u32 kHolderTree = 88;

// World objects.
inline constexpr u32 kOwnHandle = 68;
inline constexpr u32 kMembers = 88;
inline constexpr u32 kMemberKey = 56;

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
void SegmentQueryInit(Guest& g, u32 record, u32 owner);
u32 SegmentQuerySetup(Guest& g, u32 record, u32 start, u32 end, u32 owner, u8 flag);

}  // namespace corvale::guest::input
