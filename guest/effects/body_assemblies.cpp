// Body assemblies: the stage selection that steps an assembly through its
// model's stages one at a time, the two setters of the tracked object that
// re-run the three entry selections, the assembly's versioned load, and its
// model (Class28): the model's load, its data with the stage table, and their
// release.
#include <algorithm>
#include <cstddef>

#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

constexpr s32 kMaxStages = 8;
constexpr u32 kOwner = 244, kDefinition = 240, kTrackables = 96;

void Requeue(Guest& g, u32 assembly) {
  if (const u32 owner = g.Read<u32>(assembly + kOwner)) {
    g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, assembly);
  }
}

s32 Stage(const Guest& g, u32 assembly) { return g.Read<s32>(assembly + offsetof(BodyAssembly, stage)); }

void SelectTracked(Guest& g, u32 assembly, s32 a, s32 b, s32 c) {
  g.Call(guest::render::routine::SelectEntryA, assembly, a);
  g.Call(guest::effects::routine::SelectEntryAndRefreshRecords, assembly, b);
  g.Call(guest::effects::routine::SlottedNodeSelectVariant, assembly, c);
}

}  // namespace

// SlottedNode::SetStage (assembly, wanted stage): the node requeued, then the
// stages entered one at a time up to the wanted one (from stage 0 when going
// back); a wanted stage outside the model's stages (and the limit of 8)
// changes nothing.
void SlottedNodeSetStage(Guest& g, u32 assembly, s32 wanted) {
  if (wanted == Stage(g, assembly)) return;
  Requeue(g, assembly);
  if (g.Read<u32>(assembly + kDefinition) == 0) {
    if (wanted == 0) g.Write<s32>(assembly + offsetof(BodyAssembly, stage), 0);
    return;
  }
  if (wanted < 0 || wanted >= g.Call(guest::platform::routine::VariantCount, assembly) || wanted >= kMaxStages) return;
  // Entering a stage stores it; a stage entry that leaves the stage where it
  // was cannot make the walk run on: at most one entry per stage.
  s32 entries = 0;
  auto enter = [&](s32 stage) {
    if (entries == kMaxStages) return false;
    ++entries;
    g.Call(guest::effects::routine::BodyAssemblyEnterStage, assembly, static_cast<u32>(stage));
    return true;
  };
  if (Stage(g, assembly) > wanted && !enter(0)) return;
  while (Stage(g, assembly) < wanted) {
    if (!enter(Stage(g, assembly) + 1)) {
      GUEST_LOG_ONCE(kWarning, "corvale: a body assembly's stage did not advance; stage walk stopped at {}", Stage(g, assembly));
      return;
    }
  }
}
GUEST_FUNCTION(0x82166B50, SlottedNodeSetStage);

// UpdateIndexedHandleObject (assembly, index, entry a, b, c): the tracked
// object from entry [index] of the definition's trackable handles (0 when it
// does not resolve), then the three selections; an index outside the list
// clears the tracked object and the selections without selecting.
void UpdateIndexedHandleObject(Guest& g, u32 assembly, s32 index, s32 a, s32 b, s32 c) {
  const u32 definition = g.Read<u32>(assembly + kDefinition);
  const u32 list = definition == 0 ? 0 : g.Read<u32>(definition + kTrackables);
  if (definition == 0 || index < 0 || index >= static_cast<s32>(core::CountedArrayCount(g, list))) {
    for (const u32 field : {offsetof(BodyAssembly, tracked_object), offsetof(BodyAssembly, tracked_entry),
                            offsetof(BodyAssembly, tracked_list_c), offsetof(BodyAssembly, tracked_list_b)}) {
      g.Write<u32>(assembly + static_cast<u32>(field), 0);
    }
  } else {
    const u32 handle = g.Read<u32>(list + 4 * static_cast<u32>(index));
    g.Write<u32>(assembly + offsetof(BodyAssembly, tracked_object), core::ResolveHandle(g, handle) != 0 ? handle : 0);
    SelectTracked(g, assembly, a, b, c);
  }
  Requeue(g, assembly);
}
GUEST_FUNCTION(0x821640A0, UpdateIndexedHandleObject);

