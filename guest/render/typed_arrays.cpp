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

namespace core_routine = guest::core::routine;
namespace world_routine = guest::world::routine;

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

// Array12, second element type: a byte array, a u16 and a u16 array, each
// array copied into a new one of its own.
void CopyElement12B(Guest& g, u32 destination, u32 source) {
  g.Write<u32>(destination, 0);
  g.Call(guest::render::routine::ByteArrayAssign, destination, source);
  g.Write<u16>(destination + 4, g.Read<u16>(source + 4));
  g.Write<u32>(destination + 8, 0);
  g.Call(guest::input::routine::U16ArrayAssign, destination + 8, source + 8);
}

// The kinds: packed arrays are freed by FreeCountedArray, 16-aligned ones by
// FreeAlignedCountedArray, arrays whose elements own arrays by their own
// releases; the allocators and the element copies with a body of their own
// are the routines named.
constexpr Kind kByteArray{1, &world_routine::AllocateByteArray, &core_routine::FreeCountedArray, &CopyBytes<0, 1>};
constexpr Kind kByteQuadArray{4, &guest::platform::routine::NewWordArrayA, &core_routine::FreeCountedArray, &CopyBytes<0, 4>};
constexpr Kind kArray6{6, &world_routine::AllocateArray6, &core_routine::FreeCountedArray, &CopyBytes<0, 6>};
constexpr Kind kArray12{12, &core_routine::AllocateArray12, &core_routine::FreeCountedArray, &CopyBytes<0, 12>};
constexpr Kind kPackedArray16{16, &world_routine::AllocatePackedArray16, &core_routine::FreeCountedArray, &CopyBytes<0, 16>};
constexpr Kind kArray24{24, &core_routine::AllocateArray24, &core_routine::FreeCountedArray, &CopyBytes<0, 24>};
constexpr Kind kArray40{40, &world_routine::NewRawArray40, &core_routine::FreeCountedArray, &CopyBytes<0, 40>};
constexpr Kind kArray48{48, &guest::platform::routine::NewArrayOf48, &core_routine::FreeCountedArray, &CopyBytes<0, 48>};
constexpr Kind kPairArray{8, &guest::script::routine::NewPairArray, &core_routine::FreeCountedArray, &CopyBytes<0, 8>};
// The 12-byte vector and the f32 at +12: the whole 16 bytes.
constexpr Kind kArray16B{16, &core_routine::AllocateArray16, &world_routine::FreeAlignedCountedArray, &CopyBytes<0, 16>};
// Vector, two f32 and two u16; +28..+31 are padding.
constexpr Kind kArray32{32, &core_routine::AllocateArray32, &world_routine::FreeAlignedCountedArray, &CopyBytes<0, 28>};
// Vector and two f32; +24..+31 are padding.
constexpr Kind kArray32B{32, &core_routine::AllocateArray32, &world_routine::FreeAlignedCountedArray, &CopyBytes<0, 24>};
constexpr Kind kArray64{64, &core_routine::AllocateArray64, &world_routine::FreeAlignedCountedArray, &CopyBytes<0, 64>};
// Three vectors, an f32 and a u32; +56..+63 are padding.
constexpr Kind kArray64B{64, &core_routine::AllocateArray64, &world_routine::FreeAlignedCountedArray, &CopyBytes<0, 56>};
constexpr Kind kArray288{288, &world_routine::AllocateArray288, &world_routine::FreeAlignedCountedArray,
                         &guest::platform::routine::VectorRecordEAssign};
// u16 +0, four vectors, three f32 and three u32; +2..+15 and +104..+111 are padding.
constexpr Kind kArray112{112, &world_routine::AllocateArray112, &guest::render::routine::Array112Release,
                         &CopyTwoRanges<0, 2, 16, 104>};
constexpr Kind kArray12B{12, &core_routine::AllocateArray12, &guest::render::routine::FreeArray12WithArrays, &CopyElement12B};
constexpr Kind kArray128{128, &core_routine::AllocateArray128, &guest::render::routine::Array128Release,
                         &guest::render::routine::Array128CopyElement};

}  // namespace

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
    g.Call(guest::world::routine::FreeAlignedCountedArray, member);
  } else {
    g.Call(guest::core::routine::FreeCountedArray, member);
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
  g.Call(guest::world::routine::FreeAlignedCountedArray, member);
}
GUEST_FUNCTION(0x82121A80, Array112Release);

// (member, stream handle): a handle array's sized pass (the kit's body).
GUEST_FUNCTION(0x8210C0D0, ::corvale::guest::HandleArraySerialize);

}  // namespace corvale::guest::render::typed_arrays
