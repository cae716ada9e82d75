// The base loaders of the script families and the shared member-load
// helpers: the op base level (versioned and sized), owned member chunks,
// sized member and list passes, the complete loads of a few data-less or
// fixed-layout classes, the member-class check of the four-member class, the
// two checked casts of the block, and a destructor and a copy body.
//
// Versioned loads open a chunk on the guest stack; a version they do not
// take, or a base level that fails, moves the stream to the chunk's end and
// answers 0. Sized loads read nothing: each opens and closes one sized block
// around its base level and members.
#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

using core::ChunkReader;
namespace ca = core::address;

// The four-member class: three members of fixed classes, then one of any.
inline constexpr u32 kEnsuredMembers[3][2] = {
    {88, AddressOf(guest::core::routine::Class650GetType)}, {92, AddressOf(guest::render::routine::Class798GetType)}, {96, AddressOf(guest::script::routine::Class652GetType)}};
inline constexpr u32 kFourthMember = 100;
inline constexpr u32 kSlotAfterLoad = 6;

// A slot's element, or 0 when the slot holds a borrowed target.
u32 OwnedTarget(Guest& g, u32 slot) {
  const u32 value = g.Read<u32>(slot);
  return (value & 1) != 0 ? 0 : value;
}

}  // namespace

// ---------------------------------------------------------------------------
// The op base level

// Version 3: the root level, then one bool into the disabled bit of the link
// word; the link's address and its second state bit stay.
u32 ScriptOpLoadBase(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 3);
  if (!chunk.Takes(3, 3, [&] { return g.CallAt<u32>(AddressOf(guest::objects::routine::RootObjectLoad), object, handle, context); })) return chunk.Refuse();
  GuestFrame flag(g, 8);
  g.Write<u8>(flag.Locals(), 0);
  chunk.Bool(flag.Locals());
  auto& link = g.At<ElementHeader>(object).link;
  link = (link & ~kLinkDisabled) | (g.Read<u8>(flag.Locals()) != 0 ? kLinkDisabled : 0u);
  return chunk.Accept();
}
GUEST_FUNCTION(0x8216C9A0, ScriptOpLoadBase);

// The sized twin: the empty root level and the disabled bit for the trace.
void ScriptOpLoadSizedBase(Guest& g, u32 object, u32 handle) {
  SizedBlock outer(g, handle, 3);
  { SizedBlock root(g, handle, 1); }
  outer.Trace(g.At<ElementHeader>(object).link & kLinkDisabled);
}
GUEST_FUNCTION(0x8216C930, ScriptOpLoadSizedBase);

u32 LoadScriptOpLevel(Guest& g, u32 object, u32 handle, u32 context) {
  return LoadSingleLevel(g, handle, 1,
                         [&] { return g.Call(guest::script::routine::ScriptOpLoadBase, object, handle, context); });
}
GUEST_FUNCTION(0x8216CE60, LoadScriptOpLevel);

// A sized block around one base level's sized pass.
template <u32 Base>
void LoadSizedOver(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 1);
  g.CallAt(Base, object, handle);
}
GUEST_FUNCTION(0x8216CC10, LoadSizedOver<AddressOf(guest::script::routine::ScriptOpLoadSizedBase)>);

// ---------------------------------------------------------------------------
// Member helpers

// An owned member element from a nested chunk of the caller's chunk: the slot
// ends up holding a new loaded element, or its key marked as not owned.
void LoadVersionedMemberChunk(Guest& g, u32 slot, u32 outer) {
  Chunk chunk(g, g.At<ChunkReader>(outer).handle, 1);
  g.Call(guest::core::routine::InstantiateOwnedRef, slot, chunk.reader());
  chunk.Accept();
}
GUEST_FUNCTION(0x82169240, LoadVersionedMemberChunk);