// SetValueAndUpdateTracked (assembly, handle, entry a, b, c): the handle
// stored as given, then the three selections.
void SetValueAndUpdateTracked(Guest& g, u32 assembly, u32 handle, s32 a, s32 b, s32 c) {
  g.Write<u32>(assembly + offsetof(BodyAssembly, tracked_object), handle);
  SelectTracked(g, assembly, a, b, c);
  Requeue(g, assembly);
}
GUEST_FUNCTION(0x821641A8, SetValueAndUpdateTracked);

// ---------------------------------------------------------------------------
// Loads

namespace {

using core::ChunkReader;
using core::StreamHandle;

constexpr u32 kAfterLoadSlot = 6;

u32 ReadWord(Guest& g, u32 reader) {
  GuestFrame frame(g, 8);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, frame.Locals());
  return g.Read<u32>(frame.Locals());
}

// Moves the stream to the end word of an open chunk.
void SkipChunk(Guest& g, u32 reader) {
  g.Call(guest::core::routine::StreamHandleSeek, Ptr<StreamHandle>(g.Read<u32>(reader)),
         g.Read<u32>(reader + offsetof(ChunkReader, end)));
}

// Moves the stream of a reader to the end of its file.
void SkipToFileEnd(Guest& g, u32 reader) {
  const u32 stream = g.Read<u32>(g.Read<u32>(reader));
  g.Call(guest::core::routine::Stream_Seek, Ptr<core::BlockStream>(stream), g.Read<u32>(stream + classes::kBlockStreamFileSizeOffset));
}

// The stage table of a model (104 bytes).
constexpr u32 kStageTableSize = 104;
constexpr u32 kStages = 0, kRecordLists = 4, kBytes = 8, kRawWords = 12, kEntries92 = 16, kRawBlock = 20, kCleared = 24;
constexpr u32 kRawWord = 60, kText = 64, kTextRoom = 36, kHalfA = 100, kHalfB = 102;
constexpr u32 kStageEntrySize = 8;

}  // namespace

namespace {

// A zeroed block of `bytes` in the heap that holds `near` (so that what is
// read into it lands in that heap, as the arrays it stands in for), or 0.
u32 SpareNear(Guest& g, u32 near, u32 bytes) {
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, near);
  if (heap == 0) return 0;
  const u32 spare = g.CallVirtual<u32>(g.Read<u32>(heap + classes::kHeapArenaOffset), classes::kArenaAllocSlot, bytes, 4u, 0u,
                                       0xFFFFFFFFu);
  for (u32 at = 0; spare != 0 && at < bytes; at += 4) g.Write<u32>(spare + at, 0);
  return spare;
}

}  // namespace

// LoadSlotList (slot list, reader): a count, then as many slots, each a
// counted array of 48-byte records. The list's old slots are released first.
// When no array can be had for the slots they are read into a spare slot and
// released, so the stream stays in step; a count that the rest of the file
// cannot hold, or no spare, moves the stream to the file's end.
void LoadSlotList(Guest& g, u32 list, u32 reader) {
  const u32 count = ReadWord(g, reader);
  g.Call(guest::effects::routine::ReleasePointerArray, list);
  if (count == 0) return;
  const u32 data = core::CountFitsInFile(g, reader, count, 4)
                       ? g.Call(guest::script::routine::NewPointerArray, list, static_cast<s32>(count))
                       : 0;
  const u32 spare = data == 0 && core::CountFitsInFile(g, reader, count, 4) ? SpareNear(g, list, 4) : 0;
  if (data == 0 && spare == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a stage slot list of {} slots cannot be read; the rest of the file is passed over", count);
    SkipToFileEnd(g, reader);
    return;
  }
  if (data == 0) GUEST_LOG_ONCE(kWarning, "corvale: no memory for a stage slot list of {} slots; they are passed over", count);
  for (u32 i = 0; i < count && data != 0; ++i) g.Write<u32>(data + 4 * i, 0);
  g.Write<u32>(list, data);
  for (u32 i = 0; i < count; ++i) {
    g.Call(guest::effects::routine::ReadRecordArray48B, data != 0 ? data + 4 * i : spare, reader);
    if (data == 0) g.Call(guest::core::routine::FreeCountedArray, spare);
  }
  g.Call(guest::core::routine::FreeToOwningHeap, spare);
}

