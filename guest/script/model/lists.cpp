// Object lists (copy, versioned load, deletion), the Load methods of the
// list block's classes, two record copies, and the small classes and element
// utilities of the script core: the typed-registry lookup into a record,
// small managed-object constructors and destructors, the dual-base evaluate,
// the yield element, float accessors and the small virtuals that classes
// plug into their tables.
#include <atomic>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "runtime/base/log.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

// A two-word list holder: the first element and the owner of new elements.
struct ObjectList {
  be<u32> first;
  be<u32> owner;
};
GUEST_SIZE(ObjectList, 8);

namespace {

namespace ca = core::address;

inline constexpr u32 kSlotAfterLoad = 6;
inline constexpr u32 kSlotGetPair = 17;
inline constexpr u32 kSlotSetPair = 18;
inline constexpr u32 kSlotSlotObjectCall = 20;
inline constexpr u32 kSlotVectorChanged = 42;

// The embedded member at `at` loaded in its own chunk with the heap that
// holds it.
u32 LoadEmbedded(Guest& g, u32 at, u32 handle) {
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, at);
  return g.CallVirtual<u32>(at, kSlotLoad, handle, heap);
}

}  // namespace

// ---------------------------------------------------------------------------
// Object lists

// Deletes a chain: each element's next is taken before the element goes.
void DeleteObjectList(Guest& g, u32 head) {
  for (u32 e = g.Read<u32>(head); e != 0;) {
    const u32 next = g.CallVirtual<u32>(e, kSlotGetNext);
    g.CallVirtual(e, kSlotDeletingDestructor, 1u);
    e = next;
  }
  g.Write<u32>(head, 0);
}
GUEST_FUNCTION(0x82169568, DeleteObjectList);

// Replaces the destination's elements with clones of the source's, in the
// source's order, made in the heap that holds the destination list and owned
// by its owner; the last clone's next is 0.
void AssignObjectList(Guest& g, Ptr<ObjectList> destination, Ptr<ObjectList> source) {
  g.CallAt(AddressOf(guest::script::routine::DeleteObjectList), destination);
  u32 s = g[source].first;
  if (s == 0) return;
  const u32 heap = g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), destination);
  const u32 owner = g[destination].owner;
  g[destination].first = g.CallVirtual<u32>(s, kSlotClone, heap, owner);
  s = g.CallVirtual<u32>(s, kSlotGetNext);
  for (u32 d = g[destination].first; d != 0; d = g.CallVirtual<u32>(d, kSlotGetNext)) {
    if (s != 0) {
      g.CallVirtual(d, kSlotSetNext, g.CallVirtual<u32>(s, kSlotClone, heap, owner));
      s = g.CallVirtual<u32>(s, kSlotGetNext);
    } else {
      g.CallVirtual(d, kSlotSetNext, 0u);
    }
  }
}
GUEST_FUNCTION(0x82174E30, AssignObjectList);

// Any version: the old elements deleted, a count, then that many objects
// created and loaded from the stream, chained in stream order. Every object
// takes at least its class id: a count that the rest of the chunk cannot
// hold is damage, and so is a negative count; either leaves the list empty,
// creates nothing and steps over the chunk.
void LoadVersionedObjectList(Guest& g, Ptr<ObjectList> list, u32 handle) {
  Chunk chunk(g, handle, 1);
  g.CallAt(AddressOf(guest::script::routine::DeleteObjectList), list);
  GuestFrame frame(g, 8);
  const u32 word = frame.Locals();
  g.Write<u32>(word, 0);
  chunk.Raw(word);
  const s32 count = static_cast<s32>(g.Read<u32>(word));
  const u32 here = g.Call(guest::core::routine::Stream_Tell, chunk.stream());
  const u32 end = g.At<core::ChunkReader>(chunk.reader()).end;
  const u64 room = end > here ? end - here : 0;
  if (count < 0 || u64{static_cast<u32>(count)} * 4 > room) {
    GUEST_LOG_ONCE(kWarning,
                   "corvale: an object list holds a count of {} that its chunk cannot hold; the list is left empty",
                   count);
    chunk.Refuse();
    return;
  }
  const u32 heap = g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), list);
  u32 previous = 0;
  for (s32 i = 0; i < count; ++i) {
    g.Write<u32>(word, 0);
    g.Call(guest::core::routine::CreateAndLoadObject, chunk.reader(), heap, g[list].owner.value(), word);
    const u32 object = g.Read<u32>(word);
    if (g[list].first == 0) {
      g[list].first = object;
    } else {
      g.CallVirtual(previous, kSlotSetNext, object);
    }
    if (object != 0) previous = object;
  }
  chunk.Accept();
}
GUEST_FUNCTION(0x82174F40, LoadVersionedObjectList);

