// Loads of small classes built around owned-pointer arrays: Class339's
// versioned load, which upgrades the old layout with one inline ElementRef,
// and the sized pass of a class with an element array and two handles; and
// the handle array's sized load.
#include "guest/script/elements/element_array_loads.h"

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/owned_refs.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

using Array = Ptr<core::OwnedPtrArray>;

constexpr u32 kElements = 8;      // kept at 4 entries
constexpr u32 kRefs = 16;         // kept at 2 entries, ElementRef objects
constexpr u32 kOwned = 24;

}  // namespace

// Versions 1 to 3. Versions 1 and 2 hold one ElementRef inline, which goes
// into entry 0 of +16; when its allocation fails the element's bytes cannot
// be stepped over alone, so the chunk is left at its end and the load fails
// (the arrays keep what was read).
u32 Class339LoadVersioned(Guest& g, u32 object, u32 stream, u32 heap) {
  Chunk chunk(g, stream, 3);
  const u32 v = chunk.version();
  if (v == 0 || v > 3) return chunk.Refuse();
  g.Call(guest::core::routine::LoadOwnedPtrArray, Array(object + kElements), chunk.reader());
  if (v == 3) {
    g.Call(guest::core::routine::LoadOwnedPtrArray, Array(object + kRefs), chunk.reader());
  } else {
    const u32 ref = CreateElementRef(g, heap, object, guest::script::title::kElementRefVtable);
    if (ref == 0) {
      GUEST_LOG_ONCE(kWarning, "corvale: no memory for the element reference of {:08X}; its chunk is skipped", object);
      return chunk.Refuse();
    }
    if (CountedArrayCount(g, g.Read<u32>(object + kRefs)) == 0) {
      g.Call(guest::core::routine::ResizeOwnedPtrArray, Array(object + kRefs), 1u);
    }
    g.Call(guest::core::routine::SetOwnedPtrAt, Array(object + kRefs), 0u, ref);
    g.Write<u32>(ref + 4, object);
    g.CallVirtual(ref, members::kSlotLoad, chunk.handle(), g.Call(guest::core::routine::FindHeapForPointer, ref));
  }
  if (v >= 2) g.Call(guest::core::routine::InstantiateOwnedRef, object + kOwned, chunk.reader());
  g.Call(guest::core::routine::ResizeOwnedPtrArray, Array(object + kElements), 4u);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, Array(object + kRefs), 2u);
  return chunk.Accept();
}

void LoadSizedArrayAndHandles(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 6);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, stream);
  g.Call(guest::core::routine::LoadPolymorphicArray, object + 88, block.reader());
  block.Trace(g.Read<u8>(object + 96));
  block.Trace(g.Read<u8>(object + 97));
  g.Call(guest::core::routine::SerializeHandleTarget, object + 100, block.reader());
  block.Trace(g.Read<u32>(object + 104));
  g.Call(guest::core::routine::SerializeHandleTarget, object + 108, block.reader());
  block.Trace(g.Read<u32>(object + 112));
  g.CallVirtual(object + 116, members::kSlotLoadSized, stream);
}

// The managed-array owner's sized data first (LoadSizedRefMembers), then the
// two sub-objects.
void LargeNodeLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 4);
  g.Call(guest::script::routine::LoadSizedRefMembers, object, stream);
  g.CallVirtual(object + 160, members::kSlotLoadSized, stream);
  g.CallVirtual(object + 188, members::kSlotLoadSized, stream);
}

void TwoHandleRecordLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 5);
  g.Call(guest::script::routine::TraceTwoValues, object + 24, block.reader());
  block.Trace(g.Read<u32>(object + 32));
  g.Call(guest::core::routine::SerializeHandleTarget, object + 8, block.reader());
  block.Trace(g.Read<u32>(object + 12));
  g.Call(guest::core::routine::SerializeHandleTarget, object + 16, block.reader());
  block.Trace(g.Read<u32>(object + 20));
  g.Call(guest::script::routine::TraceTwoValues, object + 28, block.reader());
}

// Versions 2 and 3: the root level, then the reference slot at +8 (held
// inline in a version-2 chunk, its own chunk in version 3).
u32 RefSlotObjectLoad(Guest& g, u32 object, u32 stream, u32) {
  Chunk chunk(g, stream, 3);
  if (!chunk.Takes(2, 3, [&] { return g.Call(guest::objects::routine::RootObjectLoad, object, stream); })) {
    return chunk.Refuse();
  }
  g.Call(guest::script::routine::Class533LoadAsMember, object + 8, chunk.reader(), 3u);
  return chunk.Accept();
}

// HandleArray::LoadSized (member, reader): the count to the trace hook, then
// each handle through SerializeHandleTarget: the steps of the render objects'
// handle array pass, which serves here too. The release of the old handles
// that the script node classes say comes first is named by no step: nothing
// is released.
GUEST_FUNCTION(0x821C5608, ::corvale::guest::HandleArraySerialize);

}  // namespace corvale::guest::script::elements
