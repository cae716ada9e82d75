// Counted-array assignment, the single-entry guarantee and Class46.
#include "guest/input/arrays.h"

#include <algorithm>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/least_forms.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/typed_arrays.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::arrays {

namespace {

// Copies, resizes and tears down counted arrays that are reached through a slot, a guest word
// holding the block's address. An AssignShape gives the element stride, the bytes copied per
// element and the guest routines that allocate and release, so one generic assignment serves many
// element widths. Resizing and the single-entry guarantee keep one order: allocate, copy from the
// old block, release the old block through its slot, then store the new address. Class46's
// construction empties its array slots so that its destruction can release each of them.
constexpr AssignShape kArray12{12, 12, AddressOf(guest::core::routine::AllocateArray12), AddressOf(guest::core::routine::FreeCountedArray)};
// The vector and the two floats; the last eight bytes are not copied.
constexpr AssignShape kArray32VF{32, 24, AddressOf(guest::core::routine::AllocateArray32), AddressOf(guest::world::routine::FreeAlignedCountedArray)};
constexpr AssignShape kPairArray{8, 8, AddressOf(guest::script::routine::NewPairArray), AddressOf(guest::core::routine::FreeCountedArray)};
constexpr AssignShape kArray32{32, 32, AddressOf(guest::core::routine::AllocateArray32), AddressOf(guest::world::routine::FreeAlignedCountedArray)};
constexpr AssignShape kRawArray16{16, 16, AddressOf(guest::world::routine::AllocateArray16A2), AddressOf(guest::core::routine::FreeCountedArray)};
constexpr AssignShape kU16Array{2, 2, AddressOf(guest::world::routine::NewU16Array), AddressOf(guest::core::routine::FreeCountedArray)};
constexpr AssignShape kU16PairArray{4, 4, AddressOf(guest::platform::routine::NewWordArrayC), AddressOf(guest::core::routine::FreeCountedArray)};
constexpr AssignShape kU16TripleArray{6, 6, AddressOf(guest::world::routine::AllocateArray6), AddressOf(guest::core::routine::FreeCountedArray)};
constexpr AssignShape kRawArray40{40, 40, AddressOf(guest::world::routine::NewRawArray40), AddressOf(guest::core::routine::FreeCountedArray)};

// The shape is a template argument, so each instantiation has the plain (destination, source) form
// that the rows below bind to guest addresses.
template <const AssignShape& Shape>
u32 Assign(Guest& g, u32 destination, u32 source) {
  return AssignCountedArray(g, destination, source, Shape);
}

}  // namespace

GUEST_FUNCTION(0x82110F08, Assign<kArray12>);
GUEST_FUNCTION(0x82111D38, Assign<kArray32VF>);
GUEST_FUNCTION(0x82115E90, Assign<kPairArray>);
GUEST_FUNCTION(0x82115C00, Assign<kArray32>);
GUEST_FUNCTION(0x82115D60, Assign<kRawArray16>);
GUEST_FUNCTION(0x821183B0, Assign<kU16Array>);
GUEST_FUNCTION(0x82118258, Assign<kU16PairArray>);
GUEST_FUNCTION(0x821180F0, Assign<kU16TripleArray>);
GUEST_FUNCTION(0x82119360, Assign<kRawArray40>);

u32 Vec12ListAssign(Guest& g, u32 destination, u32 source) {
  // The storage is released before the source is read, so a list assigned to itself would lose its
  // elements without this return.
  if (destination == source) return destination;
  g.Call(guest::console::routine::AlignedFree, g.Read<u32>(destination + offsetof(Vec12List, data)));
  // Cleared before the count is set, so that the growing routine starts from an empty list and
  // does not meet the address just released.
  for (const u32 word : {offsetof(Vec12List, data), offsetof(Vec12List, count), offsetof(Vec12List, capacity)}) {
    g.Write<u32>(destination + word, 0);
  }
  g.Call(guest::platform::routine::GrowableListSetCount, destination, g.Read<s32>(source + offsetof(Vec12List, count)));
  // A list that could not grow holds fewer slots than the source: only the
  // slots it has are copied.
  const s32 n = std::min(g.Read<s32>(destination + offsetof(Vec12List, count)), g.Read<s32>(source + offsetof(Vec12List, count)));
  // Read after the count is set, since growing gives the destination new storage.
  const u32 to = g.Read<u32>(destination + offsetof(Vec12List, data)), from = g.Read<u32>(source + offsetof(Vec12List, data));
  for (s32 i = 0; i < n; ++i) g.Call(guest::script::routine::CopyThreeWords, to + 12 * i, from + 12 * i);
  return destination;
}
GUEST_FUNCTION(0x821119E0, Vec12ListAssign);

