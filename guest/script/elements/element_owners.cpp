// Element owners of the script layer: the managed-array owner's and Class534's
// members, Class132's destructor body, and the target reference record's
// loads.
#include "guest/script/elements/element_owners.h"

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kSlotDelete = 9;
constexpr u32 kChildHead = 60;
constexpr u32 kOwnedArray = 72;

GUEST_MEMBER_TABLE(kClass534Members, {.size = 108, .vtable = guest::script::title::kClass534Vtable, .head = 88,
                                      .members = {{
    {.offset = 88, .kind = members::Kind::kU32},
    {.offset = 92, .kind = members::Kind::kOwnedPtrArray},
    {.offset = 100, .kind = members::Kind::kCountedArray, .width = 4,
     .assign = AddressOf(guest::script::routine::PointerArrayAssign),
     .release = AddressOf(guest::core::routine::FreeCountedArray)},
    {.offset = 104, .kind = members::Kind::kU32},
}}});
constexpr members::AssignRow kClass534Assign{.base = AddressOf(guest::core::routine::ManagedObjectCopyFrom)};
constexpr members::DestructorRow kClass534Destroy{.base = AddressOf(guest::core::routine::ManagedObjectDestroy)};

void Trace(SizedBlock& block, Guest& g, u32 at) { block.Trace(g.Read<u32>(at)); }

}  // namespace

// ---------------------------------------------------------------------------
// The managed-array owner and Class534

void ManagedArrayOwnerDestroyMembers(Guest& g, u32 object) {
  g.Write<u32>(object, guest::script::title::kManagedArrayOwnerVtable);
  if (const u32 owned = g.Read<u32>(object + 112); owned != 0) {
    g.CallVirtual(owned, kSlotDelete, 1u);
    g.Write<u32>(object + 112, 0);
  }
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + 120);
  g.Call(guest::core::routine::FreeCountedArray, object + 96);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x821D01D0, ManagedArrayOwnerDestroyMembers);

void Class534Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::script::title::kClass534Vtable);
  const u32 words[] = {0, 0, object, 0, 0};
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(object + 88 + 4 * i, words[i]);
}
GUEST_FUNCTION(0x821D2368, Class534Construct);

// The owned array +92 is cloned; the array +100 is copied, its elements shared.
u32 Class534CopyFrom(Guest& g, u32 object, u32 source) {
  return members::Assign<kClass534Members, kClass534Assign>(g, object, source);
}
GUEST_FUNCTION(0x821D25C8, Class534CopyFrom);  // Class534::Assign

void Class534DestroyMembers(Guest& g, u32 object) {
  members::DestroyMembers<kClass534Members, kClass534Destroy>(g, object);
}
GUEST_FUNCTION(0x821D2630, Class534DestroyMembers);

// ---------------------------------------------------------------------------
// Class132

// Takes the object out of its owner's child ring and out of the id table of
// its root object +48.
void Class132Unlink(Guest& g, u32 object) { g.Call(routine::Class132RemoveFromParent, object); }

// The children at +60 take themselves off the list as they are deleted; a
// child that leaves the head where it was would be deleted again and again,
// so the deletions stop there (logged). No line gives Class132's own table,
// so the word at +0 keeps the table the subclass's destructor left until the
// root table is stored.
void Class132Destroy(Guest& g, u32 object) {
  for (u32 head = g.Read<u32>(object + kChildHead); head != 0;) {
    g.CallVirtual(head, kSlotDelete, 1u);
    const u32 next = g.Read<u32>(object + kChildHead);
    if (next == head) {
      GUEST_LOG_ONCE(kWarning, "corvale: a child {:08X} of {:08X} stayed at the head of the child list when it was "
                     "deleted; the other children are left", head, object);
      break;
    }
    head = next;
  }
  Class132Unlink(g, object);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + kOwnedArray);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x821D5948, Class132Destroy);

// ---------------------------------------------------------------------------
// The target reference record
//
// The Class217 part (+8 handle A and its word, +16 a word, +20 handle B and
// its word, +28 an owned object, +32 handle C and its word, +40 an owned
// member), which Class209, Class217 and Class218 carry and whose two loads
// their own loaders run first. It is not the one-reference record of the
// unary classes (TargetReferenceLoad: a reference +8 and a bool +12, versions
// 1 and 2).

void TargetRefRecordLoadSized(Guest& g, u32 record, u32 stream) {
  SizedBlock block(g, stream, 5);
  g.Call(guest::core::routine::SerializeHandleTarget, record + 8, block.reader());
  Trace(block, g, record + 12);
  Trace(block, g, record + 16);
  g.Call(guest::core::routine::SerializeHandleTarget, record + 20, block.reader());
  Trace(block, g, record + 24);
  // A borrowed object (bit 0 set) or one whose word +8 is 0 is not asked.
  if (const u32 owned = g.Read<u32>(record + 28); owned != 0 && (owned & 1) == 0 && g.Read<u32>(owned + 8) != 0) {
    g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), owned);
  }
  g.Call(guest::core::routine::SerializeHandleTarget, record + 32, block.reader());
  Trace(block, g, record + 36);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, record + 40, block.reader());
}
GUEST_FUNCTION(0x821D0900, TargetRefRecordLoadSized);

// The callers pass the heap of the enclosing load; the record does not read
// it: the object records go where their own readers put them (the heap that
// holds the record).
u32 TargetRefRecordLoad(Guest& g, u32 record, u32 stream, u32) {
  Chunk chunk(g, stream, 5);
  if (chunk.version() != 5) return chunk.Refuse();
  g.Call(guest::world::routine::ObjectHandleLoad, Ptr<core::HandleRef>(record + 8), chunk.reader());
  chunk.Raw(record + 16);
  g.Call(guest::script::routine::ReadObjectRefAndU32, chunk.reader(), record + 20);
  g.Call(guest::core::routine::InstantiateOwnedRef, record + 28, chunk.reader());
  g.Call(guest::script::routine::ReadObjectRefAndU32, chunk.reader(), record + 32);
  g.Call(guest::script::routine::LoadVersionedMemberChunk, record + 40, chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x821D09F8, TargetRefRecordLoad);

}  // namespace corvale::guest::script::elements