// An element of a version-2 chunk: its object list at +8, then two words
// into +20 and +24; a chunk of any other version is passed over and nothing
// changes. The list's loader opens its chunk on the stream handle that this
// chunk reads from (the reader's handle word).
u32 LoadVersionedListAndPair(Guest& g, u32 object, u32 handle, u32) {
  Chunk chunk(g, handle, 2);
  if (chunk.version() != 2) return chunk.Refuse();
  g.Call(guest::script::routine::LoadVersionedObjectList, Ptr<ObjectList>(object + 8), chunk.handle());
  g.Call(guest::core::routine::ChunkReaderReadU32Pair, chunk.reader(), object + 20);
  return chunk.Accept();
}

// ---------------------------------------------------------------------------
// Record copies

void CopyFloatList(Guest& g, Ptr<FloatParamRecord> destination, Ptr<FloatParamRecord> source) {
  g[destination] = FloatParamRecord(g[source]);
}
GUEST_FUNCTION(0x82174C10, CopyFloatList);

// Every field from +8 on; the table and owner words stay.
void MemoryConfigAssign(Guest& g, u32 destination, u32 source) {
  for (u32 offset = 8; offset < 120; offset += 4) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
}
GUEST_FUNCTION(0x82175970, MemoryConfigAssign);

// ---------------------------------------------------------------------------
// Load methods of the list block

// A zero key at +20 gets a new one; the list at +8 in sized form.
u32 KeyedListLoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 2);
  if (g.Read<u32>(object + 20) == 0 && g.Read<u32>(object + 24) == 0) g.Call(guest::core::routine::MakeRandomIdPair, object + 20);
  g.Call(guest::script::routine::LoadSizedObjectList, object + 8, block.reader());
  block.Trace(g.Read<u32>(object + 20));
  return block.Close();
}
GUEST_FUNCTION(0x82174CB0, KeyedListLoadSized);

// Two data-less levels, then the member embedded at +88 (also the sized form
// of the dual-base object, whose second base lives there).
u32 EmbeddedMemberLoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 1);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, handle);
  g.CallVirtual(object + 88, kSlotLoadSized, handle);
  return block.Close();
}
GUEST_FUNCTION(0x821751A0, EmbeddedMemberLoadSized);
GUEST_FUNCTION(0x821686C0, EmbeddedMemberLoadSized);

u32 EmbeddedMemberLoad(Guest& g, u32 object, u32 handle, u32 context) {
  return LoadSingleLevel(g, handle, 1, [&] {
    return Ok(g.CallAt<u32>(AddressOf(guest::core::routine::LoadNameAndFlags), object, handle, context)) && Ok(LoadEmbedded(g, object + 88, handle))
               ? 1u
               : 0u;
  });
}
GUEST_FUNCTION(0x82175210, EmbeddedMemberLoad);

// Four owned objects, each kept when the stream names its class again, made
// in the heap that holds the object and owned by it.
u32 FourObjectsLoad(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 1);
  if (!chunk.Takes(1, 1, [&] { return g.CallAt<u32>(AddressOf(guest::core::routine::LoadNameAndFlags), object, handle, context); })) {
    return chunk.Refuse();
  }
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object);
  for (const u32 offset : {88u, 92u, 96u, 100u}) {
    g.Call(guest::core::routine::CreateAndLoadObject, chunk.reader(), heap, object, object + offset);
  }
  g.CallVirtual(object, kSlotAfterLoad, handle, 0u);
  return chunk.Accept();
}
GUEST_FUNCTION(0x82175C88, FourObjectsLoad);

// The flagged-members class: a byte and a float, three members, a byte, a
// member, a word and (from version 2) a second byte.
u32 FlaggedMembersLoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 2);
  g.Call(guest::objects::routine::SkipThreeSized, object, handle);
  block.Trace(g.Read<u8>(object + 88));
  block.Trace(g.Read<u32>(object + 92));
  for (const u32 offset : {96u, 124u, 152u}) g.CallVirtual(object + offset, kSlotLoadSized, handle);
  block.Trace(g.Read<u8>(object + 180));
  g.CallVirtual(object + 184, kSlotLoadSized, handle);
  block.Trace(g.Read<u32>(object + 212));
  block.Trace(g.Read<u8>(object + 181));
  return block.Close();
}
GUEST_FUNCTION(0x82177530, FlaggedMembersLoadSized);