// Class378: versions 2 and 3 over the unary node's version-1 level, its
// RefRecordC at +8 (the legacy form before version 3), then two raw words.
u32 Class378LoadVersioned(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 3);
  if (!chunk.Takes(2, 3, [&] { return g.Call(guest::render::routine::LoadVersion1Chunk, object, handle, context); })) {
    return chunk.Refuse();
  }
  g.Call(guest::script::routine::LoadRefRecordMember, object + 8, chunk.reader(), 3u);
  chunk.Raw(object + 44);
  chunk.Raw(object + 48);
  return chunk.Accept();
}

// A slot's owned element in a nested sized block; a borrowed one passes nothing.
void LoadSizedPolymorphicMember(Guest& g, u32 slot, u32 outer) {
  SizedBlock block(g, g.At<ChunkReader>(outer).handle, 1);
  g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), OwnedTarget(g, slot));
}
GUEST_FUNCTION(0x821691E0, LoadSizedPolymorphicMember);

// The chain from a first-element slot: its length for the trace, then each
// element's sized form in chain order.
void LoadSizedObjectList(Guest& g, u32 first, u32 outer) {
  SizedBlock block(g, g.At<ChunkReader>(outer).handle, 1);
  u32 count = 0;
  for (u32 e = g.Read<u32>(first); e != 0; e = g.CallVirtual<u32>(e, kSlotGetNext)) ++count;
  block.Trace(count);
  for (u32 e = g.Read<u32>(first); e != 0; e = g.CallVirtual<u32>(e, kSlotGetNext)) {
    g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), e);
  }
}
GUEST_FUNCTION(0x821695D0, LoadSizedObjectList);

// Steps over one chunk whatever its version. The chunk's end word comes from
// the file: one before the chunk or past the file ends the file, so a damaged
// nested chunk never moves the stream backwards under the load that skips it.
void SkipVersionedChunk(Guest& g, u32 handle_slot) {
  Chunk chunk(g, g.Read<u32>(handle_slot), 1);
  classes::SkipChunkToEnd(g, chunk.reader());
}
GUEST_FUNCTION(0x82169290, SkipVersionedChunk);

void LoadSizedFlagTrace(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 1);
  block.Trace(g.At<ElementHeader>(object).link);
}
GUEST_FUNCTION(0x8216B518, LoadSizedFlagTrace);

void LoadSizedWithEmbeddedMember(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 1);
  g.Call(guest::script::routine::LoadSizedFlagTrace, object, handle);
  g.CallVirtual(object + 16, kSlotLoadSized, handle);
}
GUEST_FUNCTION(0x8216B600, LoadSizedWithEmbeddedMember);

// Passes b and the word at a to the trace hook, twice: no effect.
void TraceTwoValues(Guest& g, u32 a, u32 b) {
  for (int i = 0; i < 2; ++i) g.Call(guest::script::routine::EmptyHook, b, g.Read<u32>(a));
}
GUEST_FUNCTION(0x8216FD88, TraceTwoValues);

// ---------------------------------------------------------------------------
// Levels without data

u32 LoadVersionedEmptyLevel(Guest& g, u32 object, u32 handle, u32) {
  return LoadSingleLevel(g, handle, 1, [&] { return g.Call(guest::core::routine::LoadEmptyVersion1Chunk, object, handle); });
}
GUEST_FUNCTION(0x8216A898, LoadVersionedEmptyLevel);

// A sized block that carries nothing; the object is not touched.
u32 LoadEmptySizedChunk(Guest& g, u32, u32 handle) {
  SizedBlock block(g, handle, 1);
  return block.Close();
}
GUEST_FUNCTION(0x8216D878, LoadEmptySizedChunk);

GUEST_FUNCTION(0x8216AE38, LoadSizedOver<AddressOf(guest::script::routine::LoadEmptySizedChunk)>);  // the empty level
GUEST_FUNCTION(0x8216DEB8, LoadSizedOver<AddressOf(guest::script::routine::LoadSizedEmptyLevel)>);  // over the empty level

// ---------------------------------------------------------------------------
// Complete loads of small classes

