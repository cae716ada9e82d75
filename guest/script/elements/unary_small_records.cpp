// Loads, destructors and visitors of small script classes: the two-member
// node, the pair record, the target-reference record, the target-array
// object, the owned-array record, and the type-word virtuals of Class284 and
// the timeline class.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kSlotLoadSized = 4;
constexpr u32 kNodeEmbedded = 8, kNodeEmbeddedOwned = 16, kNodeFirst = 28, kNodeSecond = 32;
constexpr u32 kRecordWords = 8, kRecordFlag = 12;
constexpr u32 kTargetHandle = 88, kTargetOwned = 92, kTargetCounted = 100, kTargetCount = 104;
constexpr u32 kOwnedArrayRecordArray = 12;

Ptr<core::OwnedPtrArray> OwnedArray(u32 at) { return Ptr<core::OwnedPtrArray>(at); }

// A data-less base level of the sized form: an empty nested block.
void EmptyLevel(Guest& g, u32 stream) { SizedBlock level(g, stream, 1); }

}  // namespace

// ---------------------------------------------------------------------------
// Type words

GUEST_TYPE_WORD(0x821A5C50, AddressOf(guest::script::routine::Class284GetType), ::corvale::guest::classes::kTypeWordA);
GUEST_TYPE_WORD(0x821A5C78, AddressOf(guest::script::routine::Class284GetType), ::corvale::guest::classes::kTypeWordB);
GUEST_TYPE_VIRTUAL(0x821A7140, AddressOf(guest::script::routine::ClassA28D1B71GetType));  // the timeline class
GUEST_TYPE_WORD(0x821A7148, AddressOf(guest::script::routine::ClassA28D1B71GetType), ::corvale::guest::classes::kTypeWordA);
GUEST_TYPE_WORD(0x821A7170, AddressOf(guest::script::routine::ClassA28D1B71GetType), ::corvale::guest::classes::kTypeWordB);

// ---------------------------------------------------------------------------
// The two-member node: an embedded member at +8 (its own table there, an
// owned pointer at +16) and two owned polymorphic members at +28 and +32.

void DualMemberNodeLoadSized(Guest& g, u32 node, u32 stream) {
  SizedBlock block(g, stream, 2);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, node, stream);
  g.CallVirtual(node + kNodeEmbedded, kSlotLoadSized, g.At<core::ChunkReader>(block.reader()).handle.value());
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, node + kNodeFirst, block.reader());
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, node + kNodeSecond, block.reader());
}
GUEST_FUNCTION(0x821A5E08, DualMemberNodeLoadSized);

void DualMemberNodeDestroyBody(Guest& g, u32 node) {
  for (const u32 at : {kNodeSecond, kNodeFirst, kNodeEmbeddedOwned}) g.Call(guest::core::routine::OwnedPtrReset, node + at);
  g.Write<u32>(node + kNodeEmbedded, guest::core::title::kRootVtable);
  g.Write<u32>(node, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x821A5E90, DualMemberNodeDestroyBody);

GUEST_DELETING_DESTRUCTOR(0x821A6100, {.destructor = AddressOf(routine::DualMemberNodeDestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// The node reports itself (it has no flag word to mark), then the embedded
// member, then each owned member (0 and borrowed words are passed by).
void DualMemberNodeVisitMembers(Guest& g, u32 node, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  if (callback != 0) g.CallAt(callback, parent, node, user);
  const members::VisitCall c{mask, callback, user, extra};
  members::VisitTarget(g, node, node + kNodeEmbedded, c);
  for (const u32 at : {kNodeFirst, kNodeSecond}) {
    const u32 target = g.Read<u32>(node + at);
    if (target != 0 && (target & 1) == 0) members::VisitTarget(g, node, target, c);
  }
}
GUEST_FUNCTION(0x821A5EE8, DualMemberNodeVisitMembers);

// ---------------------------------------------------------------------------
// Records under a root level

void PairRecordLoadSized(Guest& g, u32 record, u32 stream) {
  SizedBlock block(g, stream, 1);
  EmptyLevel(g, stream);
  g.Call(guest::script::routine::TraceTwoValues, record + kRecordWords, block.reader());
}
GUEST_FUNCTION(0x821A6150, PairRecordLoadSized);

// The target-reference record: an object reference at +8 and a bool at +12
// that version 2 added.
void TargetReferenceLoadSized(Guest& g, u32 record, u32 stream) {
  SizedBlock block(g, stream, 2);
  EmptyLevel(g, stream);
  g.Call(guest::core::routine::SerializeHandleTarget, record + kRecordWords, block.reader());
  block.Trace(g.Read<u8>(record + kRecordFlag));
}
GUEST_FUNCTION(0x821A61C0, TargetReferenceLoadSized);

u32 TargetReferenceLoad(Guest& g, u32 record, u32 stream, u32) {
  Chunk chunk(g, stream, 2);
  const u32 version = chunk.version();
  if (!chunk.Takes(1, 2, [&] { return g.Call(guest::objects::routine::RootObjectLoad, record, stream); })) {
    return chunk.Refuse();
  }
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, record + kRecordWords, chunk.reader());
  if (version == 2) chunk.Bool(record + kRecordFlag);
  return chunk.Accept();
}
GUEST_FUNCTION(0x821A6238, TargetReferenceLoad);

// ---------------------------------------------------------------------------
// The target-array object: a managed object whose owned array follows the
// element count of its target's root.

void TargetArrayObjectLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, Ptr<core::StreamHandle>(stream));
  g.Call(guest::core::routine::SerializeHandleTarget, object + kTargetHandle, block.reader());
  g.Call(guest::core::routine::LoadPolymorphicArray, object + kTargetOwned, block.reader());
  g.Call(guest::script::routine::TraceTwoValues, object + kTargetCounted, block.reader());
}
GUEST_FUNCTION(0x821A62E0, TargetArrayObjectLoadSized);

void TargetArrayObjectRefresh(Guest& g, u32 object) {
  const u32 target = core::ResolveHandle(g, g.Read<u32>(object + kTargetHandle));
  const u32 n = target != 0 ? g.Call(guest::world::routine::CountAtOwnerRoot, target) : 0;
  g.Call(guest::core::routine::ResizeOwnedPtrArray, OwnedArray(object + kTargetOwned), n);
  g.Write<u32>(object + kTargetCount, CountedArrayCount(g, g.Read<u32>(object + kTargetCounted)));
}
GUEST_FUNCTION(0x821A6358, TargetArrayObjectRefresh);

// ---------------------------------------------------------------------------
// The owned-array record

u32 OwnedArrayRecordDelete(Guest& g, u32 record, u32 flags) {
  g.Call(guest::core::routine::DeleteOwnedPtrArray, OwnedArray(record + kOwnedArrayRecordArray));
  g.Write<u32>(record, guest::core::title::kRootVtable);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, record);
  return record;
}
GUEST_FUNCTION(0x821A70E0, OwnedArrayRecordDelete);

}  // namespace corvale::guest::script::elements