u32 FlaggedMembersLoad(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 2);
  if (!chunk.Takes(1, 2, [&] { return g.Call(guest::objects::routine::ContainerObjectLoad, object, handle, context); })) {
    return chunk.Refuse();
  }
  chunk.Bool(object + 88);
  chunk.Raw(object + 92);
  for (const u32 offset : {96u, 124u, 152u}) {
    if (!Ok(LoadEmbedded(g, object + offset, handle))) return chunk.Refuse();
  }
  chunk.Bool(object + 180);
  if (!Ok(LoadEmbedded(g, object + 184, handle))) return chunk.Refuse();
  chunk.Raw(object + 212);
  if (chunk.version() == 2) chunk.Bool(object + 181);
  return chunk.Accept();
}
GUEST_FUNCTION(0x82177620, FlaggedMembersLoad);

u32 MemberChunkLoad(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 1);
  if (!chunk.Takes(1, 1, [&] { return g.CallAt<u32>(AddressOf(guest::objects::routine::RootObjectLoad), object, handle, context); })) return chunk.Refuse();
  g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 8, chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x82177D08, MemberChunkLoad);

u32 ChildrenAndHandleLoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 2);
  g.Call(guest::objects::routine::SkipThreeSized, object, handle);
  g.Call(guest::core::routine::SerializeChildRings, object, block.reader());
  g.Call(guest::core::routine::SerializeHandleTarget, object + 100, block.reader());
  return block.Close();
}
GUEST_FUNCTION(0x82177EB0, ChildrenAndHandleLoadSized);

// Version 2: a raw word, a member chunk, a raw word.
u32 WordMemberWordLoad(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 2);
  if (!chunk.Takes(2, 2, [&] { return g.CallAt<u32>(AddressOf(guest::objects::routine::RootObjectLoad), object, handle, context); })) return chunk.Refuse();
  chunk.Raw(object + 8);
  g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 12, chunk.reader());
  chunk.Raw(object + 16);
  return chunk.Accept();
}
GUEST_FUNCTION(0x82178058, WordMemberWordLoad);

// ---------------------------------------------------------------------------
// Element utilities and small classes

// Fills a typed-registry record: its link, the registry index (the id's low
// byte, or -1 when the registry has no entry of that id) and two bytes.
void LookupTypedRegistryIntoRecord(Guest& g, u32 record, u32 linked, u32 id, u8 a, u8 b) {
  g.Write<u32>(record + 4, linked);
  g.Write<u8>(linked + 17, 0);
  const u32 entry = g.Call(guest::app::routine::Lookup, id);
  g.Write<s32>(record + 16, entry != 0 ? static_cast<s32>(id & 0xFF) : -1);
  g.Write<u8>(record + 24, a);
  g.Write<u8>(record + 25, b);
}
GUEST_FUNCTION(0x8216A980, LookupTypedRegistryIntoRecord);

// The second argument goes on to the managed-object base as its owner word,
// as the register holds it.
template <u32 Vtable>
u32 ConstructFloatMemberObject(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, Vtable);
  g.Write<float>(object + 88, g.Read<float>(guest::core::title::kFloatZero));
  return object;
}
GUEST_FUNCTION(0x82168900, ConstructFloatMemberObject<guest::script::title::kFloatMemberObjectAVtable>);
GUEST_FUNCTION(0x82169730, ConstructFloatMemberObject<guest::script::title::kFloatMemberObjectBVtable>);
GUEST_FUNCTION(0x8216C148, ConstructFloatMemberObject<guest::script::title::kFloatMemberObjectCVtable>);

void OwnedMemberObjectDestroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::script::title::kOwnedMemberObjectVtable);
  if (const u32 member = g.Read<u32>(object + 92)) {
    g.CallVirtual(member, kSlotDeletingDestructor, 1u);
    g.Write<u32>(object + 92, 0);
  }
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x8216AEE0, OwnedMemberObjectDestroy);

void OwnedArrayObjectDestroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::script::title::kOwnedArrayObjectVtable);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + 88);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x8216B1F0, OwnedArrayObjectDestroy);

void FourWordObjectCopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, destination, source);
  for (const u32 offset : {88u, 92u, 96u, 100u}) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
}
GUEST_FUNCTION(0x82169F18, FourWordObjectCopyFrom);

// The first base's name, as plain text, becomes the second base's name; then
// the second base evaluates.
void DualBaseObjectEvaluate(Guest& g, u32 object) {
  GuestFrame frame(g, 8);
  const u32 plain = frame.Locals();
  g.Write<u8>(plain, '%');
  g.Write<u8>(plain + 1, 's');
  g.Write<u8>(plain + 2, 0);
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), object + 96, plain, object + 8);
  g.CallVirtual(object + 88, kSlotEvaluate);
}
GUEST_FUNCTION(0x821687D0, DualBaseObjectEvaluate);

