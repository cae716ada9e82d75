// The composite record's copy-assignment and versioned load, and the loads of
// the float-pair records built on it.
#include "guest/script/model/composite_records.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "guest/core/archive.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script {

namespace {

namespace cr = ::corvale::guest::core::routine;
namespace er = ::corvale::guest::script::elements::routine;

constexpr u32 kSlotClone = 1;
constexpr u32 kCompositeVersion = 7, kFloatPairVersion = 10;
// Each child is an object record, at least its class id.
constexpr u32 kLeastChildBytes = 4;

u32 At(u32 record, size_t offset) { return record + static_cast<u32>(offset); }

void CopyBytes(Guest& g, u32 destination, u32 source, size_t offset, u32 size) {
  std::memmove(g.Host(At(destination, offset)), g.Host(At(source, offset)), size);
}

// The record's children are deleted through its own ring at +60 (the script
// core's child deletion works on the element ring at +28 of BaseClassA).
void DeleteChildren(Guest& g, u32 record) { DeleteUntilEmpty(g, At(record, offsetof(CompositeRecord, first_child))); }

// RegisterInOwnerTable; a record without an owner has no table to enter.
void RegisterWithOwner(Guest& g, u32 owner, u32 record) {
  if (owner != 0) elements::Class132RegisterInOwner(g, owner, record);
}

void CloneChildren(Guest& g, u32 destination, u32 source) {
  const u32 first = g.Read<u32>(At(source, offsetof(CompositeRecord, first_child)));
  if (first == 0) return;
  const u32 owner = g.Read<u32>(At(destination, offsetof(CompositeRecord, owner)));
  const bool whole = WalkRing(g, first, offsetof(CompositeRecord, next), [&](u32 child) {
    const u32 heap = g.Call(cr::FindHeapForPointer, destination);
    if (const u32 clone = g.CallVirtual<u32>(child, kSlotClone, heap, owner)) g.Call(er::AttachChild, destination, clone);
    return true;
  });
  if (!whole) {
    GUEST_LOG_ONCE(kWarning, "corvale: the child ring of record {:08X} does not close; only {} children were copied",
                   source, kMaxWalkSteps);
  }
}

// Each child attached to the destination leaves the source's ring; one that
// stays at its head ends the move (logged), which would otherwise not end.
void MoveChildren(Guest& g, u32 destination, u32 source) {
  const u32 head = At(source, offsetof(CompositeRecord, first_child));
  for (u32 steps = 0; steps < kMaxWalkSteps; ++steps) {
    const u32 child = g.Read<u32>(head);
    if (child == 0) return;
    g.Call(er::AttachChild, destination, child);
    if (g.Read<u32>(head) == child) break;
  }
  GUEST_LOG_ONCE(kWarning, "corvale: a child of record {:08X} stayed in its ring when it was moved; the rest stay", source);
}

}  // namespace

u32 CompositeRecordAssignWith(Guest& g, u32 destination, u32 source, CompositeCopyModes modes) {
  // Deleting the destination's children first would delete the source's.
  if (destination == source) return destination;
  using R = CompositeRecord;
  CopyBytes(g, destination, source, offsetof(R, name), sizeof(R::name));
  DeleteChildren(g, destination);
  CopyBytes(g, destination, source, offsetof(R, word52), 4);
  g.Call(cr::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(At(destination, offsetof(R, objects))),
         Ptr<core::OwnedPtrArray>(At(source, offsetof(R, objects))));
  CopyBytes(g, destination, source, offsetof(R, byte108), 1);
  CopyBytes(g, destination, source, offsetof(R, vectors), sizeof(R::vectors));
  CopyBytes(g, destination, source, offsetof(R, scale), 4);
  for (const u32 at : {96u, 104u, 106u, 100u, 105u, 107u}) CopyBytes(g, destination, source, at, at < 104 ? 4 : 1);
  CopyBytes(g, destination, source, offsetof(R, words80), sizeof(R::words80));

  const u32 owner = g.Read<u32>(At(destination, offsetof(R, owner)));
  const u32 source_id = g.Read<u32>(At(source, offsetof(R, id)));
  if (g.Read<u32>(At(source, offsetof(R, owner))) != owner && modes.no_id_transfer == 0 && source_id != 0) {
    g.Write<u32>(At(destination, offsetof(R, id)), source_id);
    RegisterWithOwner(g, owner, destination);
  }
  if (modes.moves_children == 0) {
    CloneChildren(g, destination, source);
  } else {
    g.Write<u32>(At(destination, offsetof(R, id)), source_id);
    MoveChildren(g, destination, source);
  }
  return destination;
}

