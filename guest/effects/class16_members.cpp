// Class16, a managed object that refers to other title objects through two
// handle arrays, an array of handle pairs, an array of owned objects and one
// handle: its constructor, its copy, its member visit and its sized visit.
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {

namespace {

constexpr u32 kHandles = 88;        // counted array of handles
constexpr u32 kOwned = 124;         // counted array of owned objects
constexpr u32 kMoreHandles = 140;   // counted array of handles
constexpr u32 kPairs = 144;         // counted array of 8-byte records, a handle first
constexpr u32 kClearedBlock = 148;  // 24 bytes
constexpr u32 kClearedBytes = 24;

}  // namespace

// (memory, owner) -> memory.
u32 ConstructClass16(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), owner);
  g.Write<u32>(object, guest::effects::title::kClass16Vtable);
  for (const u32 offset : {88u, 92u, 96u, 100u}) g.Write<u32>(object + offset, 0);
  g.Write<u32>(object + 104, 2);
  g.Write<u32>(object + 108, 0);
  g.Write<u16>(object + 112, 0);
  g.Write<u16>(object + 114, 9);
  g.Write<u16>(object + 116, 1);
  g.Write<u8>(object + 118, 0x40);
  g.Write<u8>(object + 119, 0);
  g.Write<u32>(object + 120, 0);
  g.Write<u32>(object + 124, 0);
  g.Write<u32>(object + 128, object);
  g.Write<u8>(object + 132, 0);
  g.Write<u32>(object + 136, 0);
  g.Write<u32>(object + 140, 0);
  g.Write<u32>(object + 144, 0);
  for (u32 i = 0; i < kClearedBytes; i += 4) g.Write<u32>(object + kClearedBlock + i, 0);
  return object;
}
GUEST_FUNCTION(0x82132878, ConstructClass16);

// (this, source) -> this. The word +104, the byte +118 and +128 on (the
// object's own address among them) stay the destination's.
u32 Class16CopyFrom(Guest& g, u32 object, u32 source) {
  using classes::CopyByte;
  using classes::CopyCall;
  using classes::CopyWord;
  static constexpr classes::CopyStep kHead[] = {
      CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
      CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), kHandles),
      CopyWord(92), CopyWord(96), CopyWord(100), CopyWord(108),
  };
  classes::RunCopySteps(g, kHead, object, source);
  for (const u32 offset : {112u, 114u, 116u}) g.Write<u16>(object + offset, g.Read<u16>(source + offset));
  static constexpr classes::CopyStep kTail[] = {
      CopyCall(AddressOf(guest::render::routine::Array48Assign), 120),
      CopyCall(AddressOf(guest::core::routine::CloneOwnedPtrArray), kOwned),
      CopyByte(119),
      CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), kMoreHandles),
      CopyCall(AddressOf(guest::effects::routine::PairArrayAssignB), kPairs),
  };
  classes::RunCopySteps(g, kTail, object, source);
  return object;
}
GUEST_FUNCTION(0x82132F48, Class16CopyFrom);

// Slot 11 (this, mask, parent, callback, user, extra): the object itself,
// then the targets of both handle arrays, the pairs' handles and the owned
// objects. A target in the mask's categories is reported to the callback;
// the others are entered, at most the kit's nesting cap deep (the title's
// walk has no bound).
void Class16VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, parent, callback, user);
  const members::VisitCall call{mask, callback, user, extra};
  auto visit_handles = [&](u32 member, u32 stride) {
    const u32 data = g.Read<u32>(object + member);
    const u32 count = CountedArrayCount(g, data);
    for (u32 i = 0; i < count; ++i) {
      if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(data + stride * i))) {
        members::VisitTarget(g, object, target, call);
      }
    }
  };
  visit_handles(kHandles, 4);
  visit_handles(kMoreHandles, 4);
  visit_handles(kPairs, 8);
  const u32 owned = g.Read<u32>(object + kOwned);
  // The owned-pointer array counts with its whole word.
  const u32 count = owned == 0 ? 0 : g.Read<u32>(owned - 4);
  for (u32 i = 0; i < count; ++i) {
    if (const u32 target = g.Read<u32>(owned + 4 * i)) members::VisitTarget(g, object, target, call);
  }
}
GUEST_FUNCTION(0x82132920, Class16VisitMembers);

// Slot 4 (this, stream handle): the sized block reads nothing itself; the
// base parts, then the handle members' targets (the scalars go to the trace
// hook, which does nothing).
void Class16LoadSized(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  // The block's reader takes no version from its caller's argument.
  g.Call(guest::core::routine::ChunkReaderBeginSized, Ptr<core::ChunkReader>(reader), Ptr<core::StreamHandle>(stream), 1u);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, Ptr<core::StreamHandle>(stream));
  g.Call(guest::render::routine::SerializeHandleArray, object + kHandles, reader);
  g.Call(guest::core::routine::SerializeHandleTarget, object + 92, reader);
  for (const u32 at : {96u, 100u, 104u, 108u, 112u, 114u, 116u, 118u, 119u}) {
    g.Call(guest::script::routine::EmptyHook, object + at, reader);
  }
  g.Call(guest::render::routine::SerializeHandleArray, object + kMoreHandles, reader);
  g.Call(guest::script::routine::HandleArrayVisit, object + kPairs, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, Ptr<core::ChunkReader>(reader));
}
GUEST_FUNCTION(0x82133000, Class16LoadSized);

}  // namespace corvale::guest::effects
