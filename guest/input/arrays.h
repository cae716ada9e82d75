#pragma once

// Counted-array assignment (one rule over every element width), the
// single-entry guarantee of a 32-byte vector-and-floats array and Class46's
// construction and destruction.

#include "guest/core/memory.h"
#include "guest/kit/kit.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::arrays {

// The counted-array assignment is core memory's (one rule over every element
// width).
using core::AssignShape;
using core::AssignCountedArray;

// Growable lists of 12-byte elements {data, count, capacity}: the
// destination's storage is released and the list grown to the source's
// count, then every slot it got is copied. A list assigned to itself stays.
struct Vec12List {
  be<u32> data;
  be<u32> count;
  be<u32> capacity;
};
GUEST_OFFSET(Vec12List, data, 0);
GUEST_OFFSET(Vec12List, count, 4);
GUEST_OFFSET(Vec12List, capacity, 8);
u32 Vec12ListAssign(Guest& g, u32 destination, u32 source);

// Resizes to `count` elements (0 or less empties): leading elements kept,
// new ones copied from `fill` (`copied` bytes of each); when the allocation
// gives nothing the array stays as it was.
void ResizeCountedArray(Guest& g, u32 member, s32 count, u32 fill, const AssignShape& shape);

// Leaves exactly one element in the array at +88: the old first, or a
// neutral one. An allocation that gives nothing leaves the array as it was.
void EnsureSingleEntry(Guest& g, u32 object);

void Class46Construct(Guest& g, u32 object, u32 owner);
void Class46Destroy(Guest& g, u32 object);

// The 16-byte vector arrays (released as owned pointers) and float arrays.
inline constexpr AssignShape kArray16{16, 16, AddressOf(guest::core::routine::AllocateArray16), AddressOf(guest::world::routine::FreeAlignedCountedArray)};
inline constexpr AssignShape kFloatArray{4, 4, AddressOf(guest::script::routine::NewPointerArray), AddressOf(guest::core::routine::FreeCountedArray)};

namespace class46 {
inline constexpr u32 kFirstArray = 112;
inline constexpr u32 kLastArray = 148;
}  // namespace class46

}  // namespace corvale::guest::input::arrays
