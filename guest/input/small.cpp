// Link slots and owners; destructor bodies, member copy and refresh of the
// array-holding classes.
#include "guest/input/small.h"

#include "guest/core/memory.h"
#include "guest/input/arrays.h"
#include "guest/kit/least_forms.h"

namespace corvale::guest::input::small {

namespace {
constexpr u32 kNewPointerArray = 0x8216FB40;  // (member, count): 4-byte elements
// Slots are consecutive 4-byte words, so i = 2 lies 8 bytes past kSlots. There is no range check
// here; the callers keep i below kSlotCount.
u32 SlotAddress(u32 holder_address, u32 i) { return holder_address + holder::kSlots + 4 * i; }
}  // namespace

// Clears the first slot that holds the link and stops, so a link entered twice keeps its second
// entry. A link found in no slot changes nothing and sends no notification.
void DetachFromSlots(Guest& g, u32 holder_address, u32 link_address) {
  for (u32 i = 0; i < holder::kSlotCount; ++i) {
    if (g.Read<u32>(SlotAddress(holder_address, i)) != link_address) continue;
    // The notification goes out while the slot still holds the link; SetLinkOwner does it the
    // other way round and clears the slot first.
    g.Call(address::kOnLinksChanged, holder_address);
    g.Write<u32>(SlotAddress(holder_address, i), 0);
    return;
  }
}
GUEST_FUNCTION(0x82111708, DetachFromSlots);

// Unhooks the link from the holders at both ends, then marks it released. An end that is already 0
// is skipped, and the state is written even when both are, so a second call only repeats that
// write.
void ReleaseLink(Guest& g, u32 link_address) {
  for (const u32 field : {link::kFirst, link::kSecond}) {
    const u32 end = g.Read<u32>(link_address + field);
    if (end == 0) continue;
    DetachFromSlots(g, end, link_address);
    g.Write<u32>(link_address + field, 0);
  }
  g.Write<u32>(link_address + link::kState, link::kReleased);
}
GUEST_FUNCTION(0x82111970, ReleaseLink);

// Drops the holder's links before giving it a new owner. Only the end of each link that names this
// holder is zeroed: the holder at the other end keeps its slot, and the link's state is not
// touched.
void SetLinkOwner(Guest& g, u32 holder_address, u32 owner) {
  if (g.Read<u32>(holder_address + holder::kAttached) != 0) {
    for (u32 i = 0; i < holder::kSlotCount; ++i) {
      const u32 link_address = g.Read<u32>(SlotAddress(holder_address, i));
      if (link_address == 0) continue;
      if (g.Read<u32>(link_address + link::kFirst) == holder_address) {
        g.Write<u32>(link_address + link::kFirst, 0);
      } else if (g.Read<u32>(link_address + link::kSecond) == holder_address) {
        g.Write<u32>(link_address + link::kSecond, 0);
      }
      g.Write<u32>(SlotAddress(holder_address, i), 0);
      g.Call(address::kOnLinksChanged, holder_address);
    }
  }
  // What is stored is the word at owner + 68, not the owner's address. An owner of 0 stores 0
  // without reading memory.
  g.Write<u32>(holder_address + holder::kOwner, owner != 0 ? g.Read<u32>(owner + 68) : 0);
}
GUEST_FUNCTION(0x82111778, SetLinkOwner);

// The holder's own reaction to a changed link set belongs to its area.
GUEST_NO_EFFECT(0x820EF730);  // LinkHolder::OnLinksChanged

// Puts this class's vtable in place for the teardown, releases the members from the highest offset
// down to 208, and leaves the root vtable behind. The release routines get the address of the
// member, not the pointer in it. The object's own memory is not freed here.
void Class556Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, title::kClass556Vtable);
  g.Call(core::address::kFreeCountedArray, object + 232);
  g.Call(core::address::kFreeCountedArray, object + 228);
  g.Call(address::kOwnedPtrRelease, object + 224);
  g.Call(core::address::kFreeCountedArray, object + 220);
  g.Call(address::kOwnedPtrRelease, object + 216);
  g.Call(core::address::kFreeCountedArray, object + 212);
  g.Call(address::kOwnedPtrRelease, object + 208);
  g.Write<u32>(object, title::kRootVtable);
}
GUEST_FUNCTION(0x82115B60, Class556Destroy);

void Class727Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, title::kClass727Vtable);
  g.Call(core::address::kFreeCountedArray, object + 208);
  g.Write<u32>(object, title::kRootVtable);
}
GUEST_FUNCTION(0x82117278, Class727Destroy);

