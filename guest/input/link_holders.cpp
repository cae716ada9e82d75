// Link slots and owners; destructor bodies, member copy and refresh of the
// array-holding classes.
#include "guest/input/link_holders.h"

#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/input/arrays.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::holders {

namespace {
// Unhooks links from the holders at their two ends, destroys or copies objects that own counted
// arrays, and keeps the point array of a Class773 matched to its target. A link names up to two
// holders and a holder names up to four links, so ReleaseLink goes from the link to its holders
// through DetachFromSlots, while SetLinkOwner starts at the holder and clears the matching end in
// each link. Both routes make one ReleaseSlotPair call on the holder for each link taken out.
// Array members hold the address of their data, so that word is read again after a resize.
u32 SlotAddress(u32 holder_address, u32 i) { return holder_address + offsetof(LinkHolder, slots) + 4 * i; }
}  // namespace

// A link holder counts its links at +8 (the shared slot's use count): adding
// one takes a use (AcquireSlotUser), and each link taken out gives one back
// through the slot pair's release, the last use freeing the slot.
void DetachFromSlots(Guest& g, u32 holder_address, u32 link_address) {
  for (u32 i = 0; i < holder::kSlotCount; ++i) {
    // One matching slot is given up per call, because the loop returns after its release. A link
    // found in none of the four slots changes nothing, so the use count stays as it was.
    if (g.Read<u32>(SlotAddress(holder_address, i)) != link_address) continue;
    g.Call(guest::input::routine::ReleaseSlotPair, holder_address);
    g.Write<u32>(SlotAddress(holder_address, i), 0);
    return;
  }
}
GUEST_FUNCTION(0x82111708, DetachFromSlots);

void ReleaseLink(Guest& g, u32 link_address) {
  // Both ends are treated alike. An end that is already 0 is skipped, so releasing a link again
  // detaches nothing more and gives back no second use.
  for (const u32 field : {offsetof(HolderLink, first), offsetof(HolderLink, second)}) {
    const u32 end = g.Read<u32>(link_address + field);
    if (end == 0) continue;
    // The holder address comes from this field, so the detach has to run before the field is
    // zeroed.
    g.CallBody<&DetachFromSlots>(guest::input::routine::DetachFromSlots, end, link_address);
    g.Write<u32>(link_address + field, 0);
  }
  g.Write<u32>(link_address + offsetof(HolderLink, state), link::kReleased);
}
GUEST_FUNCTION(0x82111970, ReleaseLink);

void SetLinkOwner(Guest& g, u32 holder_address, u32 owner) {
  // With a use count of 0 the slots are not looked at, and only the owner word changes.
  if (g.Read<u32>(holder_address + offsetof(LinkHolder, attached)) != 0) {
    for (u32 i = 0; i < holder::kSlotCount; ++i) {
      const u32 link_address = g.Read<u32>(SlotAddress(holder_address, i));
      if (link_address == 0) continue;
      // Only the end that points back at this holder is cleared. The link's other holder keeps its
      // slot, and the link's state word is not changed here, unlike in ReleaseLink.
      if (g.Read<u32>(link_address + offsetof(HolderLink, first)) == holder_address) {
        g.Write<u32>(link_address + offsetof(HolderLink, first), 0);
      } else if (g.Read<u32>(link_address + offsetof(HolderLink, second)) == holder_address) {
        g.Write<u32>(link_address + offsetof(HolderLink, second), 0);
      }
      g.Write<u32>(SlotAddress(holder_address, i), 0);
      g.Call(guest::input::routine::ReleaseSlotPair, holder_address);
    }
  }
  // The word stored is the one at +68 of the owner object, not the address passed in. A null owner
  // stores 0.
  g.Write<u32>(holder_address + offsetof(LinkHolder, owner), owner != 0 ? g.Read<u32>(owner + 68) : 0);
}
GUEST_FUNCTION(0x82111778, SetLinkOwner);

// Sets the class's own vtable, frees seven array members from the highest offset down to the
// lowest, and leaves the root vtable behind. The members at 224, 216 and 208 go through the
// aligned release and the other four through the plain one, so a member whose kind changes needs
// its release call changed too. The object's own storage is left to the caller.
void Class556Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::input::title::kClass556Vtable);
  g.Call(guest::core::routine::FreeCountedArray, object + 232);
  g.Call(guest::core::routine::FreeCountedArray, object + 228);
  g.Call(guest::world::routine::FreeAlignedCountedArray, object + 224);
  g.Call(guest::core::routine::FreeCountedArray, object + 220);
  g.Call(guest::world::routine::FreeAlignedCountedArray, object + 216);
  g.Call(guest::core::routine::FreeCountedArray, object + 212);
  g.Call(guest::world::routine::FreeAlignedCountedArray, object + 208);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x82115B60, Class556Destroy);

void Class727Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::input::title::kClass727Vtable);
  g.Call(guest::core::routine::FreeCountedArray, object + 208);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x82117278, Class727Destroy);