u32 CompositeRecordAssign(Guest& g, u32 destination, u32 source) {
  return CompositeRecordAssignWith(g, destination, source, {});
}
GUEST_FUNCTION(0x82221230, CompositeRecordAssign);

// The vectors +112, +128 and +160 start at zero, the float +176 at the
// unit float and the vector +144 at the element scale vector. The record is
// an element's definition: an element takes +112/+128/+144/+160, the byte
// +108 and the float +176 of its definition into its position, angles,
// scale, pivot, pivot mode and opacity, and without a definition it resets
// them to zero, zero, the element scale, zero, 5 and the unit float; a
// record as constructed gives its element what no record gives.
void CompositeRecordVectorDefaults(Guest& g, u32 record) {
  const u32 vectors = At(record, offsetof(CompositeRecord, vectors));
  std::memset(g.Host(vectors), 0, sizeof(CompositeRecord::vectors));
  for (u32 at = 0; at < 16; at += 4) g.Write<u32>(vectors + 32 + at, g.Read<u32>(guest::core::title::kElementScale + at));
  g.Write<u32>(At(record, offsetof(CompositeRecord, scale)), g.Read<u32>(guest::core::title::kFloatOne));
}

u32 CompositeRecordConstruct(Guest& g, u32 record, u32 parent) {
  CompositeRecord& r = g.At(Ptr<CompositeRecord>(record));
  r.parent = parent;
  g.Write<u16>(At(record, offsetof(CompositeRecord, name)) + 36, 0);
  g.Write<u16>(At(record, offsetof(CompositeRecord, name)) + 38, 0);
  r.name[0] = 0;
  r.vtable = guest::script::title::kClass132Vtable;
  r.owner = g.Call(cr::FindFirstOfType, record, g.CallAt<u32>(AddressOf(guest::script::routine::ClassB48D79DFGetType)));
  r.word52 = 3;
  r.id = 0;
  r.first_child = 0;
  r.previous = 0;
  r.next = 0;
  r.objects = {0, record};
  for (u32 i = 0; i < 4; ++i) r.words80[i] = 0;
  r.word96 = 0;
  r.word100 = 0;
  r.half104 = 0;
  r.half106 = 0;
  r.byte108 = 5;
  CompositeRecordVectorDefaults(g, record);
  return record;
}
GUEST_FUNCTION(0x8223C150, CompositeRecordConstruct);

