// The typed arrays of the render objects: every kind's resize and
// copy-assign bound at its address over the one template of
// typed_arrays.h, the copies of the elements that own arrays of their own
// and the releases that free them, and the walk over a handle array.
#include "guest/render/typed_arrays.h"

#include <cstring>

#include "guest/core/memory.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::typed_arrays {

namespace {

template <auto& Allocator>
u32 AllocateWith(Guest& g, u32 member, s32 count) {
  return g.Call(Allocator, member, count);
}
template <auto& Release>
void ReleaseWith(Guest& g, u32 member) {
  g.Call(Release, member);
}
void FreePacked(Guest& g, u32 member) { g.Call(guest::core::routine::FreeCountedArray, member); }
void FreeAligned(Guest& g, u32 member) { g.Call(guest::world::routine::FreeAlignedCountedArray, member); }

// Bytes [From, To) of an element, moved as they lie: floats keep their bits.
template <u32 From, u32 To>
void CopyBytes(Guest& g, u32 destination, u32 source) {
  std::memmove(g.Host(destination + From), g.Host(source + From), To - From);
}
template <u32 From1, u32 To1, u32 From2, u32 To2>
void CopyTwoRanges(Guest& g, u32 destination, u32 source) {
  CopyBytes<From1, To1>(g, destination, source);
  CopyBytes<From2, To2>(g, destination, source);
}
void CopyElement288(Guest& g, u32 destination, u32 source) {
  g.Call(guest::platform::routine::VectorRecordEAssign, destination, source);
}

// Array12, second element type: a byte array, a u16 and a u16 array, each
// array copied into a new one of its own.
void CopyElement12B(Guest& g, u32 destination, u32 source) {
  g.Write<u32>(destination, 0);
  g.Call(guest::render::routine::ByteArrayAssign, destination, source);
  g.Write<u16>(destination + 4, g.Read<u16>(source + 4));
  g.Write<u32>(destination + 8, 0);
  g.Call(guest::input::routine::U16ArrayAssign, destination + 8, source + 8);
}
void CopyElement128(Guest& g, u32 destination, u32 source) {
  g.Call(guest::render::routine::Array128CopyElement, destination, source);
}

}  // namespace

const ArrayKind kByteArray{1, &AllocateWith<guest::world::routine::AllocateByteArray>, &FreePacked, &CopyBytes<0, 1>};
const ArrayKind kByteQuadArray{4, &AllocateWith<guest::platform::routine::NewWordArrayA>, &FreePacked, &CopyBytes<0, 4>};
const ArrayKind kArray6{6, &AllocateWith<guest::world::routine::AllocateArray6>, &FreePacked, &CopyBytes<0, 6>};
const ArrayKind kArray12{12, &AllocateWith<guest::core::routine::AllocateArray12>, &FreePacked, &CopyBytes<0, 12>};
const ArrayKind kPackedArray16{16, &AllocateWith<guest::world::routine::AllocatePackedArray16>, &FreePacked,
                               &CopyBytes<0, 16>};
const ArrayKind kArray24{24, &AllocateWith<guest::core::routine::AllocateArray24>, &FreePacked, &CopyBytes<0, 24>};
const ArrayKind kArray40{40, &AllocateWith<guest::world::routine::NewRawArray40>, &FreePacked, &CopyBytes<0, 40>};
const ArrayKind kArray48{48, &AllocateWith<guest::platform::routine::NewArrayOf48>, &FreePacked, &CopyBytes<0, 48>};
const ArrayKind kPairArray{8, &AllocateWith<guest::script::routine::NewPairArray>, &FreePacked, &CopyBytes<0, 8>};
const ArrayKind kArray16{16, &AllocateWith<guest::core::routine::AllocateArray16>, &FreeAligned, &CopyBytes<0, 16>};
// The 12-byte vector and the f32 at +12: the whole 16 bytes.
const ArrayKind kArray16B{16, &AllocateWith<guest::core::routine::AllocateArray16>, &FreeAligned, &CopyBytes<0, 16>};
// Vector, two f32 and two u16; +28..+31 are padding.
const ArrayKind kArray32{32, &AllocateWith<guest::core::routine::AllocateArray32>, &FreeAligned, &CopyBytes<0, 28>};
// Vector and two f32; +24..+31 are padding.
const ArrayKind kArray32B{32, &AllocateWith<guest::core::routine::AllocateArray32>, &FreeAligned, &CopyBytes<0, 24>};
const ArrayKind kArray64{64, &AllocateWith<guest::core::routine::AllocateArray64>, &FreeAligned, &CopyBytes<0, 64>};
// Three vectors, an f32 and a u32; +56..+63 are padding.
const ArrayKind kArray64B{64, &AllocateWith<guest::core::routine::AllocateArray64>, &FreeAligned, &CopyBytes<0, 56>};
const ArrayKind kArray288{288, &AllocateWith<guest::world::routine::AllocateArray288>, &FreeAligned, &CopyElement288};
// u16 +0, four vectors, three f32 and three u32; +2..+15 and +104..+111 are padding.
const ArrayKind kArray112{112, &AllocateWith<guest::world::routine::AllocateArray112>,
                          &ReleaseWith<guest::render::routine::Array112Release>, &CopyTwoRanges<0, 2, 16, 104>};
