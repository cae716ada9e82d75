// The game's top-level managed objects: the game object (Class99), the held
// manager object (Class399) and the list-holding Class712, Class715 and
// Class718: destructor bodies, Class715's construction and copy, the copies
// of Class461 and Class221, and the member visits.
#include "guest/script/managed/top_level_objects.h"

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/script/elements/list_holders.h"
#include "guest/script/managed/member_steps.h"
#include "guest/script/managed/routines.h"
#include "guest/script/managed/registered_class_methods.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::managed {

namespace {

namespace cr = guest::core::routine;
namespace sr = guest::script::routine;

// Offset of the counted array of children. DestroyHeldObject frees the array itself, and only
// after DeleteChildObjects has dealt with what it lists.
constexpr u32 kChildren = 96;

// The game object and the held manager object: children deleted, the global
// that holds the object cleared, the child array freed, the base destroyed.
u32 DestroyHeldObject(Guest& g, u32 object, u32 vtable, u32 global) {
  // The table goes back to this class's own before anything is torn down, so a virtual call made
  // on the object while its children are deleted still resolves at this level.
  g.Write<u32>(object, vtable);
  g.Call(cr::DeleteChildObjects, object);
  // Cleared between the two stages: the global still names the object while its children are
  // deleted, and no longer does once the base is destroyed. The write is not conditional on the
  // global holding this object, so the body presumes the one instance kept there.
  g.Write<u32>(global, 0);
  g.Call(cr::FreeCountedArray, object + kChildren);
  g.Call(cr::ManagedObjectDestroy, object);
  return object;
}

// The field holds a pointer to the first handle, so entry 2 is read at handles + 8. That pointer
// is read once while the count is asked for on each pass: a callback must not replace the array
// during the walk.
void VisitHandleArray(Guest& g, u32 object, u32 field, const members::VisitCall& c) {
  const u32 handles = g.Read<u32>(object + field);
  for (u32 i = 0; i < CountedArrayCount(g, handles); ++i) VisitHandle(g, object, g.Read<u32>(handles + 4 * i), c);
}

}  // namespace

// ---------------------------------------------------------------------------
// Copies of two managed classes

u32 Class461Assign(Guest& g, u32 object, u32 source) {
  g.Call(cr::ManagedObjectCopyFrom, object, source);
  g.Write<u32>(object + 88, g.Read<u32>(source + 88));
  g.Call(sr::RefRecordDAssign, object + 92, source + 92);
  g.Write<u8>(object + 120, g.Read<u8>(source + 120));
  // The array goes through its own routine because a word copy of +124 would leave both objects
  // pointing at one array.
  g.Call(cr::CloneOwnedPtrArray, object + 124, source + 124);
  g.Call(sr::ElementRefAssign, object + 132, source + 132);
  return object;
}
GUEST_FUNCTION(0x821C9B08, Class461Assign);

u32 Class221Assign(Guest& g, u32 object, u32 source) {
  g.Call(cr::ManagedObjectCopyFrom, object, source);
  // Four list records 28 bytes apart; the last, at +172, ends at +200, where the three plain words
  // begin.
  for (const u32 holder : {88u, 116u, 144u, 172u}) g.Call(sr::RefRecordDAssign, object + holder, source + holder);
  for (const u32 at : {200u, 204u, 208u}) g.Write<u32>(object + at, g.Read<u32>(source + at));
  return object;
}
GUEST_FUNCTION(0x821CBDD0, Class221Assign);

// ---------------------------------------------------------------------------
// Destructor bodies

u32 Class99Destroy(Guest& g, u32 object) { return DestroyHeldObject(g, object, title::kClass99Vtable, guest::core::title::kGameObject); }
GUEST_FUNCTION(0x821CCCE8, Class99Destroy);

u32 Class399Destroy(Guest& g, u32 object) {
  // Same steps as for Class99, but with this class's table and the global of the held manager
  // object.
  return DestroyHeldObject(g, object, title::kClass399Vtable, guest::core::title::kHeldManagerObject);
}
GUEST_FUNCTION(0x821CE670, Class399Destroy);

u32 Class712Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, title::kClass712Vtable);
  // The members go in falling offset order, the array +116 before the list holder +88, and the
  // base last because both lie in the object it tears down.
  g.Call(cr::FreeCountedArray, object + 116);
  g.Call(guest::script::routine::ListHolderDestroy, object + 88);
  g.Call(cr::ManagedObjectDestroy, object);
  return object;
}
GUEST_FUNCTION(0x821CDE10, Class712Destroy);