// The two arrays freed here are the ones that Class738Assign copies and Class738Refresh sizes.
void Class738Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::input::title::kClass738Vtable);
  g.Call(guest::core::routine::FreeCountedArray, object + 156);
  g.Call(guest::core::routine::FreeCountedArray, object + 152);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x82117400, Class738Destroy);

void Class738Assign(Guest& g, u32 object, u32 source) {
  // This covers the words from 16 to 144, including the source object at +144 that Class738Refresh
  // asks for its counts. The first 16 bytes stay the destination's own.
  for (u32 at = 16; at < 148; at += 4) g.Write<u32>(object + at, g.Read<u32>(source + at));
  for (u32 at = 148; at < 151; ++at) g.Write<u8>(object + at, g.Read<u8>(source + at));
  // The array members must not be copied as plain words: both objects would then hold one data
  // address, and each destructor would free it.
  g.Call(guest::input::routine::FloatArrayAssign, object + 152, source + 152);
  g.Call(guest::input::routine::FloatArrayAssign, object + 156, source + 156);
  g.Write<u32>(object + 160, g.Read<u32>(source + 160));
  g.Write<u32>(object + 164, g.Read<u32>(source + 164));
}
GUEST_FUNCTION(0x82117320, Class738Assign);

void Class738Refresh(Guest& g, u32 object) {
  GuestFrame frame(g, 16);
  const u32 fill = frame.Locals();
  // The resize takes the address of its fill value, so the value is placed in the guest frame. The
  // last loop reads it from there again.
  g.Write<u32>(fill, g.Read<u32>(guest::core::title::kFloatZero));
  const u32 source = g.Read<u32>(object + 144);
  // Virtual slots 14 and 15 of the source give the two array lengths. Without a source both
  // lengths are 0, which empties the arrays.
  const s32 first = source != 0 ? g.CallVirtual<s32>(source, 14) : 0;
  g.Call(guest::input::routine::FloatArrayResize, object + 152, first, fill);
  const s32 second = source != 0 ? g.CallVirtual<s32>(source, 15) : 0;
  g.Call(guest::input::routine::FloatArrayResize, object + 156, second, fill);
  g.Write<s32>(object + 160, -1);
  g.Write<s32>(object + 164, -1);
  g.Write<u8>(object + 148, 1);
  g.Write<u8>(object + 149, 0);
  g.Write<u8>(object + 150, 0);
  // A resize fills only the entries it adds, so this pass also resets the ones that were kept:
  // going from 3 entries to 5 keeps three old values until here. The count is read from the array
  // itself, so a resize that got no memory still has exactly its existing entries written.
  for (const u32 member : {object + 152, object + 156}) {
    const u32 data = g.Read<u32>(member);
    for (u32 i = 0, n = core::CountedArrayCount(g, data); i < n; ++i) g.Write<u32>(data + 4 * i, g.Read<u32>(fill));
  }
}
GUEST_FUNCTION(0x82117450, Class738Refresh);

// Float arrays: assignment and resize by the common counted-array rules.
namespace {
u32 FloatArrayAssign(Guest& g, u32 destination, u32 source) {
  return arrays::AssignCountedArray(g, destination, source, arrays::kFloatArray);
}
}  // namespace
GUEST_FUNCTION(0x82110478, FloatArrayAssign);

void FloatArrayResize(Guest& g, u32 member, s32 count, u32 fill) {
  arrays::ResizeCountedArray(g, member, count, fill, arrays::kFloatArray);
}
GUEST_FUNCTION(0x82107148, FloatArrayResize);

// ---------------------------------------------------------------------------
// Class773