// Versions 1 and 2: the container level, from version 2 an object list, then
// the object embedded at +100 in its own chunk.
u32 LoadListHolder(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 2);
  if (!chunk.Takes(1, 2, [&] { return g.CallAt<u32>(AddressOf(guest::core::routine::LoadVersion1Container), object, handle, context); })) {
    return chunk.Refuse();
  }
  if (chunk.version() == 2) g.Call(guest::core::routine::LoadObjectList, object, chunk.reader(), context);
  g.CallVirtual(object + 100, kSlotLoad, handle, context);
  return chunk.Accept();
}
GUEST_FUNCTION(0x8216B050, LoadListHolder);

// Two bases: the second lives at +88 with its own table. (Its sized form is
// the list block's pass over two data-less levels and the member at +88.)
u32 DualBaseObjectLoad(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 1);
  if (!chunk.Takes(1, 1, [&] { return g.Call(guest::core::routine::LoadNameAndFlags, object, handle); })) return chunk.Refuse();
  g.CallVirtual(object + 88, kSlotLoad, handle, context);
  return chunk.Accept();
}
GUEST_FUNCTION(0x82168730, DualBaseObjectLoad);

// The fourteen words of the word record, in their load order.
inline constexpr u32 kRecordWords[] = {8, 12, 16, 24, 28, 32, 40, 60, 80, 100, 104, 108, 112, 116};

void WordRecordObjectLoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 1);
  for (const u32 offset : kRecordWords) block.Trace(g.Read<u32>(object + offset));
}
GUEST_FUNCTION(0x82169A60, WordRecordObjectLoadSized);

// Version 1: the fourteen words raw, no base level; then slot 6 of the object.
u32 WordRecordObjectLoad(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 1);
  if (chunk.version() != 1) return chunk.Refuse();
  for (const u32 offset : kRecordWords) chunk.Raw(object + offset);
  g.CallVirtual(object, kSlotAfterLoad, context, 0u);
  return chunk.Accept();
}
GUEST_FUNCTION(0x82169B48, WordRecordObjectLoad);

// Version 1: one raw word into +8.
u32 LoadVersionedRawBlock(Guest& g, u32 object, u32 handle) {
  Chunk chunk(g, handle, 1);
  if (chunk.version() != 1) return chunk.Refuse();
  chunk.Raw(object + 8);
  return chunk.Accept();
}
GUEST_FUNCTION(0x8216B560, LoadVersionedRawBlock);

// Version 1: the raw block, then the member embedded at +16 (its result unused).
u32 LoadVersion1RawThenMember(Guest& g, u32 object, u32 handle) {
  Chunk chunk(g, handle, 1);
  if (!chunk.Takes(1, 1, [&] { return g.Call(guest::script::routine::LoadVersionedRawBlock, object, handle); })) {
    return chunk.Refuse();
  }
  g.CallVirtual(object + 16, kSlotLoad, handle);
  return chunk.Accept();
}
GUEST_FUNCTION(0x8216B670, LoadVersion1RawThenMember);

// Version 1: the name chunk.
u32 LoadNameInVersion1Chunk(Guest& g, u32 object, u32 handle, u32 extra) {
  return LoadSingleLevel(g, handle, 1, [&] { return g.CallAt<u32>(AddressOf(guest::core::routine::LoadNameChunk), object, handle, extra); });
}
GUEST_FUNCTION(0x8216A818, LoadNameInVersion1Chunk);

// The same over the routine above. A refused chunk moves the stream to the
// chunk's end (the position the reader keeps after the handle), as every
// load of the block does: a stream left at the chunk's start would make the
// caller read the chunk's header as its own data.
u32 LoadVersion1NamedChunk(Guest& g, u32 object, u32 handle, u32 extra) {
  return LoadSingleLevel(g, handle, 1,
                         [&] { return g.Call(guest::script::routine::LoadNameInVersion1Chunk, object, handle, extra); });
}
GUEST_FUNCTION(0x8216DF10, LoadVersion1NamedChunk);

