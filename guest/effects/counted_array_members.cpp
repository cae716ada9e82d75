// Counted-array members of the effect definitions and their neighbours:
// releases of arrays of arrays, of list records and of buffer sets, the
// member copies that assign counted arrays, the pair-array assignment, two
// deleting destructors and the description of an element reference.
#include "guest/effects/counted_array_members.h"

#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/member_copies.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/platform/routines.h"
#include "guest/render/object_paths.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

namespace {

using classes::CopyCall;
using classes::CopyStep;
using classes::CopyWord;

// Frees a counted array's heap block (its start: the data less the header
// the count word's top bits give) through the allocator of the heap that
// holds it. A block in no heap is left alone and logged.
void FreeArrayBlock(Guest& g, u32 block) {
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, block);
  // Without this return, the arena would be read through a heap address of 0.
  if (heap == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: an array block at {:08X} lies in no heap; not freed", block);
    return;
  }
  g.CallVirtual(g.At<core::Heap>(heap).arena.value(), core::kArenaSlotFree, block);
}

// The steps run in table order, so in the tables below that start with ManagedObjectCopyFrom the
// managed-object base is copied before the members from +88 on.
void RunSteps(Guest& g, std::span<const CopyStep> steps, u32 destination, u32 source) {
  classes::RunCopySteps(g, steps, destination, source);
}

}  // namespace

// ---------------------------------------------------------------------------
// Releases

void ReleasePointerArray(Guest& g, u32 slot) {
  // The slot is the address of the word that holds the data pointer, not the pointer itself. A 0
  // there means there is no array and nothing to free.
  const u32 data = g.Read<u32>(slot);
  if (data == 0) return;
  const u32 count = core::CountedArrayCount(g, data);
  // Each element is itself a counted-array slot, so its address is passed, not its value. With
  // data at 0x1000 and a count of 3, the slots at 0x1000, 0x1004 and 0x1008 are released, then the
  // block at 0xFFC. The inner arrays must go first, because the pointers to them live in the outer
  // block.
  for (u32 i = 0; i < count; ++i) g.Call(guest::core::routine::FreeCountedArray, data + 4 * i);
  FreeArrayBlock(g, data - 4);
  // Cleared even when the block was found in no heap, so a second release of the same slot returns
  // at the test for 0.
  g.Write<u32>(slot, 0);
}
GUEST_FUNCTION(0x82121B28, ReleasePointerArray);

// Releases the members from the highest offset down: +16, +12, then the counted arrays at +8, +4
// and +0. The record's own memory is not freed here and stays with the caller.
void ReleaseBufferSet(Guest& g, u32 record) {
  g.Call(guest::platform::routine::IndexBufferResourceRelease, record + 16);
  g.Call(guest::world::routine::ReleaseListMember, record + 12);
  for (const u32 at : {8u, 4u, 0u}) g.Call(guest::core::routine::FreeCountedArray, record + at);
}
GUEST_FUNCTION(0x821216A8, ReleaseBufferSet);

// ---------------------------------------------------------------------------
// Copies

void CopyLinkedListRecord(Guest& g, u32 destination, u32 source) {
  // Copying a record onto itself would free the very entries that are about to be cloned.
  if (destination == source) return;
  if (g.Read<u32>(destination) != 0) g.Call(guest::world::routine::FreeLinkedEntries, destination);
  // An empty source skips both the clone and this write, so the head stays as the step above left
  // it.
  if (const u32 head = g.Read<u32>(source)) {
    // A failed clone answers 0, which becomes the head.
    g.Write<u32>(destination, g.Call(guest::render::routine::CloneLinkedList, destination, head));
  }
  // The second word is copied in every case, including after an empty source or a failed clone.
  g.Write<u32>(destination + 4, g.Read<u32>(source + 4));
}
GUEST_FUNCTION(0x82122D98, CopyLinkedListRecord);

// The three array slots go through an assign routine because copying them as plain words would
// leave both objects pointing at the same heap blocks.
u32 CopyObjectWithThreeArrays(Guest& g, u32 destination, u32 source) {
  static constexpr CopyStep kSteps[] = {
      CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
      CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 88),
      CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 92),
      CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 96)};
  RunSteps(g, kSteps, destination, source);
  return destination;
}
GUEST_FUNCTION(0x82126F00, CopyObjectWithThreeArrays);

// Only +88 needs the owning assignment; +92 is copied as a plain word.
u32 CopyObjectWithOwnedMember(Guest& g, u32 destination, u32 source) {
  static constexpr CopyStep kSteps[] = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
                                        CopyCall(AddressOf(guest::input::routine::AssignOwnedMember), 88),
                                        CopyWord(92)};
  RunSteps(g, kSteps, destination, source);
  return destination;
}
GUEST_FUNCTION(0x82128CB8, CopyObjectWithOwnedMember);

// The object is raw memory here, so nothing is read from it before it is written. The words at +4
// to +12 and +20 to +28 are not set by this routine.
u32 MatrixNodeCopyConstruct(Guest& g, u32 object, u32 source) {
  g.Write<u32>(object, guest::core::title::kRootVtable_820029B4);
  g.Write<u32>(object + 16, g.Read<u32>(source + 16));
  // Moves four 16-byte rows, at +32, +48, +64 and +80, as raw bytes with no conversion of the
  // values.
  for (u32 at = 32; at < 96; at += 16) std::memcpy(g.Host(object + at), g.Host(source + at), 16);
  for (const u32 at : {96u, 100u, 104u, 108u}) g.Write<u32>(object + at, g.Read<u32>(source + at));
  // Replaces the root table written at the start, once the members up to +108 are in place.
  g.Write<u32>(object, title::kMatrixNodeVtable);
  // The three-word member must start empty before its assignment.
  for (const u32 at : {112u, 116u, 120u}) g.Write<u32>(object + at, 0);
  g.Call(guest::input::routine::AssignThreeWordMember, object + 112, source + 112);
  return object;
}
GUEST_FUNCTION(0x82128D08, MatrixNodeCopyConstruct);

