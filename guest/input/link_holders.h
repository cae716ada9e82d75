#pragma once

// Small routines of the input module's neighbours: link slots and their
// owners, and the destructor bodies, member copy and refresh of a few
// array-holding classes.

#include "guest/kit/kit.h"

namespace corvale::guest::input::holders {

// Link object and link holder fields.
struct HolderLink {
  be<u32> first;  // endpoint (holder)
  be<u32> second;  // endpoint (holder)
  u8 pad8[16];
  be<u32> state;  // 2 = released
};
GUEST_OFFSET(HolderLink, first, 0);
GUEST_OFFSET(HolderLink, second, 4);
GUEST_OFFSET(HolderLink, state, 24);

namespace link {
inline constexpr u32 kReleased = 2;
}  // namespace link

struct LinkHolder {
  u8 pad0[4];
  be<u32> owner;  // ObjectHandle
  be<u32> attached;
  u8 pad12[4];
  be<u32> slots[4];  // link slots
};
GUEST_OFFSET(LinkHolder, owner, 4);
GUEST_OFFSET(LinkHolder, attached, 8);
GUEST_OFFSET(LinkHolder, slots, 16);

namespace holder {
inline constexpr u32 kSlotCount = 4;
}  // namespace holder

void DetachFromSlots(Guest& g, u32 holder, u32 link);
void ReleaseLink(Guest& g, u32 link);
void SetLinkOwner(Guest& g, u32 holder, u32 owner);

void Class556Destroy(Guest& g, u32 object);
void Class727Destroy(Guest& g, u32 object);
void Class738Destroy(Guest& g, u32 object);
void Class738Assign(Guest& g, u32 object, u32 source);
void Class738Refresh(Guest& g, u32 object);
// Keeps the leading values, fills new entries from `fill`; 0 or less empties;
// no memory leaves the array as it was.
void FloatArrayResize(Guest& g, u32 member, s32 count, u32 fill);

}  // namespace corvale::guest::input::holders

namespace corvale::guest::input::holders {

// Class773: corner points that follow a linked target.
struct Class773 {
  u8 pad0[4];
  be<u32> owner;
  u8 pad8[4];
  be<u32> target;  // ObjectHandle
  be<u32> flags;  // 0x1 points wanted, 0x2 own size
  u8 pad20[12];
  be<float> own_size;
  u8 pad36[8];
  be<u32> points;  // counted array of 16-byte points
};
GUEST_OFFSET(Class773, owner, 4);
GUEST_OFFSET(Class773, target, 12);
GUEST_OFFSET(Class773, flags, 16);
GUEST_OFFSET(Class773, own_size, 32);
GUEST_OFFSET(Class773, points, 44);

// The fields Class773 reads of its target.
struct Class773Target {
  u8 pad0[96];
  be<s32> corners;
  u8 pad100[6];
  u8 active;
  u8 pad107[9];
  be<s32> counter;
};
GUEST_OFFSET(Class773Target, corners, 96);
GUEST_OFFSET(Class773Target, active, 106);
GUEST_OFFSET(Class773Target, counter, 116);

// The fields Class773 reads of its owner.
struct Class773Owner {
  u8 pad0[88];
  be<u32> flags;
  u8 pad92[32];
  be<float> size;
};
GUEST_OFFSET(Class773Owner, flags, 88);
GUEST_OFFSET(Class773Owner, size, 124);

void Class773UpdateCornerPoints(Guest& g, u32 object);
float Class773GetTargetActiveValue(Guest& g, u32 object);
void Class773GetTargetScaledCount(Guest& g, u32 result, u32 object);
void Class773CopyTargetName(Guest& g, u32 object, u32 buffer);
u32 Class773Assign(Guest& g, u32 object, u32 source);
void Class773Destroy(Guest& g, u32 object);

}  // namespace corvale::guest::input::holders
