#pragma once

// The presence snapshot of a world's marked objects: the ring held by the
// first Class142 object below a root, written as a presence list into a bit
// stream (the world's part of a game-state snapshot), and compared with the
// presence table read back from such a list (the pending-record list that the
// snapshot's reader fills: its count and its 20-byte records).
#include "guest/core/objects.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script::save {

// The 20-byte presence record: the object's type descriptor, a word not
// used, the object's two id words and its marking bits.
struct PresenceRecord {
  be<u32> type;
  be<u32> unused;
  be<u32> id[2];
  be<u32> bits;
};
GUEST_SIZE(PresenceRecord, 20);
GUEST_OFFSET(PresenceRecord, id, 8);
GUEST_OFFSET(PresenceRecord, bits, 16);

inline constexpr u32 kPresenceRecordRoom = 100;
// A ring walk stops at a 0 link or after this many objects.
inline constexpr u32 kPresenceWalkLimit = 30000;

// (root, id pair): whether one of the presence table's records (a count of 0
// or less has none) carries the two id words at id_pair.
bool IsInPresenceTable(Guest& g, u32 root, u32 id_pair);
// (record, stream): the type's word +4, the two id words, the bits.
void WritePresenceRecord(Guest& g, u32 record, Ptr<core::BitStream> stream);
// The count, then a record for each of the first 100 marked objects of the
// ring in ring order.
void WriteObjectPresence(Guest& g, u32 root, Ptr<core::BitStream> stream);
// 0 when every marked object of the ring is in the presence table and their
// number is the table's count, else 1 (at the first missing one).
u32 ObjectPresenceChanged(Guest& g, u32 root);

}  // namespace corvale::guest::script::save