// The sized pass: the two data-less base levels, the list holder's own sized
// load (its slot 4), then every handle of +116.
// Versions 2 and 3. A version-2 chunk holds an obsolete element reference in
// the place of the member +132: it is read into a temporary and dropped. When
// the temporary cannot be allocated its bool is still read and its chunk
// skipped, so the stream stays in step.
u32 Class461Load(Guest& g, u32 object, u32 stream, u32 heap) {
  // The 24 bytes are the six words written one by one into the temporary below.
  constexpr u32 kOldReferenceSize = 24, kSlotDelete = 9;
  Chunk chunk(g, stream, 3);
  const u32 version = chunk.version();
  // When Takes answers false, none of this class's own members is read and Refuse supplies the
  // result.
  if (!chunk.Takes(2, 3, [&] { return g.Call(cr::LoadNameAndFlags, object, stream); })) return chunk.Refuse();
  g.Call(cr::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + 124), chunk.reader());
  // A member loads with the heap found from its own address. The heap parameter serves only to
  // allocate the version-2 temporary.
  const auto load_member = [&](u32 member) {
    g.CallVirtual(member, members::kSlotLoad, stream, g.Call(cr::FindHeapForPointer, member));
  };
  // The stream's order is not the layout's: +124, +92, +88, +120, then the reference. The reads
  // are sequential, so swapping two of them would feed each member the other's bytes.
  load_member(object + 92);
  chunk.Raw(object + 88);
  chunk.Bool(object + 120);
  if (version == 2) {
    const u32 arena = g.Read<u32>(heap + members::kHeapArenaOffset);
    const u32 old = g.CallVirtual<u32>(arena, members::kArenaAllocSlot, kOldReferenceSize, 4u, 0u, 0u);
    // Four bytes of guest memory to receive the bool stored ahead of the old reference; its value
    // is not looked at afterwards.
    GuestFrame dropped(g, 4);
    if (old == 0) {
      chunk.Bool(dropped.Locals());
      g.Call(sr::SkipVersionedChunk, chunk.reader());
    } else {
      // The temporary is built by hand, and its table must be in place before load_member, which
      // dispatches through it. The object fills the second word and, with bit 0 set, the last: an
      // object at 0x40001000 gives 0x40001001 there.
      const u32 words[] = {guest::script::title::kElementRefVtable, object, 0, 0, 0, object | 1};
      for (u32 w = 0; w < 6; ++w) g.Write<u32>(old + 4 * w, words[w]);
      chunk.Bool(dropped.Locals());
      load_member(old);
      // Bit 0 of the flags asks for the block to be freed as well, the convention Class710Delete
      // follows.
      g.CallVirtual(old, kSlotDelete, 1u);
    }
  } else {
    // Only this branch writes +132; a version-2 load leaves the member as it was before the call.
    load_member(object + 132);
  }
  return chunk.Accept();
}

void Class712LoadSized(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  // The reader lives in this function's guest frame, so it must be ended before the frame goes.
  // The base levels and the list holder are given the stream itself; only the handle array is read
  // through this reader.
  g.Call(cr::ChunkReaderBeginSized, reader, stream, 1);
  g.Call(cr::ChunkReaderSkipTwoSized, object, stream);
  g.CallVirtual(object + 88, members::kSlotLoadSized, stream);
  g.Call(guest::render::routine::SerializeHandleArray, object + 116, reader);
  g.Call(cr::ChunkReaderEndSized, reader);
}

u32 Class715Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, title::kClass715Vtable);
  // Exact reverse of Class715Construct: the second list holder, the first, the two arrays, then
  // the base.
  g.Call(guest::script::routine::ListHolderDestroy, object + 124);
  g.Call(guest::script::routine::ListHolderDestroy, object + 96);
  g.Call(cr::FreeCountedArray, object + 92);
  g.Call(cr::FreeCountedArray, object + 88);
  g.Call(cr::ManagedObjectDestroy, object);
  return object;
}
GUEST_FUNCTION(0x821CE5C8, Class715Destroy);

