// Owned pointers and owned-pointer arrays: slots that own one object or
// remember the context for one, and arrays of owned objects that are always
// reallocated in the heap that holds them.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::core {

namespace {

// Manages guest memory slots and counted arrays that own objects, deleting an object through its
// virtual destructor when its place is reset, replaced or dropped. Changing an array's size
// allocates a new block, moves the pointers over, then frees the old block and stores the new one.
// Append goes through resize and set, and clone empties its destination before copying.
// PointerArraySetCountB is the exception: it moves plain words and deletes nothing.
qel::log::LogCategory g_log("guest.objects.owned", "Owned pointers and owned-pointer arrays");

void DeleteObject(Guest& g, u32 object) { g.CallVirtual(object, kSlotDeletingDestructor, 1u); }

// An odd value is a remembered context with bit 0 as its tag, not an object. Objects must
// therefore lie at even addresses.
bool Owns(u32 value) { return value != 0 && (value & 1) == 0; }

u32 DataField(Ptr<OwnedPtrArray> array) { return array.address + static_cast<u32>(offsetof(OwnedPtrArray, data)); }

}  // namespace

// ---------------------------------------------------------------------------
// Counted-array helpers

// The counted arrays of pointers come from the platform front end's
// allocator (guest 0x820B1F08).

u32 PointerArraySetCountB(Guest& g, u32 field, u32 count, u32 fill) {
  const u32 old_data = g.Read<u32>(field);
  const u32 old_count = CountedArrayCount(g, old_data);
  if (old_count == count) return 1;
  u32 data = 0;
  if (count != 0) {
    data = g.Call(guest::platform::routine::NewWordArrayB, field, count);
    if (data == 0) return 0;
    // Read before the old block is freed, so the fill word may itself lie in the old array. A
    // count of 0 never reads it.
    const u32 fill_word = g.Read<u32>(fill);
    for (u32 i = 0; i < count; ++i) g.Write<u32>(data + 4 * i, i < old_count ? g.Read<u32>(old_data + 4 * i) : fill_word);
  }
  g.Call(guest::core::routine::FreeCountedArray, field);
  g.Write<u32>(field, data);
  return 1;
}
GUEST_FUNCTION(0x821C2090, PointerArraySetCountB);

// ---------------------------------------------------------------------------
// Single slots

u32 OwnedPtrReset(Guest& g, u32 slot) {
  const u32 value = g.Read<u32>(slot);
  // A tagged context is left in the slot; only an owned object is deleted and replaced by 0, which
  // does not keep its context.
  if (Owns(value)) {
    DeleteObject(g, value);
    g.Write<u32>(slot, 0);
  }
  return slot;
}
GUEST_FUNCTION(0x8209DE90, OwnedPtrReset);

u32 OwnedPtrSet(Guest& g, u32 slot, u32 value) {
  const u32 old = g.Read<u32>(slot);
  if (old == value) return slot;
  if (Owns(old)) {
    // The slot keeps the released object's context while it is deleted.
    g.Write<u32>(slot, g.Read<u32>(old + 4) | 1);
    DeleteObject(g, old);
  }
  // Setting 0 leaves the tagged context in place: releasing an object whose context is 0x40001000
  // ends with 0x40001001 in the slot. The new object's own context field is not touched here.
  if (value != 0) g.Write<u32>(slot, value);
  return slot;
}
GUEST_FUNCTION(0x8209DEE8, OwnedPtrSet);

// ---------------------------------------------------------------------------
// Arrays. When a new array cannot be had, the array is left as it was: no
// element is dropped and nothing is written through a missing array.

void ResizeOwnedPtrArray(Guest& g, Ptr<OwnedPtrArray> array, u32 count) {
  const u32 old_data = g[array].data;
  const u32 old_count = CountedArrayWord(g, old_data);
  if (count == old_count) return;
  const u32 data = g.Call(guest::platform::routine::NewWordArrayB, array, count);
  // A null block is a failure only when elements were asked for; resizing to 0 goes on and drops
  // them all.
  if (count != 0 && data == 0) {
    QEL_LOG(g_log, qel::log::kError, "guest.objects: owned array {:08X} cannot grow to {}", array.address, count);
    return;
  }
  // Growing from 2 to 5 copies elements 0 and 1 and zeroes 2 to 4, so that later code can tell
  // empty places from objects. Shrinking from 5 to 2 copies two and deletes 2 to 4 below.
  for (u32 i = 0; i < count; ++i) g.Write<u32>(data + 4 * i, i < old_count ? g.Read<u32>(old_data + 4 * i) : 0);
  for (u32 i = count; i < old_count; ++i) {
    if (const u32 element = g.Read<u32>(old_data + 4 * i)) DeleteObject(g, element);
  }
  g.Call(guest::core::routine::FreeCountedArray, DataField(array));
  g[array].data = data;
}
GUEST_FUNCTION(0x82097320, ResizeOwnedPtrArray);

