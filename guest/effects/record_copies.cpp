// Copies of Class28, the assembly model: its record copies (the 160-, 240-
// and 128-byte records), the copy-assigns of its five record arrays and the
// member-wise assign behind its copy virtual.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/typed_arrays.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

namespace {

// Bytes [From, To) of a record, moved as they lie (vectors and floats keep
// their bits); the bytes between the ranges keep the destination's contents.
template <u32 From, u32 To>
void CopyRange(Guest& g, u32 destination, u32 source) {
  std::memmove(g.Host(destination + From), g.Host(source + From), To - From);
}

// Class28RecordA (128 bytes): the word +0, the four vectors +16..+79 and the
// 40-byte block at +80.
void CopyRecordA(Guest& g, u32 destination, u32 source) {
  CopyRange<0, 4>(g, destination, source);
  CopyRange<16, 120>(g, destination, source);
}

}  // namespace

// Class28RecordB::Assign and Class28RecordD::Assign (destination, source) ->
// destination. The 160-byte record (the 40-byte block, the word +40, the
// seven vectors +48..+159) and the 240-byte record (the same head, the eight
// vectors +48..+175, the words +176 and +180, the vectors +192 and +208 and
// the byte +224) are the platform's vector records A and B.
u32 Class28RecordBAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::platform::routine::VectorRecordAAssign, destination, source);
  return destination;
}
GUEST_FUNCTION(0x82159CF0, Class28RecordBAssign);
u32 Class28RecordDAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::platform::routine::VectorRecordBAssign, destination, source);
  return destination;
}
GUEST_FUNCTION(0x82159D90, Class28RecordDAssign);

// Class28RecordC::Assign (destination, source) -> destination: the 40-byte
// block, the four vectors +48..+111 and the word +112, then each of the two
// pointer arrays +116 and +120 copy-assigned onto the destination's own.
u32 Class28RecordCAssign(Guest& g, u32 destination, u32 source) {
  CopyRange<0, 40>(g, destination, source);
  CopyRange<48, 116>(g, destination, source);
  for (const u32 member : {116u, 120u}) {
    g.Call(guest::script::routine::PointerArrayAssign, destination + member, source + member);
  }
  return destination;
}
GUEST_FUNCTION(0x8215A258, Class28RecordCAssign);

namespace {

void FreeAligned(Guest& g, u32 member) { g.Call(guest::world::routine::FreeAlignedCountedArray, member); }
void ReleaseRecordsC(Guest& g, u32 member) { g.Call(guest::render::routine::Array128Release, member); }
u32 Allocate128(Guest& g, u32 member, s32 count) { return g.Call(guest::core::routine::AllocateArray128, member, count); }
u32 Allocate160(Guest& g, u32 member, s32 count) { return g.Call(guest::platform::routine::NewArrayOf160, member, count); }
u32 Allocate240(Guest& g, u32 member, s32 count) { return g.Call(guest::platform::routine::NewArrayOf240, member, count); }
void AssignRecordB(Guest& g, u32 destination, u32 source) { Class28RecordBAssign(g, destination, source); }
void AssignRecordC(Guest& g, u32 destination, u32 source) { Class28RecordCAssign(g, destination, source); }
void AssignRecordD(Guest& g, u32 destination, u32 source) { Class28RecordDAssign(g, destination, source); }
void ConstructRecordC(Guest& g, u32 destination, u32 source) {
  g.Call(guest::render::routine::Array128CopyElement, destination, source);
}
void ConstructRecordD(Guest& g, u32 destination, u32 source) {
  g.Call(guest::platform::routine::VectorRecordBAssign, destination, source);
}

using render::typed_arrays::AssignArray;
using render::typed_arrays::AssignForm;
constexpr AssignForm kRecordsA{128, &FreeAligned, &Allocate128, &CopyRecordA, &CopyRecordA};
constexpr AssignForm kRecordsB{160, &FreeAligned, &Allocate160, &AssignRecordB, &AssignRecordB};
constexpr AssignForm kRecordsC{128, &ReleaseRecordsC, &Allocate128, &AssignRecordC, &ConstructRecordC};
constexpr AssignForm kRecordsD{240, &FreeAligned, &Allocate240, &AssignRecordD, &ConstructRecordD};

}  // namespace

// The record arrays' copy-assigns (destination member, source member) ->
// destination member.
u32 Class28RecordAArrayAssign(Guest& g, u32 destination, u32 source) { return AssignArray(g, destination, source, kRecordsA); }
GUEST_FUNCTION(0x82159E50, Class28RecordAArrayAssign);
u32 Class28RecordBArrayAssign(Guest& g, u32 destination, u32 source) { return AssignArray(g, destination, source, kRecordsB); }
GUEST_FUNCTION(0x8215A008, Class28RecordBArrayAssign);
u32 Class28RecordDArrayAssign(Guest& g, u32 destination, u32 source) { return AssignArray(g, destination, source, kRecordsD); }
GUEST_FUNCTION(0x8215A130, Class28RecordDArrayAssign);
u32 Class28RecordCArrayAssign(Guest& g, u32 destination, u32 source) { return AssignArray(g, destination, source, kRecordsC); }
GUEST_FUNCTION(0x8215A2F0, Class28RecordCArrayAssign);

// Class28::Assign (destination, source) -> destination: the base record with
// its vectors, the five u16 counts, the five record arrays, a clone of each
// owned-object array (in the destination's heap) and the word +448.
u32 Class28Assign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::objects::routine::SmallRecordACopyWithVectors, destination, source);
  for (u32 i = 0; i < 5; ++i) {
    const u32 at = offsetof(Class28, counts) + 2 * i;
    g.Write<u16>(destination + at, g.Read<u16>(source + at));
  }
  const auto array = [&](u32 index) { return u32{offsetof(Class28, arrays)} + 4 * index; };
  Class28RecordAArrayAssign(g, destination + array(0), source + array(0));
  g.Call(guest::render::routine::Array64Assign, destination + array(1), source + array(1));
  Class28RecordBArrayAssign(g, destination + array(2), source + array(2));
  Class28RecordCArrayAssign(g, destination + array(3), source + array(3));
  Class28RecordDArrayAssign(g, destination + array(4), source + array(4));
  for (const u32 holder : {u32{offsetof(Class28, holder_a)}, u32{offsetof(Class28, holder_b)}}) {
    g.Call(guest::core::routine::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(destination + holder),
           Ptr<core::OwnedPtrArray>(source + holder));
  }
  // The stage table's address is copied as a word, as the title does: both
  // models then name one table.
  g.Write<u32>(destination + offsetof(Class28, stage_table), g.Read<u32>(source + offsetof(Class28, stage_table)));
  return destination;
}
GUEST_FUNCTION(0x8215A418, Class28Assign);

}  // namespace corvale::guest::effects
