// Construction, destruction, copy and member visits of the list-holding
// classes Class356, Class355 and Class521.
#include "guest/script/managed/list_holding_classes.h"

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/script/elements/list_holders.h"
#include "guest/script/managed/member_steps.h"
#include "guest/script/managed/routines.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::managed {

namespace {

namespace cr = guest::core::routine;

// Objects of the three classes are built and taken down in guest memory, with members reached by
// byte offset. Class355 and Class521 start from the managed-object routines and then add their own
// members, while Class356 writes its leading words itself. Class521 passes its embedded body to
// the Class355 routines. Destruction releases members in the reverse order of construction and
// ends with the base step. The visits report the object first, then pass it as the parent of its
// members.
constexpr u32 kClass356Holder = 16, kClass356Owned = 68;
// The 28-byte holder at +116 ends at +144, exactly where the unlinking list's head word lies, so
// these offsets depend on the holder's size.
constexpr u32 kClass355Owned = 88, kClass355Holder = 116, kClass355Unlinking = 144;
// Offsets inside the body add to this one: the body's owned array at +88 is at +176 of the
// Class521 object, and its holder at +116 is at +204.
constexpr u32 kClass521Body = 88;

}  // namespace

// ---------------------------------------------------------------------------
// Class356

u32 Class356Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object, title::kClass356Vtable);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, 0);
  ConstructListHolder28(g, object + kClass356Holder, object, title::kClass356ListDescriptor);
  // Six words, from the end of the holder (16 + 28 = 44) up to the owned word at +68.
  for (u32 at = 44; at <= 64; at += 4) g.Write<u32>(object + at, 0);
  // An empty owning word is the object's own address with the low bit set, such as 0x1001 for an
  // object at 0x1000. VisitOwned skips it by that bit, which needs objects at even addresses.
  g.Write<u32>(object + kClass356Owned, object | 1);
  // Only +72 to +74 are cleared; the last byte of the 76, at +75, keeps what the memory held.
  for (u32 at = 72; at <= 74; ++at) g.Write<u8>(object + at, 0);
  return object;
}
GUEST_FUNCTION(0x821C8A48, Class356Construct);

u32 Class356DestroyBody(Guest& g, u32 object) {
  // This class's table is put back first, so virtual calls made on the object during the teardown
  // use it.
  g.Write<u32>(object, title::kClass356Vtable);
  g.Call(cr::OwnedPtrReset, object + kClass356Owned);
  g.Call(guest::script::routine::ListHolderDestroy, object + kClass356Holder);
  g.Call(cr::FreeCountedArray, object + 8);
  // The object ends with the root table. Its storage is not released here, and the address goes
  // back to the caller.
  g.Write<u32>(object, guest::core::title::kRootVtable);
  return object;
}
GUEST_FUNCTION(0x821C8F88, Class356DestroyBody);

void Class356VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  const members::VisitCall c{mask, callback, user, extra};
  // With no callback the self report is skipped, but the members are still walked.
  if (callback != 0) g.CallAt(callback, parent, object, user);
  members::VisitTarget(g, object, object + kClass356Holder, c);
  VisitOwned(g, object, g.Read<u32>(object + kClass356Owned), c);
  // The handle at +60 is not visited (the sized load does pass it on).
  for (const u32 at : {44u, 48u, 56u}) VisitHandle(g, object, g.Read<u32>(object + at), c);
}

// The sized pass: the array and the words go to the trace hooks, the list
// holder loads itself (its slot 4), the handles' targets and the owned
// element are visited, then the three bytes are traced.
void Class356LoadSized(Guest& g, u32 object, u32 stream) {
  namespace sr = guest::script::routine;
  GuestFrame frame(g, 32);
  // The reader lives in this frame, so the begin and end calls must both happen before the routine
  // returns.
  const u32 reader = frame.Locals();
  const auto trace = [&](u32 value) { g.Call(sr::EmptyHook, reader, value); };
  g.Call(cr::ChunkReaderBeginSized, reader, stream, 9);
  g.Call(sr::TraceTwoValues, object + 8, reader);
  trace(g.Read<u32>(object + 12));
  // The holder is given the stream itself, while its neighbours go through the reader opened
  // above.
  g.CallVirtual(object + kClass356Holder, members::kSlotLoadSized, stream);
  // The address of the handle word is passed here, unlike in the member visit, which passes the
  // handle's value.
  g.Call(cr::SerializeHandleTarget, object + 44, reader);
  g.Call(cr::SerializeHandleTarget, object + 48, reader);
  trace(g.Read<u32>(object + 52));
  g.Call(cr::SerializeHandleTarget, object + 56, reader);
  g.Call(cr::SerializeHandleTarget, object + 60, reader);
  trace(g.Read<u32>(object + 64));
  g.Call(sr::LoadSizedPolymorphicMember, object + kClass356Owned, reader);
  for (u32 at = 72; at <= 74; ++at) trace(g.Read<u8>(object + at));
  g.Call(cr::ChunkReaderEndSized, reader);
}