u32 Class718Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, title::kClass718Vtable);
  g.Call(guest::script::routine::ListHolderDestroy, object + 100);
  g.Call(cr::FreeCountedArray, object + 92);
  // Class710 is the base level here: its body installs its own table and then destroys the managed
  // object, so calling ManagedObjectDestroy here too would run it twice.
  return Class710Destroy(g, object);
}
GUEST_FUNCTION(0x821CDBB0, Class718Destroy);

// ---------------------------------------------------------------------------
// Class715's construction and copy

u32 Class715Construct(Guest& g, u32 object, u32 owner) {
  g.Call(cr::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, title::kClass715Vtable);
  // The memory arrives raw, and the copy, the visit and the destructor all read these two array
  // pointers, so they start as null.
  g.Write<u32>(object + 88, 0);
  g.Write<u32>(object + 92, 0);
  ConstructListHolder28(g, object + 96, object, title::kClass715FirstListDescriptor);
  ConstructListHolder28(g, object + 124, object, title::kClass715SecondListDescriptor);
  return object;
}
GUEST_FUNCTION(0x821CE0E0, Class715Construct);

u32 Class715Assign(Guest& g, u32 object, u32 source) {
  g.Call(cr::ManagedObjectCopyFrom, object, source);
  // Class715Destroy frees +88 and +92 for each object, so copying the bare pointers would have the
  // same arrays freed twice.
  g.Call(sr::PointerArrayAssign, object + 88, source + 88);
  g.Call(sr::PointerArrayAssign, object + 92, source + 92);
  g.Call(sr::RefRecordDAssign, object + 96, source + 96);
  g.Call(sr::RefRecordDAssign, object + 124, source + 124);
  return object;
}
GUEST_FUNCTION(0x821CE558, Class715Assign);

// ---------------------------------------------------------------------------
// Member visits

void Class99VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  // The bundle leaves out parent: it is used only in reporting this object, while everything
  // visited below gets this object as its parent.
  const members::VisitCall c{mask, callback, user, extra};
  g.Call(cr::MarkAndVisitChildren, object, mask, parent, callback, user, extra);
  VisitHandle(g, object, g.Read<u32>(object + 100), c);
  VisitHandle(g, object, g.Read<u32>(object + 104), c);
}

void Class399VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  const members::VisitCall c{mask, callback, user, extra};
  g.Call(cr::MarkAndVisitChildren, object, mask, parent, callback, user, extra);
  VisitHandle(g, object, g.Read<u32>(object + 100), c);
}

void Class461VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  const members::VisitCall c{mask, callback, user, extra};
  // Reports this object alone, hence no extra argument; the members follow one by one.
  g.Call(cr::InvokeCallbackAndFlag, object, mask, parent, callback, user);
  members::VisitTarget(g, object, object + 92, c);
  // The array's count is taken whole.
  if (const u32 array = g.Read<u32>(object + 124)) {
    // The count sits in the word before the first element. Without the null test above, array - 4
    // would wrap to 0xFFFFFFFC.
    const u32 count = g.Read<u32>(array - 4);
    for (u32 i = 0; i < count; ++i) {
      // Entries are object pointers, not handles, so they are visited without being resolved; null
      // entries are skipped.
      if (const u32 element = g.Read<u32>(array + 4 * i)) members::VisitTarget(g, object, element, c);
    }
  }
  members::VisitTarget(g, object, object + 132, c);
}

void Class712VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  const members::VisitCall c{mask, callback, user, extra};
  g.Call(cr::InvokeCallbackAndFlag, object, mask, parent, callback, user);
  // The list holder is embedded, so its address is passed; the array at +116 is reached through a
  // pointer that VisitHandleArray reads.
  members::VisitTarget(g, object, object + 88, c);
  VisitHandleArray(g, object, 116, c);
}

void Class715VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  const members::VisitCall c{mask, callback, user, extra};
  g.Call(cr::InvokeCallbackAndFlag, object, mask, parent, callback, user);
  VisitHandleArray(g, object, 88, c);
  VisitHandleArray(g, object, 92, c);
  members::VisitTarget(g, object, object + 96, c);
  members::VisitTarget(g, object, object + 124, c);
}

void Class718VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  const members::VisitCall c{mask, callback, user, extra};
  g.Call(cr::InvokeCallbackAndFlag, object, mask, parent, callback, user);
  // Covers the same two members that Class718Destroy releases, the array +92 and the list holder
  // +100.
  VisitHandleArray(g, object, 92, c);
  members::VisitTarget(g, object, object + 100, c);
}

}  // namespace corvale::guest::script::managed