// StageTable::LoadStages (stage list, reader): a count, the list resized to
// it (new entries empty), then each entry's two slot lists. When the resize
// fails the entries the list does not hold are read into a spare entry and
// released; a count that the rest of the file cannot hold (two count words
// an entry), or no spare, empties the list and moves the stream to the file's
// end.
void StageTableLoadStages(Guest& g, u32 list, u32 reader) {
  const u32 count = ReadWord(g, reader);
  bool fits = core::CountFitsInFile(g, reader, count, kStageEntrySize);
  GuestFrame frame(g, kStageEntrySize);
  const u32 scratch = frame.Locals();
  for (const u32 at : {0u, 4u}) g.Write<u32>(scratch + at, 0);
  g.Call(guest::effects::routine::ArrayPairArrayResize, list, fits ? static_cast<s32>(count) : 0, scratch);
  for (const u32 at : {0u, 4u}) g.Call(guest::effects::routine::ReleasePointerArray, scratch + at);
  const u32 data = g.Read<u32>(list);
  const u32 held = fits ? std::min(core::CountedArrayCount(g, data), count) : 0;
  const u32 spare = fits && held < count ? SpareNear(g, list, kStageEntrySize) : 0;
  if (fits && held < count && spare == 0) {
    fits = false;
    g.Call(guest::effects::routine::ArrayPairArrayResize, list, 0, scratch);
  }
  if (!fits) {
    GUEST_LOG_ONCE(kWarning, "corvale: a stage list of {} stages cannot be read; the rest of the file is passed over", count);
    SkipToFileEnd(g, reader);
    return;
  }
  if (held < count) GUEST_LOG_ONCE(kWarning, "corvale: no room for {} stages at {:08X}; {} are passed over", count, list, count - held);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = i < held ? data + kStageEntrySize * i : spare;
    LoadSlotList(g, entry, reader);
    LoadSlotList(g, entry + 4, reader);
    if (i >= held) {
      for (const u32 at : {0u, 4u}) g.Call(guest::effects::routine::ReleasePointerArray, spare + at);
    }
  }
  g.Call(guest::core::routine::FreeToOwningHeap, spare);
}
GUEST_FUNCTION(0x82164690, StageTableLoadStages);

// StageTable::Load (table, reader): the members in stream order.
void StageTableLoad(Guest& g, u32 table, u32 reader) {
  g.Call(guest::effects::routine::StageTableLoadStages, table + kStages, reader);
  g.Call(guest::effects::routine::LoadRecordListArray, table + kRecordLists, reader);
  g.Call(guest::render::routine::LoadByteArray, table + kBytes, reader);
  g.Call(guest::render::routine::LoadPointerArrayRawB, table + kRawWords, reader);
  g.Call(guest::render::routine::LoadArray92, table + kEntries92, reader);
  // The raw block's loader reads from the stream handle the reader holds.
  g.Call(guest::platform::routine::IndexBufferResourceLoad, table + kRawBlock, g.Read<u32>(reader));
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, table + kRawWord);
  core::ChunkReader::ReadString(g, table + kText, reader, kTextRoom);
}
GUEST_FUNCTION(0x82166C40, StageTableLoad);

// StageTable::Destroy (table): its six members, last first; the record stays.
void StageTableDestroy(Guest& g, u32 table) {
  g.Call(guest::platform::routine::IndexBufferResourceRelease, table + kRawBlock);
  g.Call(guest::world::routine::ReleaseListMember, table + kEntries92);
  g.Call(guest::core::routine::FreeCountedArray, table + kRawWords);
  g.Call(guest::core::routine::FreeCountedArray, table + kBytes);
  g.Call(guest::effects::routine::RecordListArrayRelease, table + kRecordLists);
  g.Call(guest::effects::routine::ArrayPairArrayRelease, table + kStages);
}
GUEST_FUNCTION(0x82165CE0, StageTableDestroy);

// Class28::FreeStageTable (model): the table destroyed and freed, +448 0.
void Class28FreeStageTable(Guest& g, u32 model) {
  const u32 table = g.Read<u32>(model + offsetof(Class28, stage_table));
  if (table == 0) return;
  g.Call(guest::effects::routine::StageTableDestroy, table);
  g.Call(guest::core::routine::FreeToOwningHeap, table);
  g.Write<u32>(model + offsetof(Class28, stage_table), 0);
}
GUEST_FUNCTION(0x82166CD8, Class28FreeStageTable);