void Class773UpdateCornerPoints(Guest& g, u32 object) {
  GuestFrame frame(g, 16);
  const u32 fill = frame.Locals();
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(fill + i, 0);
  const u32 member = object + offsetof(Class773, points);
  const u32 target = core::ResolveHandle(g, g.Read<u32>(object + offsetof(Class773, target)));
  // A handle that resolves to nothing is treated like a cleared 0x1 flag: the points are dropped.
  if (target == 0 || (g.Read<u32>(object + offsetof(Class773, flags)) & 1) == 0) {
    arrays::ResizeCountedArray(g, member, 0, fill, arrays::kArray16);
    return;
  }
  const s32 n = g.Read<s32>(target + offsetof(Class773Target, corners));
  // Equal counts end the update, so the pattern is laid out only when the number of corners
  // changes. A new size alone does not move existing points.
  if (static_cast<s32>(core::CountedArrayCount(g, g.Read<u32>(member))) == n) return;
  arrays::ResizeCountedArray(g, member, n, fill, arrays::kArray16);
  // A resize that could not allocate leaves another count: the pattern is
  // written only over an array of exactly N points.
  const u32 points = g.Read<u32>(member);
  if (n <= 0 || static_cast<s32>(core::CountedArrayCount(g, points)) != n) return;

  EnterScalarFloatMode(g.ctx);
  float size = g.Read<float>(guest::core::title::kFloatOne);
  const u32 owner = g.Read<u32>(object + offsetof(Class773, owner));
  // The title's default size holds unless the owner has flag 0x2. Then flag 0x2 on the object
  // itself chooses between its own size and the owner's.
  if (owner != 0 && (g.Read<u32>(owner + offsetof(Class773Owner, flags)) & 2) != 0) {
    size = (g.Read<u32>(object + offsetof(Class773, flags)) & 2) != 0 ? g.Read<float>(object + offsetof(Class773, own_size))
                                                     : g.Read<float>(owner + offsetof(Class773Owner, size));
  }
  const float h = static_cast<float>(MultiplySingle(g.Read<float>(guest::input::title::kHalfScale), size));
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  struct Point {
    float x, y, z;
  };
  // The corners use the scaled h, but left and right use the full size. With h = 1 and size = 2,
  // the top corners are at x = -1 and 1, and the side points at x = -2 and 2.
  const Point tl{-h, h, c}, tr{h, h, c}, centre{c, c, c}, left{-size, c, c}, right{size, c, c};
  std::vector<Point> pattern;
  switch (n) {
    case 2: pattern = {tl, tr}; break;
    case 3: pattern = {tl, tr, centre}; break;
    case 4: pattern = {tl, tr, {-h, -h, c}, {h, -h, c}}; break;
    case 5: pattern = {tl, tr, centre, left, right}; break;
    case 6: pattern = {tl, tr, centre, centre, left, right}; break;
    default:
      // A count of 1, or one above 6, has no pattern, so all 16 bytes of each point are zeroed.
      for (u32 i = 0; i < static_cast<u32>(n) * 16; i += 4) g.Write<u32>(points + i, 0);
      return;
  }
  // Points are 16 bytes apart but only 12 are written, so the fourth word keeps what the resize
  // left there.
  for (u32 i = 0; i < pattern.size(); ++i) {
    g.Write<float>(points + 16 * i, pattern[i].x);
    g.Write<float>(points + 16 * i + 4, pattern[i].y);
    g.Write<float>(points + 16 * i + 8, pattern[i].z);
  }
}
GUEST_FUNCTION(0x82112B28, Class773UpdateCornerPoints);

float Class773GetTargetActiveValue(Guest& g, u32 object) {
  const u32 target = core::ResolveHandle(g, g.Read<u32>(object + offsetof(Class773, target)));
  // A handle that no longer resolves reads as inactive.
  const bool active = target != 0 && g.Read<u8>(target + offsetof(Class773Target, active)) != 0;
  return g.Read<float>(active ? guest::core::title::kFloatOne : guest::core::title::kFloatZero);
}
GUEST_FUNCTION(0x821128E8, Class773GetTargetActiveValue);

void Class773GetTargetScaledCount(Guest& g, u32 result, u32 object) {
  const u32 target = core::ResolveHandle(g, g.Read<u32>(object + offsetof(Class773, target)));
  u32 value = 0;
  if (target != 0) {
    EnterScalarFloatMode(g.ctx);
    // Each product is rounded to single before the next step, so merging the two factors could
    // change the last digits and with them the truncated result.
    const double scaled = MultiplySingle(static_cast<double>(g.Read<s32>(target + offsetof(Class773Target, counter))),
                                         g.Read<float>(guest::core::title::kTickScale));
    const double product =
        MultiplySingle(scaled, static_cast<double>(static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency))));
    value = static_cast<u32>(ConvertToWordTruncated(product));
  }
  g.Write<u32>(result, value);
}
GUEST_FUNCTION(0x82112960, Class773GetTargetScaledCount);

// No length is passed on, so the caller has to provide a buffer with room for the whole name and
// its terminator.
void Class773CopyTargetName(Guest& g, u32 object, u32 buffer) {
  const u32 name = g.Call(guest::core::routine::GetObjectNameByHandle, g.Read<u32>(object + offsetof(Class773, target)));
  g.Call(guest::core::routine::StrCpy, buffer, name);
}
GUEST_FUNCTION(0x82112A18, Class773CopyTargetName);

u32 Class773Assign(Guest& g, u32 object, u32 source) {
  // The copy starts at 8, so the destination keeps its vtable word and its owner. The target
  // handle, flags and own size are taken over.
  for (u32 at = 8; at < 44; at += 4) g.Write<u32>(object + at, g.Read<u32>(source + at));
  arrays::AssignCountedArray(g, object + offsetof(Class773, points), source + offsetof(Class773, points), arrays::kArray16);
  return object;
}
GUEST_FUNCTION(0x82112A58, Class773Assign);

void Class773Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::input::title::kVtable_82005CC4);
  // The points are 16-byte entries held in an aligned array, hence the aligned release.
  g.Call(guest::world::routine::FreeAlignedCountedArray, object + offsetof(Class773, points));
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x82112AE0, Class773Destroy);

}  // namespace corvale::guest::input::holders