void ResizeCountedArray(Guest& g, u32 member, s32 count, u32 fill, const AssignShape& shape) {
  const u32 old = g.Read<u32>(member);
  const u32 n = core::CountedArrayCount(g, old);
  // An equal positive count changes nothing, and the fill is not applied. A count of 0 or less
  // goes on even for an empty array and ends with the slot at 0.
  if (count > 0 && static_cast<u32>(count) == n) return;
  const u32 wanted = count > 0 ? static_cast<u32>(count) : 0;
  const u32 fresh = wanted != 0 ? g.CallAt<u32>(shape.allocate, member, wanted) : 0;
  if (wanted != 0 && fresh == 0) return;
  // Growing from 3 to 5 copies 3 elements here and fills slots 3 and 4 below; shrinking from 5 to
  // 2 copies 2, and the fill loop, starting at 5, does not run.
  core::CopyArrayElements(g, fresh, old, std::min(n, wanted), shape);
  for (u32 i = n; i < wanted; ++i) core::CopyArrayElements(g, fresh + i * shape.element, fill, 1, shape);
  // The release takes the slot's address, so it must run while the slot still names the old block,
  // and after the copies that read that block.
  g.CallAt(shape.release, member);
  g.Write<u32>(member, fresh);
}

namespace {
u32 Array16Assign(Guest& g, u32 destination, u32 source) { return AssignCountedArray(g, destination, source, kArray16); }
void Array16Resize(Guest& g, u32 member, s32 count, u32 fill) { ResizeCountedArray(g, member, count, fill, kArray16); }
}  // namespace
GUEST_FUNCTION(0x8210E1F8, Array16Assign);
GUEST_FUNCTION(0x82107BF8, Array16Resize);

namespace {
// (member, count, fill address) -> false only when a positive count could
// not be allocated.
bool U16ArrayResize(Guest& g, u32 member, s32 count, u32 fill) {
  ResizeCountedArray(g, member, count, fill, kU16Array);
  // The resize reports nothing, so success is read from the count now in the slot: 4 elements that
  // could not grow to 9 still count 4, and the answer is false.
  return count <= 0 || core::CountedArrayCount(g, g.Read<u32>(member)) == static_cast<u32>(count);
}
}  // namespace
GUEST_FUNCTION(0x821C1F00, U16ArrayResize);

void EnsureSingleEntry(Guest& g, u32 object) {
  const u32 slot = object + 88;
  const u32 old = g.Read<u32>(slot);
  const u32 count = core::CountedArrayCount(g, old);
  if (count == 1) return;
  const u32 fresh = g.Call(guest::core::routine::AllocateArray32, slot, 1);
  if (fresh == 0) return;
  if (count != 0) {
    core::CopyArrayElements(g, fresh, old, 1, kArray32VF);
  } else {
    const u32 neutral = g.Read<u32>(guest::core::title::kFloatZero);
    for (const u32 field : {0u, 4u, 8u, 16u, 20u}) g.Write<u32>(fresh + field, neutral);
  }
  g.Call(guest::world::routine::FreeAlignedCountedArray, slot);
  g.Write<u32>(slot, fresh);
}
GUEST_FUNCTION(0x82111EA0, EnsureSingleEntry);

void Class46Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  // Written after the base constructor has run, so that this class's table is the one left in the
  // object.
  g.Write<u32>(object, guest::input::title::kVtable_82006178);
  g.Write<u32>(object + 88, 0);
  g.Write<u32>(object + 92, 0);
  g.Write<u16>(object + 96, 0);
  g.Write<u16>(object + 98, 0);
  g.Write<u8>(object + 100, 1);
  for (u32 i = 101; i < 104; ++i) g.Write<u8>(object + i, 0);
  g.Write<float>(object + 104, g.Read<float>(guest::core::title::kFloatZero));
  g.Write<float>(object + 108, g.Read<float>(guest::core::title::kFloatZero));
  // Ten slots, 112 to 148 in steps of 4. The destructor passes each to the release, so each must
  // start at 0.
  for (u32 at = class46::kFirstArray; at <= class46::kLastArray; at += 4) g.Write<u32>(object + at, 0);
}

void Class46Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::input::title::kVtable_82006178);
  // Released from last to first. The unsigned index ends the loop at 108, below kFirstArray,
  // without wrapping.
  for (u32 at = class46::kLastArray; at >= class46::kFirstArray; at -= 4) g.Call(guest::core::routine::FreeCountedArray, object + at);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}

namespace {
u32 Class46ConstructGuest(Guest& g, u32 object, u32 owner) {
  Class46Construct(g, object, owner);
  return object;
}
}  // namespace
GUEST_FUNCTION(0x82118050, Class46ConstructGuest);
GUEST_FUNCTION(0x821184E8, Class46Destroy);

}  // namespace corvale::guest::input::arrays