float GetLoadHoldSeconds(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
GUEST_FUNCTION(0x821690F8, GetLoadHoldSeconds);

float GetMinimumWaitTime(Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }
GUEST_FUNCTION(0x8216C8C0, GetMinimumWaitTime);

// Slot 17 gives the pair by value, through a return record whose address
// goes first; slot 18 takes the new pair by address.
void SetFirstOfPair(Guest& g, u32 object, float value) {
  GuestFrame frame(g, 16);
  const u32 pair = frame.Locals();
  const u32 get = g.Read<u32>(g.Read<u32>(object) + 4 * kSlotGetPair);
  g.CallAt(get, pair, object);
  g.Write<float>(pair, value);
  g.CallVirtual(object, kSlotSetPair, pair);
}
GUEST_FUNCTION(0x82167A08, SetFirstOfPair);

// +48 = +16 - distance x the direction of the angles at +64 and +68, in the
// three direction lanes. The direction has no fourth lane: the placed point
// takes the target's (+28), as a camera entry that does not follow copies
// its whole target into +48, so both give the view the same fourth lane.
void PlaceBehindAlongAngles(Guest& g, u32 object, float distance) {
  GuestFrame frame(g, 16);
  const u32 direction = frame.Locals();
  g.Call(guest::math::routine::DirectionFromAngles, direction, g.Read<float>(object + 64), g.Read<float>(object + 68));
  EnterScalarFloatMode(g.ctx);
  for (u32 lane = 0; lane < 3; ++lane) {
    const float scaled = distance * g.Read<float>(direction + 4 * lane);
    g.Write<float>(object + 48 + 4 * lane, g.Read<float>(object + 16 + 4 * lane) - scaled);
  }
  g.Write<u32>(object + 60, g.Read<u32>(object + 28));
}
GUEST_FUNCTION(0x821684D0, PlaceBehindAlongAngles);

void SetDeadlineFromCurve(Guest& g, u32 object) {
  const float curve = g.Call(guest::render::routine::ComputeFloatCurve, object + 16);
  EnterScalarFloatMode(g.ctx);
  const u64 ticks = ConvertToDoublewordTruncated(static_cast<double>(curve));
  g.Write<u32>(object + 12, static_cast<u32>(g.Read<s32>(guest::core::title::kTicksPerFrame)) + static_cast<u32>(ticks));
}
GUEST_FUNCTION(0x8216B710, SetDeadlineFromCurve);

void SetVectorAndNotify(Guest& g, u32 object, u32 vector) {
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(object + 1936 + i, g.Read<u32>(vector + i));
  EnterScalarFloatMode(g.ctx);
  const float x = g.Read<float>(vector), y = g.Read<float>(vector + 4), z = g.Read<float>(vector + 8);
  const float squared = x * x + y * y + z * z;
  if (squared != g.Read<float>(guest::core::title::kFloatZero)) g.CallVirtual(object, kSlotVectorChanged, 0u, 1u);
}
GUEST_FUNCTION(0x8216CD90, SetVectorAndNotify);

// The slot's byte answer, 0 without a slot object.
u32 CallSlotObjectSlot20(Guest& g, u32 object, u32 a, u32 b) {
  const u32 slot_object = g.Call(guest::render::routine::GetSlotObject, g.Read<u32>(object + 4) + 176);
  return slot_object != 0 ? g.CallVirtual<u32>(slot_object, kSlotSlotObjectCall, a, b, 0u) & 0xFF : 0;
}
GUEST_FUNCTION(0x8216CF70, CallSlotObjectSlot20);

void InvokeCallbackSwapped(Guest& g, u32 a, u32, u32 c, u32 callback, u32 d) {
  if (callback != 0) g.CallAt(callback, c, a, d);
}
GUEST_FUNCTION(0x8216A360, InvokeCallbackSwapped);

void GetEmptyValue(Guest& g, u32, u32, u32 destination) {
  g.Write<u32>(destination, 0);
  g.Write<u32>(destination + 4, 0);
}
GUEST_FUNCTION(0x82169108, GetEmptyValue);

s32 DecrementArgument(Guest&, u32, s32 n) { return static_cast<s32>(static_cast<u32>(n) - 1); }
GUEST_FUNCTION(0x8216A968, DecrementArgument);

// The text queries ask for an object that is never there.
void DisabledTextQuery(Guest& g) { g.Call(guest::objects::routine::ReturnZero); }
GUEST_FUNCTION(0x8216A380, DisabledTextQuery);
GUEST_FUNCTION(0x8216A3D8, DisabledTextQuery);

void EmptyVirtual(PPCContext&, u8*) {}
GUEST_FUNCTION(0x8216A37C, EmptyVirtual);
GUEST_FUNCTION(0x8216BD5C, EmptyVirtual);
GUEST_FUNCTION(0x8216BDAC, EmptyVirtual);
GUEST_FUNCTION(0x8216BE00, EmptyVirtual);

}  // namespace corvale::guest::script