u32 CompositeRecordLoad(Guest& g, u32 record, u32 handle, u32 heap) {
  using R = CompositeRecord;
  Chunk chunk(g, handle, kCompositeVersion);
  if (chunk.version() != kCompositeVersion || !Ok(g.Call(cr::LoadNameChunk, record, handle))) return chunk.Refuse();
  DeleteChildren(g, record);
  chunk.Raw(At(record, offsetof(R, word52)));
  chunk.Raw(At(record, offsetof(R, id)));
  g.Call(cr::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(At(record, offsetof(R, objects))), chunk.reader());
  for (u32 at = 80; at <= 100; at += 4) chunk.Raw(record + at);
  chunk.Raw(At(record, offsetof(R, half104)), 2);
  chunk.Raw(At(record, offsetof(R, half106)), 2);
  chunk.Raw(At(record, offsetof(R, byte108)), 1);
  for (u32 v = 0; v < 4; ++v) chunk.Raw(At(record, offsetof(R, vectors)) + 16 * v, 12);
  chunk.Raw(At(record, offsetof(R, scale)));

  GuestFrame frame(g, 8);
  const u32 word = frame.Locals();
  g.Write<u32>(word, 0);
  chunk.Raw(word);
  const s32 count = g.Read<s32>(word);
  if (count > 0) {
    // A count the rest of the chunk (or of the file, when the end word lies
    // past it) cannot hold is damage: no child is made and the chunk is
    // refused, as one of another version would be.
    const u32 stream = chunk.stream();
    const u32 here = g.Call(cr::Stream_Tell, stream);
    const u32 end = std::min<u32>(g.At<core::ChunkReader>(chunk.reader()).end, g.At<core::BlockStream>(stream).file_size);
    const u64 room = end > here ? end - here : 0;
    if (u64{static_cast<u32>(count)} * kLeastChildBytes > room) {
      GUEST_LOG_ONCE(kWarning, "corvale: a record holds a child count of {} that its chunk cannot hold; the record "
                     "is not loaded", count);
      return chunk.Refuse();
    }
  }
  const u32 owner = g.Read<u32>(At(record, offsetof(R, owner)));
  for (s32 i = 0; i < count; ++i) {
    g.Write<u32>(word, 0);
    g.Call(cr::CreateAndLoadObject, chunk.reader(), heap, owner, word);
    const u32 child = g.Read<u32>(word);
    if (child == 0) continue;
    // A child's class is the file's: one that is no record has no ring
    // links to attach it by, and is refused.
    if (g.Call(guest::script::routine::Class132DynamicCast, child) != child) {
      GUEST_LOG_ONCE(kWarning, "corvale: a record's child of another class than a record's is stepped over");
      core::ReleaseRefusedObject(g, child);
      continue;
    }
    g.Call(er::AttachChild, record, child);
  }
  RegisterWithOwner(g, owner, record);
  return chunk.Accept();
}

u32 FloatPairRecordLoad(Guest& g, u32 record, u32 handle, u32 heap) {
  Chunk chunk(g, handle, kFloatPairVersion);
  if (!chunk.Takes(kFloatPairVersion, kFloatPairVersion, [&] { return CompositeRecordLoad(g, record, handle, heap); })) {
    return chunk.Refuse();
  }
  chunk.Raw(record + 192, 8);
  return chunk.Accept();
}
GUEST_FUNCTION(0x822299F0, FloatPairRecordLoad);

namespace {

namespace cls = ::corvale::guest::classes;
using cls::FieldKind;

constexpr cls::LoadTableRow kFloatPairRecordBLoad{.base_load = AddressOf(er::FloatPairRecordLoad)};

constexpr cls::LoadField kFloatPairRecordCFields[] = {
    {.offset = 208, .kind = FieldKind::kRaw4}, {.offset = 212, .kind = FieldKind::kRaw8},
    {.offset = 220, .kind = FieldKind::kRaw8}, {.offset = 228, .kind = FieldKind::kRaw8},
    {.offset = 236, .kind = FieldKind::kObjectRef},
};
constexpr cls::LoadTableRow kFloatPairRecordCLoad{.base_load = AddressOf(er::FloatPairRecordLoad),
                                                  .fields = kFloatPairRecordCFields};

}  // namespace

u32 FloatPairRecordBLoad(Guest& g, u32 record, u32 handle, u32 heap) {
  return cls::VersionedLoad<kFloatPairRecordBLoad>(g, record, handle, heap);
}

u32 FloatPairRecordCLoad(Guest& g, u32 record, u32 handle, u32 heap) {
  return cls::VersionedLoad<kFloatPairRecordCLoad>(g, record, handle, heap);
}

void LinkedPairLevel3BUpdate(Guest& g, u32 node, u32 argument, u8 with_base) {
  if (with_base != 0) g.Call(ui::routine::ApplyDefinitionAndFloats, node, argument, u32{with_base});
  const u32 link = g.Read<u32>(node + 12);
  if (link == 0) return;
  for (const auto& [to, from] : {std::pair{320u, 212u}, {324u, 216u}, {328u, 236u}}) {
    g.Write<u32>(node + to, g.Read<u32>(link + from));
  }
}

}  // namespace corvale::guest::script