void RemoveOwnedPtrAt(Guest& g, Ptr<OwnedPtrArray> array, u32 index) {
  const u32 old_data = g[array].data;
  const u32 old_count = CountedArrayWord(g, old_data);
  if (index >= old_count) return;  // nothing at that index
  // The smaller block is obtained before the element is deleted, so a failure leaves the array
  // whole. Removing the last remaining element asks for 0 words and accepts a null block.
  const u32 data = g.Call(guest::platform::routine::NewWordArrayB, array, old_count - 1);
  if (old_count > 1 && data == 0) {
    QEL_LOG(g_log, qel::log::kError, "guest.objects: owned array {:08X} cannot shrink", array.address);
    return;
  }
  if (const u32 element = g.Read<u32>(old_data + 4 * index)) DeleteObject(g, element);
  for (u32 i = 0, j = 0; i < old_count; ++i) {
    if (i == index) continue;
    // j advances only for kept elements, which closes the gap and keeps their order: removing
    // index 1 of 4 moves 2 and 3 to 1 and 2.
    g.Write<u32>(data + 4 * j++, g.Read<u32>(old_data + 4 * i));
  }
  g.Call(guest::core::routine::FreeCountedArray, DataField(array));
  g[array].data = data;
}
GUEST_FUNCTION(0x82097410, RemoveOwnedPtrAt);

void SetOwnedPtrAt(Guest& g, Ptr<OwnedPtrArray> array, u32 index, u32 object) {
  // There is no range test, so index must be below the array's count.
  const u32 element = g[array].data + 4 * index;
  const u32 old = g.Read<u32>(element);
  if (old == object) return;
  if (old != 0) DeleteObject(g, old);
  g.Write<u32>(element, object);
  // Offset 4 is the object's context field; an object stored here takes over the array's context.
  if (object != 0) g.Write<u32>(object + 4, g[array].context);
}
GUEST_FUNCTION(0x82090408, SetOwnedPtrAt);

void AppendOwnedPtr(Guest& g, Ptr<OwnedPtrArray> array, u32 object) {
  const u32 count = CountedArrayWord(g, g[array].data);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, array, count + 1);
  // Resize reports no result, so the count is read again. If it did not change, the object is not
  // stored and the array does not own it.
  if (CountedArrayWord(g, g[array].data) != count + 1) return;  // the array could not grow
  g.Call(guest::core::routine::SetOwnedPtrAt, array, count, object);
}
GUEST_FUNCTION(0x820991D8, AppendOwnedPtr);

void DeleteOwnedPtrArray(Guest& g, Ptr<OwnedPtrArray> array) {
  const u32 data = g[array].data;
  const u32 count = CountedArrayWord(g, data);
  for (u32 i = 0; i < count; ++i) {
    if (const u32 element = g.Read<u32>(data + 4 * i)) {
      DeleteObject(g, element);
      // Cleared at once, so the array holds no pointer to a deleted object while later elements
      // are being deleted.
      g.Write<u32>(data + 4 * i, 0);
    }
  }
  g.Call(guest::core::routine::FreeCountedArray, DataField(array));
}
GUEST_FUNCTION(0x820974D8, DeleteOwnedPtrArray);

void CloneOwnedPtrArray(Guest& g, Ptr<OwnedPtrArray> destination, Ptr<OwnedPtrArray> source) {
  // The destination's old objects go first, even if the allocation below then fails. The source
  // must be a different array, because its data is read only after this.
  g.Call(guest::core::routine::DeleteOwnedPtrArray, destination);
  const u32 source_data = g[source].data;
  const u32 count = CountedArrayWord(g, source_data);
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, destination);
  const u32 data = g.Call(guest::platform::routine::NewWordArrayB, destination, count);
  g[destination].data = data;
  if (data == 0) {
    if (count != 0) QEL_LOG(g_log, qel::log::kError, "guest.objects: no room to copy {} owned objects", count);
    return;
  }
  const u32 context = g[destination].context;
  for (u32 i = 0; i < count; ++i) {
    const u32 element = g.Read<u32>(source_data + 4 * i);
    // Copies are made in the heap that holds the destination and get its context, not the
    // source's. Empty places stay empty, and a clone that fails leaves 0, so indices still match
    // the source.
    g.Write<u32>(data + 4 * i, element != 0 ? g.CallVirtual<u32>(element, kSlotClone, heap, context) : 0);
  }
}
GUEST_FUNCTION(0x82099360, CloneOwnedPtrArray);

}  // namespace corvale::guest::core