const ArrayKind kArray12B{12, &AllocateWith<guest::core::routine::AllocateArray12>,
                          &ReleaseWith<guest::render::routine::FreeArray12WithArrays>, &CopyElement12B};
const ArrayKind kArray128{128, &AllocateWith<guest::core::routine::AllocateArray128>,
                          &ReleaseWith<guest::render::routine::Array128Release>, &CopyElement128};

// Resizes: (member, wanted, address of the default element) -> 1 or 0.
GUEST_FUNCTION(0x821072C8, Resize<kByteArray>);
GUEST_FUNCTION(0x82107980, Resize<kArray48>);
GUEST_FUNCTION(0x82107A50, Resize<kArray6>);
GUEST_FUNCTION(0x82107B28, Resize<kArray16B>);
GUEST_FUNCTION(0x82107CC0, Resize<kByteQuadArray>);
GUEST_FUNCTION(0x82107DA0, Resize<kArray12>);
GUEST_FUNCTION(0x82108008, Resize<kArray64>);
GUEST_FUNCTION(0x821080E8, Resize<kArray288>);
GUEST_FUNCTION(0x821081B0, Resize<kPackedArray16>);
GUEST_FUNCTION(0x82108290, Resize<kArray32>);
GUEST_FUNCTION(0x82108380, Resize<kArray64B>);
GUEST_FUNCTION(0x82108478, Resize<kArray40>);
GUEST_FUNCTION(0x82108548, Resize<kArray24>);
GUEST_FUNCTION(0x82108638, Resize<kArray32B>);
GUEST_FUNCTION(0x82142890, Resize<kArray12B>);
GUEST_FUNCTION(0x82142980, Resize<kArray128>);
GUEST_FUNCTION(0x82199210, Resize<kPairArray>);

// Copy-assigns: (destination member, source member) -> the destination.
GUEST_FUNCTION(0x82107380, Assign<kByteArray>);
GUEST_FUNCTION(0x82107850, Assign<kArray48>);
GUEST_FUNCTION(0x82107E78, Assign<kArray64>);
GUEST_FUNCTION(0x8210E0A0, Assign<kArray16B>);
GUEST_FUNCTION(0x8213B950, Assign<kPackedArray16>);
GUEST_FUNCTION(0x8213BAC8, Assign<kArray32>);
GUEST_FUNCTION(0x8213BC50, Assign<kArray64B>);
GUEST_FUNCTION(0x8213BED0, Assign<kArray112>);
GUEST_FUNCTION(0x8213B6B8, Assign<kArray64>);   // Array64::AssignC
// 0x8213B828, the 288-byte elements' copy-assign, is `Element288ArrayAssign`
// (array_member_operations.cpp): it copies into existing elements and
// constructs new ones, which this one-copy form does not.

// ---------------------------------------------------------------------------
// Elements that own arrays, and the releases that free them

// (new element, source element): a 128-byte element built as a copy: the
// 40-byte block, the four vectors +48..+111 and the word +112, then the two
// pointer arrays, each copied into a new one of its own.
void Array128CopyElement(Guest& g, u32 destination, u32 source) {
  CopyTwoRanges<0, 40, 48, 116>(g, destination, source);
  for (const u32 member : {116u, 120u}) {
    g.Write<u32>(destination + member, 0);
    g.Call(guest::script::routine::PointerArrayAssign, destination + member, source + member);
  }
}
GUEST_FUNCTION(0x82133640, Array128CopyElement);

namespace {
// Frees what each element owns (members in the order given), then the block.
void ReleaseOwning(Guest& g, u32 member, u32 element, std::initializer_list<u32> owned, bool aligned) {
  const u32 data = g.Read<u32>(member);
  for (u32 i = 0, n = core::CountedArrayCount(g, data); i < n; ++i) {
    for (const u32 at : owned) g.Call(guest::core::routine::FreeCountedArray, data + i * element + at);
  }
  if (aligned) {
    FreeAligned(g, member);
  } else {
    FreePacked(g, member);
  }
}
}  // namespace

void Array128Release(Guest& g, u32 member) { ReleaseOwning(g, member, 128, {120, 116}, true); }
GUEST_FUNCTION(0x82140938, Array128Release);

void Array12ReleaseB(Guest& g, u32 member) { ReleaseOwning(g, member, 12, {8, 0}, false); }
GUEST_FUNCTION(0x82140A78, Array12ReleaseB);

// Every element's list entries are collected before the block is freed.
void Array112Release(Guest& g, u32 member) {
  const u32 data = g.Read<u32>(member);
  for (u32 i = 0, n = core::CountedArrayCount(g, data); i < n; ++i) {
    g.Call(guest::render::routine::MatrixBlendStackReleaseAll, data + 112 * i);
  }
  FreeAligned(g, member);
}
GUEST_FUNCTION(0x82121A80, Array112Release);

// (member, stream handle): a handle array's sized pass (the kit's body).
GUEST_FUNCTION(0x8210C0D0, ::corvale::guest::HandleArraySerialize);

}  // namespace corvale::guest::render::typed_arrays