// Frees the two float arrays only. The source pointer at +144 is left alone, since Class738Assign
// copies it as a plain word and several objects may hold the same one.
void Class738Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, title::kClass738Vtable);
  g.Call(core::address::kFreeCountedArray, object + 156);
  g.Call(core::address::kFreeCountedArray, object + 152);
  g.Write<u32>(object, title::kRootVtable);
}
GUEST_FUNCTION(0x82117400, Class738Destroy);

void Class738Assign(Guest& g, u32 object, u32 source) {
  // Starts at 16, so the vtable and the rest of the first 16 bytes stay the destination's own. The
  // last word copied is the one at 144.
  for (u32 at = 16; at < 148; at += 4) g.Write<u32>(object + at, g.Read<u32>(source + at));
  for (u32 at = 148; at < 151; ++at) g.Write<u8>(object + at, g.Read<u8>(source + at));
  // The arrays go through the assign routine because Class738Destroy frees both members; copying
  // the pointers as words would make two objects free the same array.
  g.Call(address::kFloatArrayAssign, object + 152, source + 152);
  g.Call(address::kFloatArrayAssign, object + 156, source + 156);
  g.Write<u32>(object + 160, g.Read<u32>(source + 160));
  g.Write<u32>(object + 164, g.Read<u32>(source + 164));
}
GUEST_FUNCTION(0x82117320, Class738Assign);

// Sizes both arrays by what the source at +144 reports through its virtuals 14 and 15, then resets
// every entry and the state after them. Without a source both counts are 0, which empties the
// arrays.
void Class738Refresh(Guest& g, u32 object) {
  GuestFrame frame(g, 16);
  // The fill value needs a place in guest memory because the resize takes its address, not the
  // value.
  const u32 fill = frame.Locals();
  g.Write<u32>(fill, g.Read<u32>(title::kFill));
  const u32 source = g.Read<u32>(object + 144);
  const s32 first = source != 0 ? g.CallVirtual<s32>(source, 14) : 0;
  g.Call(address::kFloatArrayResize, object + 152, first, fill);
  const s32 second = source != 0 ? g.CallVirtual<s32>(source, 15) : 0;
  g.Call(address::kFloatArrayResize, object + 156, second, fill);
  g.Write<s32>(object + 160, -1);
  g.Write<s32>(object + 164, -1);
  g.Write<u8>(object + 148, 1);
  g.Write<u8>(object + 149, 0);
  g.Write<u8>(object + 150, 0);
  // The resize fills only added entries and returns early on an equal count, so old values are
  // overwritten here. Growing from 3 to 5, it fills entries 3 and 4, and this loop resets 0 to 4.
  // Pointer and count are read afresh, which keeps the loop within the old array if an allocation
  // failed.
  for (const u32 member : {object + 152, object + 156}) {
    const u32 data = g.Read<u32>(member);
    for (u32 i = 0, n = core::CountedArrayCount(g, data); i < n; ++i) g.Write<u32>(data + 4 * i, g.Read<u32>(fill));
  }
}
GUEST_FUNCTION(0x82117450, Class738Refresh);

// Float arrays: assignment by the common counted-array rule, and a resize
// that keeps the leading values and fills new entries with the given value.
namespace {
constexpr arrays::AssignShape kFloatArray{4, 4, kNewPointerArray, core::address::kFreeCountedArray};
u32 FloatArrayAssign(Guest& g, u32 destination, u32 source) {
  return arrays::AssignCountedArray(g, destination, source, kFloatArray);
}
}  // namespace
GUEST_FUNCTION(0x82110478, FloatArrayAssign);

// Builds a new array and swaps it in: from 3 to 5 entries, 0 to 2 are copied and 3 and 4 take the
// fill; from 5 to 2, only 0 and 1 survive. A count of 0 or less frees the array and stores 0.
void FloatArrayResize(Guest& g, u32 member, s32 count, u32 fill) {
  const u32 old = g.Read<u32>(member);
  const u32 n = core::CountedArrayCount(g, old);
  if (count > 0 && static_cast<u32>(count) == n) return;
  const u32 fresh = count > 0 ? g.Call<u32>(kNewPointerArray, member, count) : 0;
  if (count > 0 && fresh == 0) return;  // no memory: the array stays as it was
  // A negative count is turned into 0 before the cast; -1 cast directly would run 4294967295
  // times.
  for (u32 i = 0; i < static_cast<u32>(count > 0 ? count : 0); ++i) {
    g.Write<u32>(fresh + 4 * i, i < n ? g.Read<u32>(old + 4 * i) : g.Read<u32>(fill));
  }
  // The free comes after the copy, which still reads the old array, and before the new pointer is
  // stored, since it finds the array to free through the member.
  g.Call(core::address::kFreeCountedArray, member);
  g.Write<u32>(member, fresh);
}
GUEST_FUNCTION(0x82107148, FloatArrayResize);

}  // namespace corvale::guest::input::small