u32 CopyManagedObjectWithArray(Guest& g, u32 destination, u32 source) {
  static constexpr CopyStep kSteps[] = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)), CopyWord(88),
                                        CopyWord(92), CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 96)};
  RunSteps(g, kSteps, destination, source);
  return destination;
}
GUEST_FUNCTION(0x82125048, CopyManagedObjectWithArray);

// The offsets match the layout that Class776Construct sets up, where +100 and +120 hold the
// object's own address. Neither has a word step here: copied plainly, they would make the
// destination refer back to the source.
u32 CopyLoadableMembers(Guest& g, u32 destination, u32 source) {
  static constexpr CopyStep kSteps[] = {
      CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
      CopyWord(88),
      CopyWord(92),
      CopyCall(AddressOf(guest::core::routine::CloneOwnedPtrArray), 96),
      CopyWord(104),
      CopyCall(AddressOf(guest::input::routine::FloatArrayAssign), 108),
      CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 112),
      CopyCall(AddressOf(guest::core::routine::CloneOwnedPtrArray), 116),
      // +120 is not copied.
      CopyWord(124),
      CopyWord(128),
      CopyWord(132),
      CopyWord(136),
      CopyCall(AddressOf(guest::input::routine::Array16Assign), 140)};
  RunSteps(g, kSteps, destination, source);
  return destination;
}
GUEST_FUNCTION(0x82125628, CopyLoadableMembers);

// There is no base copy in this table, and the words at +0 and +4 have no step, so the destination
// keeps its own.
u32 CopyArrayRecord(Guest& g, u32 destination, u32 source) {
  static constexpr CopyStep kSteps[] = {CopyCall(AddressOf(guest::input::routine::U16TripleArrayAssign), 8),
                                        CopyCall(AddressOf(guest::render::routine::Array16AssignC), 12),
                                        CopyCall(AddressOf(guest::input::routine::Array16Assign), 16),
                                        CopyCall(AddressOf(guest::input::routine::U16ArrayAssign), 20), CopyWord(24)};
  RunSteps(g, kSteps, destination, source);
  return destination;
}
GUEST_FUNCTION(0x821250A0, CopyArrayRecord);

// Frees the destination first, then allocates the source's count (kept:
// callers rely on the old pairs being gone before the new array exists).
void PairArrayAssignB(Guest& g, u32 destination, u32 source) {
  const u32 from = g.Read<u32>(source);
  const u32 count = core::CountedArrayCount(g, from);
  u32 to = g.Read<u32>(destination);
  // Only a differing count frees and allocates; with equal counts the existing block is
  // overwritten in place. Three pairs assigned over three reuse the block, while three over two
  // replace it. Assigning an array to itself has equal counts too, so its block is not freed under
  // the loop.
  if (core::CountedArrayCount(g, to) != count) {
    g.Call(guest::core::routine::FreeCountedArray, destination);
    to = g.Call(guest::script::routine::NewPairArray, destination, static_cast<s32>(count));
    // Stored before the test for 0, so after a failed allocation the slot holds 0 and not the
    // address of the freed array.
    g.Write<u32>(destination, to);
    if (to == 0) return;
  }
  // A pair takes 8 bytes, so pair 2 has its words at +16 and +20.
  for (u32 i = 0; i < count; ++i) {
    g.Write<u32>(to + 8 * i, g.Read<u32>(from + 8 * i));
    g.Write<u32>(to + 8 * i + 4, g.Read<u32>(from + 8 * i + 4));
  }
}
GUEST_FUNCTION(0x821252A8, PairArrayAssignB);

// ---------------------------------------------------------------------------
// Deleting destructors and an empty virtual

u32 DeleteObjectWithArray(Guest& g, u32 object, u32 flags) {
  // The array goes first, while the object is still whole, then the base is destroyed.
  g.Call(guest::core::routine::FreeCountedArray, object + 96);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
  // Only bit 0 decides: flags of 1 or 3 free the memory, 0 or 2 leave it to the caller. The
  // address is returned either way, so after a free it must not be dereferenced.
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x82123EE8, DeleteObjectWithArray);

GUEST_DELETING_DESTRUCTOR(0x82125A18, {.destructor = 0x8210E040, .free = AddressOf(guest::objects::routine::ObjectFree)});  // DeleteLayerObject

void EmptyVirtual(Guest&) {}
GUEST_FUNCTION(0x82125C44, EmptyVirtual);

// ---------------------------------------------------------------------------
// Element reference description

u32 DescribeElementRef(Guest& g, u32 reference, u32 buffer, u8 none_marker, u8 by_name) {
  // The two routines are handed over as guest addresses and are not called here; they are what
  // ties the shared description code to element references. The buffer and both option bytes pass
  // through unchanged.
  return render::DescribeReference(g, reference, buffer, none_marker, by_name, AddressOf(guest::render::routine::ElementRefGetSlotIndex),
                                   AddressOf(guest::world::routine::HandleRefMemberAt));
}
GUEST_FUNCTION(0x82121908, DescribeElementRef);

}  // namespace corvale::guest::effects
