// Bitwise comparison of two vectors, reading and visiting a 3-vector, and
// unlinking a static object from the global object ring.
#include "guest/core/ring.h"
#include "guest/math/vector_unit.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::math {
namespace {

// u32 Vec4BitsEqual(const Vector4* a, const Vector4* b): the four words
// compared as integers, so +0 and -0 differ and equal NaN patterns match.
u32 Vec4BitsEqual(Guest& g, u32 a, u32 b) {
  for (u32 k = 0; k < 16; k += 4) {
    if (g.Read<u32>(a + k) != g.Read<u32>(b + k)) return 0;
  }
  return 1;
}

// void ReadVec3(Vector4* v, ChunkReader* reader): x, y and z read from the
// reader's stream as stored; w is not touched. The reader's first word is its
// stream handle, whose first word is the block stream; both are read again
// for every element.
void ReadVec3(Guest& g, u32 v, u32 reader) {
  for (u32 k = 0; k < 3; ++k) {
    const u32 handle = g.Read<u32>(reader);
    const u32 stream = g.Read<u32>(handle);
    g.Call(guest::core::routine::BlockStreamRead, stream, v + 4 * k, s32{4});
  }
}

// void VisitVec3(const Vector4* v, u32 visitor): hands the visitor and each of
// x, y and z (as words) to the empty hook.
void VisitVec3(Guest& g, u32 v, u32 visitor) {
  for (u32 k = 0; k < 3; ++k) g.Call(guest::script::routine::EmptyHook, visitor, g.Read<u32>(v + 4 * k));
}

// The links of a ring member: next at +12, previous at +16.
using MemberLinks = core::OffsetLinks<12, 16>;

// void RingUnlink(Object* node): takes a linked member out of the ring at
// GlobalObjectRingHead; an unlinked object (either link 0) is left alone.
void RingUnlink(Guest& g, u32 node) {
  if (node == 0) return;
  core::RingUnlink(g, guest::core::title::kCallbackRingHead, node, MemberLinks{});
}

}  // namespace

GUEST_FUNCTION(0x8209ef70, Vec4BitsEqual);
GUEST_FUNCTION(0x8209f1d8, ReadVec3);
GUEST_FUNCTION(0x8209f180, VisitVec3);
GUEST_FUNCTION(0x8209ef00, RingUnlink);

}  // namespace corvale::guest::math
