// Counted-array members of the renderable and effect classes: assignments
// of 288-byte bodies, byte quads and tagged vectors, the matrix set record
// and the copy of Class791 that uses them, and the resize of a list of byte
// arrays.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/typed_arrays.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

using typed_arrays::AssignArray;

template <u32 Bytes>
void CopyBytes(Guest& g, u32 destination, u32 source) {
  std::memmove(g.Host(destination), g.Host(source), Bytes);
}

void CopyTaggedVector(Guest& g, u32 destination, u32 source) {
  g.Write<u32>(destination, g.Read<u32>(source));
  std::memmove(g.Host(destination + 16), g.Host(source + 16), 16);
  g.Write<u32>(destination + 28, g.Read<u32>(source + 28));
}

// The 288-byte bodies: copied in place by the matrix block record's copy,
// constructed by the vector record's assignment.
constexpr typed_arrays::AssignFormOf kBodies{288, &guest::world::routine::FreeAlignedCountedArray,
                                             &guest::world::routine::AllocateArray288,
                                             &guest::objects::routine::CopyMatrixBlockRecord,
                                             &guest::platform::routine::VectorRecordEAssign};
constexpr typed_arrays::AssignFormOf kByteQuads{4, &guest::core::routine::FreeCountedArray,
                                                &guest::platform::routine::NewWordArrayA, &CopyBytes<4>, &CopyBytes<4>};
constexpr typed_arrays::AssignFormOf kTaggedVectors{32, &guest::world::routine::FreeAlignedCountedArray,
                                                    &guest::core::routine::AllocateArray32, &CopyTaggedVector,
                                                    &CopyTaggedVector};

}  // namespace

u32 Element288ArrayAssign(Guest& g, u32 destination, u32 source) { return AssignArray(g, destination, source, kBodies); }
GUEST_FUNCTION(0x8213B828, Element288ArrayAssign);

// (destination record, source record) -> the destination: the matrices at
// +0 through the 64-byte arrays' assignment, then the words +4..+12, the
// four floats +16..+28 and the float +32, bits as they are.
u32 MatrixSetAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::render::routine::Array64Assign, destination, source);
  for (u32 at = 4; at <= 32; at += 4) g.Write<u32>(destination + at, g.Read<u32>(source + at));
  return destination;
}
GUEST_FUNCTION(0x8213BE50, MatrixSetAssign);

u32 ByteQuadArrayAssign(Guest& g, u32 destination, u32 source) { return AssignArray(g, destination, source, kByteQuads); }
GUEST_FUNCTION(0x8213E110, ByteQuadArrayAssign);

u32 TaggedVectorArrayAssign(Guest& g, u32 destination, u32 source) {
  return AssignArray(g, destination, source, kTaggedVectors);
}
GUEST_FUNCTION(0x8213E288, TaggedVectorArrayAssign);

u32 Class791CopyFrom(Guest& g, u32 object, u32 source) {
  g.CallAt(AddressOf(guest::render::routine::SpatialNodeCopyMembers), object, source);
  g.Write<u32>(object + 256, g.Read<u32>(source + 256));
  std::memmove(g.Host(object + 272), g.Host(source + 272), 16);
  g.Call(guest::input::routine::Array16Assign, object + 288, source + 288);
  g.CallBody<&ByteQuadArrayAssign>(guest::render::routine::ByteQuadArrayAssign, object + 292, source + 292);
  g.CallBody<&TaggedVectorArrayAssign>(guest::render::routine::TaggedVectorArrayAssign, object + 296, source + 296);
  return object;
}
GUEST_FUNCTION(0x8213E418, Class791CopyFrom);

// (member, count, fill byte array) -> 1, or 0 when no new list could be had
// (the member unchanged).
u32 ByteArrayListResize(Guest& g, u32 member, s32 count, u32 fill) {
  const u32 old = g.Read<u32>(member);
  const u32 had = CountedArrayCount(g, old);
  const u32 wanted = count > 0 ? static_cast<u32>(count) : 0;
  if (wanted == had) return 1;
  const u32 fresh = g.Call(guest::script::routine::NewPointerArray, member, count);
  if (fresh == 0 && wanted > 0) return 0;
  for (u32 i = 0; i < wanted; ++i) {
    g.Write<u32>(fresh + 4 * i, 0);
    g.Call(guest::render::routine::ByteArrayAssign, fresh + 4 * i, i < had ? old + 4 * i : fill);
  }
  g.Call(guest::effects::routine::ReleasePointerArray, member);
  g.Write<u32>(member, fresh);
  return 1;
}
GUEST_FUNCTION(0x82140868, ByteArrayListResize);

}  // namespace corvale::guest::render