namespace {

u32 ModelArray(u32 model, u32 i) { return model + offsetof(Class28, arrays) + 4 * i; }
Ptr<core::OwnedPtrArray> Holder(u32 model, u32 offset) { return Ptr<core::OwnedPtrArray>(model + offset); }

// The members other than the stage table, in the release's order.
void ReleaseArrays(Guest& g, u32 model) {
  g.Call(guest::core::routine::DeleteOwnedPtrArray, Holder(model, offsetof(Class28, holder_a)));
  g.Call(guest::core::routine::DeleteOwnedPtrArray, Holder(model, offsetof(Class28, holder_b)));
  g.Call(guest::world::routine::FreeAlignedCountedArray, ModelArray(model, 4));
  g.Call(guest::render::routine::Array128Release, ModelArray(model, 3));
  for (const u32 i : {2u, 0u, 1u}) g.Call(guest::world::routine::FreeAlignedCountedArray, ModelArray(model, i));
}

}  // namespace

// Class28::ReleaseMembers (model): every member freed, the stage table last.
void Class28ReleaseMembers(Guest& g, u32 model) {
  ReleaseArrays(g, model);
  g.Call(guest::effects::routine::Class28FreeStageTable, model);
}
GUEST_FUNCTION(0x82166FD8, Class28ReleaseMembers);

// Class28::LoadData (model, stream handle, heap): under the heap's arena
// with its scope suspended, a data chunk (any version from 1) whose leading
// flag says whether the five counts, the arrays, the vector and the stage
// table follow. When no stage table can be had the rest of the chunk is
// passed over and +448 stays 0.
void Class28LoadData(Guest& g, u32 model, u32 handle, u32 heap) {
  const u32 arena = heap == 0 ? 0 : g.Read<u32>(heap + classes::kHeapArenaOffset);
  if (arena != 0) g.CallVirtual(arena, core::kArenaSlotSuspendScope, u32{1});
  GuestFrame frame(g, sizeof(ChunkReader) + 8);
  const u32 reader = frame.Locals(), flag = reader + sizeof(ChunkReader);
  g.Call(guest::core::routine::ChunkReaderBegin, Ptr<ChunkReader>(reader), Ptr<StreamHandle>(handle), 1u, u8{1});
  if (g.Read<u32>(reader + offsetof(ChunkReader, version)) == 0) {
    SkipChunk(g, reader);
  } else {
    g.Call(guest::core::routine::ChunkReaderReadBool, reader, flag);
    if (g.Read<u8>(flag) != 0) {
      for (u32 i = 0; i < 5; ++i) g.Call(guest::core::routine::ChunkReaderReadU16, reader, model + offsetof(Class28, counts) + 2 * i);
      g.Call(guest::effects::routine::LoadRecordArray128, ModelArray(model, 0), reader);
      g.Call(guest::effects::routine::LoadPlacementArray64, ModelArray(model, 1), reader);
      g.Call(guest::effects::routine::LoadRecordArray160, ModelArray(model, 2), reader);
      g.Call(guest::render::routine::LoadCountedArrayB, ModelArray(model, 3), reader);
      g.Call(guest::effects::routine::LoadRecordArray240, ModelArray(model, 4), reader);
      g.Call(guest::core::routine::LoadOwnedPtrArray, Holder(model, offsetof(Class28, holder_b)), reader);
      g.Call(guest::core::routine::LoadOwnedPtrArray, Holder(model, offsetof(Class28, holder_a)), reader);
      g.Call(guest::render::routine::ReadVec3AndFloat, model + offsetof(AssemblyModel, member), reader);
      const u32 table = arena == 0 ? 0 : g.CallVirtual<u32>(arena, core::kArenaSlotAlloc, kStageTableSize, 0u, 0u, 0xFFFFFFFFu);
      if (table != 0) {
        for (const u32 at : {kStages, kRecordLists, kBytes, kRawWords, kEntries92, kRawBlock, kCleared, kRawWord}) g.Write<u32>(table + at, 0);
        g.Write<u16>(table + kHalfA, 0);
        g.Write<u16>(table + kHalfB, 0);
        g.Write<u8>(table + kText, 0);
      }
      g.Write<u32>(model + offsetof(Class28, stage_table), table);
      if (table != 0) {
        g.Call(guest::effects::routine::StageTableLoad, table, reader);
      } else {
        GUEST_LOG_ONCE(kWarning, "corvale: no memory for the stage table of model {:08X}; the rest of its data is passed over", model);
        SkipChunk(g, reader);
      }
    }
  }
  g.Call(guest::core::routine::ChunkReaderEnd, Ptr<ChunkReader>(reader));
  if (arena != 0) g.CallVirtual(arena, core::kArenaSlotSuspendScope, u32{0});
}
GUEST_FUNCTION(0x82166D30, Class28LoadData);