// ---------------------------------------------------------------------------
// Class355

u32 Class355Construct(Guest& g, u32 object, u32 owner) {
  g.Call(cr::ManagedObjectConstruct, object, owner);
  // Written after the managed-object constructor, so this class's table is the one that stays.
  g.Write<u32>(object, title::kClass355Vtable);
  g.Write<u32>(object + kClass355Owned, 0);
  g.Write<u32>(object + kClass355Owned + 4, object);
  g.Write<u8>(object + 96, 0);
  g.Write<u8>(object + 97, 0);
  for (u32 at = 100; at <= 112; at += 4) g.Write<u32>(object + at, 0);
  ConstructListHolder28(g, object + kClass355Holder, object, title::kClass355ListDescriptor);
  g.Write<u32>(object + kClass355Unlinking, 0);
  return object;
}
GUEST_FUNCTION(0x821C90C8, Class355Construct);

// The objects of the +144 list unlink themselves when deleted; one that stays
// at the head stops the deletions (logged) rather than loop for ever.
u32 Class355DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, title::kClass355Vtable);
  // The unlinking objects go first, while the holder and the owned array are still in place.
  DeleteUntilEmpty(g, object + kClass355Unlinking);
  g.Call(guest::script::routine::ListHolderDestroy, object + kClass355Holder);
  g.Call(cr::DeleteOwnedPtrArray, object + kClass355Owned);
  g.Call(cr::ManagedObjectDestroy, object);
  return object;
}
GUEST_FUNCTION(0x821C9580, Class355DestroyBody);

// The holder's words +20 and +24 are not copied.
u32 Class355Assign(Guest& g, u32 object, u32 source) {
  g.Call(cr::ManagedObjectCopyFrom, object, source);
  g.Call(cr::CloneOwnedPtrArray, object + kClass355Owned, source + kClass355Owned);
  g.Write<u8>(object + 96, g.Read<u8>(source + 96));
  g.Write<u8>(object + 97, g.Read<u8>(source + 97));
  // Plain word copies: the handles at +100 and +108 then name the same targets as the source's,
  // whereas the owned array goes through a clone call.
  for (u32 at = 100; at <= 112; at += 4) g.Write<u32>(object + at, g.Read<u32>(source + at));
  g.Call(guest::script::routine::RefRecordDAssign, object + kClass355Holder, source + kClass355Holder);
  g.Write<u32>(object + kClass355Unlinking, g.Read<u32>(source + kClass355Unlinking));
  return object;
}
GUEST_FUNCTION(0x821C94F0, Class355Assign);

void Class355VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  const members::VisitCall c{mask, callback, user, extra};
  g.Call(cr::InvokeCallbackAndFlag, object, mask, parent, callback, user);
  const u32 owned = g.Read<u32>(object + kClass355Owned);
  // The count is taken again each round, so an array cut short during a visit ends the loop early;
  // the array's address is read once.
  for (u32 i = 0; i < CountedArrayCount(g, owned); ++i) VisitOwned(g, object, g.Read<u32>(owned + 4 * i), c);
  VisitHandle(g, object, g.Read<u32>(object + 100), c);
  VisitHandle(g, object, g.Read<u32>(object + 108), c);
  members::VisitTarget(g, object, object + kClass355Holder, c);
}

// ---------------------------------------------------------------------------
// Class521

u32 Class521Construct(Guest& g, u32 object, u32 owner) {
  g.Call(cr::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, title::kClass521Vtable);
  // The body's owner is the enclosing object, not the owner passed in.
  g.Call(routine::Class355Construct, object + kClass521Body, object);
  return object;
}
GUEST_FUNCTION(0x821C9608, Class521Construct);

u32 Class521DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, title::kClass521Vtable);
  // The body's routine ends with the managed-object teardown of the body at +88; the call after it
  // does the same for the enclosing object, so both are needed, the inner one first.
  g.Call(routine::Class355DestroyBody, object + kClass521Body);
  g.Call(cr::ManagedObjectDestroy, object);
  return object;
}
GUEST_FUNCTION(0x821C9650, Class521DestroyBody);

}  // namespace corvale::guest::script::managed
