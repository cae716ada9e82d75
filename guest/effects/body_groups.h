#pragma once

// The records a body group (body set) works on besides its own: the body
// links that tie it to its node's records, the state entries of its
// definition and the contact pairs of its ring. A group's items are its body
// links.

#include <cstddef>

#include "guest/kit/kit.h"

namespace corvale::guest::effects::body_groups {

// A body link (192 bytes; built by the collision code's constructor).
struct BodyLink {
  be<float> acceleration[4];
  be<float> factors[4];
  u8 pad32[4];
  be<u32> record;  // the NodeRecord, or 0
  u8 pad40[60];
  be<s32> rest_frames;  // +100
  be<s32> rest_limit;   // +104
  u8 pad108[72];
  be<s32> state;  // the state the link belongs to (the item's entry index)
  u8 pad184[8];
};
GUEST_SIZE(BodyLink, 192);
GUEST_OFFSET(BodyLink, record, 36);
GUEST_OFFSET(BodyLink, rest_frames, 100);
GUEST_OFFSET(BodyLink, rest_limit, 104);
GUEST_OFFSET(BodyLink, state, 180);
inline constexpr u32 kBodyLinkAlignment = 16;
inline constexpr s32 kRestLimit = 30;

// A state entry of a body set's definition.
struct StateEntry {
  u8 pad0[8];
  u8 key[40];  // names the state's record
  be<u32> options;
  be<float> value;  // read through the entry's class
};
GUEST_OFFSET(StateEntry, key, 8);
GUEST_OFFSET(StateEntry, options, 48);
GUEST_OFFSET(StateEntry, value, 52);
inline constexpr u32 kOptionPairs = 0x1, kOptionB = 0x2, kOptionWake = 0x4;

// A connection entry of a slotted node (its joint instances).
struct Connection {
  u8 pad0[144];
  be<u32> definition;  // its s32 +52 and u32 +192 are read
  u8 pad148[12];
  be<s32> first;   // hierarchy index of the first record, -1 none
  be<s32> second;  // of the second
};
GUEST_OFFSET(Connection, definition, 144);
GUEST_OFFSET(Connection, first, 160);
GUEST_OFFSET(Connection, second, 164);
inline constexpr u32 kConnectionSecondEnd = 52, kConnectionFlags = 192;

// A contact pair of a group's ring (freed with ObjectFree): the collision
// code's body joint (guest/objects/physics), whose update steps it and whose
// hold-frame count counts its frames in and out of contact.
struct ContactPair {
  be<float> vectors[8];
  be<u32> words[2];
  be<u32> keys[5];  // compared for duplicates with the state
  be<u32> first;    // BodyRecord
  be<u32> second;   // BodyRecord, or 0
  be<u32> points;   // the first of `point_count` 224-byte contact points
  be<s32> point_count;
  be<s32> state;  // the current event state
  be<s32> pending;
  u8 pad84[16];
  be<u16> frames_in_contact;
  be<u16> frames_pending;
  be<u16> frames_apart;
  be<u16> flags;  // pair::k...
  be<u32> next;
  be<u32> previous;
};
GUEST_SIZE(ContactPair, 116);
GUEST_OFFSET(ContactPair, words, 32);
GUEST_OFFSET(ContactPair, keys, 40);
GUEST_OFFSET(ContactPair, first, 60);
GUEST_OFFSET(ContactPair, second, 64);
GUEST_OFFSET(ContactPair, points, 68);
GUEST_OFFSET(ContactPair, point_count, 72);
GUEST_OFFSET(ContactPair, state, 76);
GUEST_OFFSET(ContactPair, pending, 80);
GUEST_OFFSET(ContactPair, frames_in_contact, 100);
GUEST_OFFSET(ContactPair, frames_pending, 102);
GUEST_OFFSET(ContactPair, frames_apart, 104);
GUEST_OFFSET(ContactPair, flags, 106);
GUEST_OFFSET(ContactPair, next, 108);
GUEST_OFFSET(ContactPair, previous, 112);
inline constexpr u32 kContactPointSize = 224, kContactPointImpulse = 128;

namespace pair {
inline constexpr u16 kLive = 0x0001, kStepped = 0x0004, kNoImpulseTest = 0x0008, kReportOnce = 0x0010;
inline constexpr u16 kChangesAllowed = 0x0020, kEnded = 0x0040, kWokeFirst = 0x0080, kWokeSecond = 0x0100;
inline constexpr u16 kTouching = 0x0200, kWasTouching = 0x0400;
}  // namespace pair

// The group's virtual slots.
namespace slot {
inline constexpr u32 kKeyMode = 22, kWake = 42, kItemCount = 44, kItem = 55, kBeforeRebuildA = 61;
inline constexpr u32 kAfterRebuild = 63, kSecondRing = 66, kInWorld = 69, kBeforeRebuildB = 71;
}  // namespace slot

// The impact pass: 80-byte impact records (one per item, 100 at most), the
// group's 112-byte collision events (16 per step) and the contact list that
// a model body fills (count at +20, 64-byte entries from +32).
namespace impact {
inline constexpr u32 kMaxItems = 100, kRecordSize = 80, kQuerySlot = 79;
inline constexpr u32 kEvents = 64, kEventSize = 112, kMaxEvents = 16, kEventCount = 1856;
inline constexpr u32 kListCount = 20, kListEntries = 32, kListEntrySize = 64, kMaxContacts = 32;
}  // namespace impact

// Every live body of an assembly woken: fat box reset, VmxObjectUpdate (flag).
void BodyAssemblyWakeBodies(Guest& g, u32 assembly, u8 flag);

}  // namespace corvale::guest::effects::body_groups