// Version 1: the container level, then one raw f32 into +88.
u32 LoadVersion1ContainerScalar(Guest& g, u32 object, u32 handle, u32 extra) {
  Chunk chunk(g, handle, 1);
  if (!chunk.Takes(1, 1, [&] { return g.CallAt<u32>(AddressOf(guest::core::routine::LoadNameAndFlags), object, handle, extra); })) {
    return chunk.Refuse();
  }
  chunk.Raw(object + 88);
  return chunk.Accept();
}
GUEST_FUNCTION(0x8216C1F0, LoadVersion1ContainerScalar);

void LoadSizedContainerScalar(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 1);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, handle);
  block.Trace(g.Read<u32>(object + 88));
}
GUEST_FUNCTION(0x8216C190, LoadSizedContainerScalar);

void LoadSizedFourMembers(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 1);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, handle);
  for (const u32 offset : {88u, 92u, 96u, 100u}) {
    g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), g.Read<u32>(object + offset));
  }
}
GUEST_FUNCTION(0x82169F78, LoadSizedFourMembers);

void LoadSizedChildrenAndMember(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 2);
  g.Call(guest::objects::routine::SkipThreeSized, object, handle);
  g.Call(guest::core::routine::SerializeChildRings, object, block.reader());
  g.CallVirtual(object + 100, kSlotLoadSized, handle);
}
GUEST_FUNCTION(0x8216AFD8, LoadSizedChildrenAndMember);

// Each of the first three members made of its class, then slot 6 of all four
// with (owner, word). A member of another class is deleted and made anew; a
// member of 0 is made without asking it for its type; a class without a
// creator leaves the member 0, and it is not called. A fourth member of 0 is
// not called either.
void EnsureMemberClasses(Guest& g, u32 object, u32 owner, u32 word) {
  for (const auto& [offset, getter] : kEnsuredMembers) {
    const u32 slot = object + offset;
    const u32 type = g.CallAt<u32>(getter);
    u32 member = g.Read<u32>(slot);
    if (member == 0 || g.CallVirtual<u32>(member, kSlotGetType) != type) {
      if (member != 0) g.CallVirtual(member, kSlotDeletingDestructor, 1u);
      g.Write<u32>(slot, 0);
      const u32 creator = type != 0 ? g.At<core::TypeDescriptor>(type).creator.value() : 0u;
      member = creator != 0 ? g.CallAt<u32>(creator, owner, object) : 0u;
      g.Write<u32>(slot, member);
    }
    if (member != 0) g.CallVirtual(member, kSlotAfterLoad, owner, word);
  }
  if (const u32 fourth = g.Read<u32>(object + kFourthMember)) g.CallVirtual(fourth, kSlotAfterLoad, owner, word);
}
GUEST_FUNCTION(0x8216A000, EnsureMemberClasses);

// ---------------------------------------------------------------------------
// Casts, a destructor body and a copy

GUEST_CHECKED_CAST(0x8216FBB8, AddressOf(guest::script::routine::BaseClassAGetType));  // BaseClassA
GUEST_CHECKED_CAST(0x8216FC58, AddressOf(guest::render::routine::Class1363F5B0GetType));  // Class1363F5B0

// The creator points the slot at the object itself, not owned: the reset
// only clears it.
void Class649DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::script::title::kClass649Vtable);
  g.Call(guest::core::routine::OwnedPtrReset, object + 12);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x8216F7F8, Class649DestroyBody);

u32 OwnedArrayObjectCopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, destination, source);
  g.Call(guest::core::routine::CloneOwnedPtrArray, destination + 88, source + 88);
  g.Write<u8>(destination + 96, g.Read<u8>(source + 96));
  return destination;
}
GUEST_FUNCTION(0x821705F8, OwnedArrayObjectCopyFrom);

}  // namespace corvale::guest::script