// Class28::Load (model, stream handle, heap) -> 1 loaded, 0 skipped: version
// 9 only, over the managed float level; a load replaces every member.
u32 Class28Load(Guest& g, u32 model, u32 handle, u32 heap) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, Ptr<ChunkReader>(reader), Ptr<StreamHandle>(handle), 9u, u8{1});
  if (g.Read<u32>(reader + offsetof(ChunkReader, version)) == 9 &&
      g.Call(guest::render::routine::ManagedFloatObjectLoad, model, handle, heap) != 0) {
    g.Call(guest::effects::routine::Class28ReleaseMembers, model);
    g.Call(guest::effects::routine::Class28LoadData, model, handle, heap);
    g.Call(guest::core::routine::ChunkReaderEnd, Ptr<ChunkReader>(reader));
    return 1;
  }
  SkipChunk(g, reader);
  g.Call(guest::core::routine::ChunkReaderEnd, Ptr<ChunkReader>(reader));
  return 0;
}
GUEST_FUNCTION(0x82167040, Class28Load);

// Class28::~Class28 (model): the members released (the member destructors
// then find them empty), down to the managed object.
void Class28Destroy(Guest& g, u32 model) {
  g.Write<u32>(model, guest::effects::title::kClass28Vtable);
  g.Call(guest::effects::routine::Class28ReleaseMembers, model);
  for (const u32 holder : {u32{offsetof(Class28, holder_b)}, u32{offsetof(Class28, holder_a)}}) {
    g.Call(guest::core::routine::DeleteOwnedPtrArray, Holder(model, holder));
  }
  g.Call(guest::world::routine::FreeAlignedCountedArray, ModelArray(model, 4));
  g.Call(guest::render::routine::Array128Release, ModelArray(model, 3));
  for (const u32 i : {2u, 1u, 0u}) g.Call(guest::world::routine::FreeAlignedCountedArray, ModelArray(model, i));
  g.Write<u32>(model, guest::render::title::kClass14EndVtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, Ptr<core::ManagedObject>(model));
}
GUEST_FUNCTION(0x821671D8, Class28Destroy);
GUEST_DELETING_DESTRUCTOR(0x82167260, {.destructor = AddressOf(guest::effects::routine::Class28Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// BodyAssembly::Load (assembly, stream handle, context) -> 1 loaded, 0
// skipped: versions 2 to 5 over the common loadable base; versions 2 and 3
// carry a legacy chunk that is passed over, version 5 the stage, entered
// through the stage walk.
u32 BodyAssemblyLoad(Guest& g, u32 assembly, u32 handle, u32 context) {
  GuestFrame frame(g, 2 * sizeof(ChunkReader));
  const u32 reader = frame.Locals(), legacy = reader + sizeof(ChunkReader);
  g.Call(guest::core::routine::ChunkReaderBegin, Ptr<ChunkReader>(reader), Ptr<StreamHandle>(handle), 5u, u8{1});
  const u32 version = g.Read<u32>(reader + offsetof(ChunkReader, version));
  if (version < 2 || version > 5 || g.Call(guest::render::routine::LoadVersion1Chunk, assembly, handle, context) == 0) {
    SkipChunk(g, reader);
    g.Call(guest::core::routine::ChunkReaderEnd, Ptr<ChunkReader>(reader));
    return 0;
  }
  if (version <= 3) {
    g.Call(guest::core::routine::ChunkReaderBegin, Ptr<ChunkReader>(legacy), Ptr<StreamHandle>(handle), 1u, u8{1});
    SkipChunk(g, legacy);
    g.Call(guest::core::routine::ChunkReaderEnd, Ptr<ChunkReader>(legacy));
  }
  if (version == 5) {
    g.Call(guest::effects::routine::SlottedNodeSetStage, assembly, static_cast<s32>(ReadWord(g, reader)));
  }
  g.CallVirtual(assembly, kAfterLoadSlot, context, 0u);
  g.Call(guest::core::routine::ChunkReaderEnd, Ptr<ChunkReader>(reader));
  return 1;
}
GUEST_FUNCTION(0x821670D8, BodyAssemblyLoad);

}  // namespace corvale::guest::effects
