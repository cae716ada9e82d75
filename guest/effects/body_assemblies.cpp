// Body assemblies: the stage selection that steps an assembly through its
// model's stages one at a time, the two setters of the tracked object that
// re-run the three entry selections, the assembly's versioned load, and its
// model (Class28): the model's load, its data with the stage table, and their
// release; the rebuild of an assembly's live state from its model and the
// switch of its live bodies and joints from one stage to another.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "guest/effects/body_assemblies.h"

#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/input/routines.h"
#include "guest/math/routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/world/animation.h"
#include "guest/world/counted_arrays.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"
#include "guest/world/world_records.h"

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

// ---------------------------------------------------------------------------
// Rebuild from the model and stage switch

namespace {

// Assembly fields beyond the slotted node's named ones.
constexpr u32 kNodeMatrix = 128, kNodeFlags = 200, kWord202 = 202, kFloatCopy = 248, kFlags370 = 370;
constexpr u32 kArray400 = 400, kArray420 = 420, kMatrices = 424, kJoints = 476, kJointCount = 484;
constexpr u32 kGroup = 488, kParts = 492, kSelectedPart = 500, kSlots504 = 504, kArray508 = 508, kArray512 = 512;
constexpr u32 kArray516 = 516;
constexpr u16 kNodeInWorld = 0x0200, kRebuilt = 0x0010;
// AssemblyDef.
constexpr u32 kDefModel = 92, kDefSlotCount = 112, kDefRest = 124, kDefParts = 144, kDefGroup = 152, kDefArray160 = 160;
// AssemblyModel.
constexpr u32 kModelFlags = 56, kModelFloat = 92, kModelArrayA = 412, kModelArrayB = 416, kModelArrayC = 420;
constexpr u32 kModelArrayD = 424, kModelJoints = 432, kModelBodies = 440;
constexpr u32 kModelUnusable = 0x8;
// ModelBody, ModelJoint and JointInstance.
constexpr u32 kBodyStage = 200, kBodySource = 204;
constexpr u32 kJointFirst = 48, kJointSecond = 52, kJointLocalFrame = 64;
constexpr u32 kInstanceFrame = 80, kInstanceTemplate = 144, kInstanceFirst = 160, kInstanceSecond = 164;
// BodyRecord.
constexpr u32 kRecordAssembly = 240, kRecordFlags = 248, kRecordByte252 = 252;
constexpr u32 kRecordVelocity = 128, kRecordSpin = 144, kRecordFatMin = 208, kRecordFatMax = 224, kRecordSize = 288;
constexpr u32 kCreationClears = 0x0006, kFlagLive = 0x0040, kFlagNew = 0x0020, kFlagHull = 0x0400, kFlag727 = 0x2000;
constexpr u32 kFlagNoRest = 0x20000;
// Part and instance virtual slots.
// Slots 15 and 16 of a part are reached through GetSlotObjectOrSelf (flag 1 and 0).
constexpr u32 kSlotDeselect = 14, kSlotPartNotify = 42;
constexpr u32 kSlotCreate = 13, kSlotAttach = 4, kSlotAfterAttach = 6, kSlotBodyPose = 23;
constexpr u32 kPartSticky = 19;

constexpr u32 kMaxSavedPoses = 64, kSavedPoseSize = 112, kPoseRecordSize = 128;
constexpr s32 kNoStage = -1;

u32 Field(const Guest& g, u32 object, u32 at) { return g.Read<u32>(object + at); }
s32 RawCount(const Guest& g, u32 data) { return data == 0 ? 0 : g.Read<s32>(data - 4); }
s32 Count(const Guest& g, u32 data) { return static_cast<s32>(core::CountedArrayCount(g, data)); }
u32 Element(const Guest& g, u32 data, s32 i) { return g.Read<u32>(data + 4 * static_cast<u32>(i)); }
u32 Record(const Guest& g, u32 assembly, s32 i) {
  return Field(g, assembly, offsetof(BodyAssembly, records)) + kRecordSize * static_cast<u32>(i);
}
s32 LiveBodies(const Guest& g, u32 assembly) { return g.Read<s32>(assembly + offsetof(BodyAssembly, record_count)); }

// The model of an assembly's definition, 0 when there is none.
u32 ResolveModel(const Guest& g, u32 assembly) {
  const u32 definition = Field(g, assembly, kDefinition);
  return definition == 0 ? 0 : core::ResolveHandle(g, Field(g, definition, kDefModel));
}

// The stage of a joint end: -1 for a negative index (and for one past the
// model's bodies: a damaged model names no body there).
s32 EndStage(const Guest& g, u32 model, s32 index) {
  const u32 bodies = Field(g, model, kModelBodies);
  if (index < 0 || index >= RawCount(g, bodies)) return kNoStage;
  return g.Read<s32>(Element(g, bodies, index) + kBodyStage);
}
s32 BodyStage(const Guest& g, u32 model_body) { return g.Read<s32>(model_body + kBodyStage); }
std::pair<s32, s32> JointStages(const Guest& g, u32 model, u32 joint) {
  return {EndStage(g, model, g.Read<s32>(joint + kJointFirst)), EndStage(g, model, g.Read<s32>(joint + kJointSecond))};
}
// Whether a joint with these end stages is created on entering `stage`.
bool JointInStage(std::pair<s32, s32> ends, s32 stage) {
  const auto [a, b] = ends;
  return (a == kNoStage && b == stage) || (a == stage && (b == kNoStage || b == stage));
}

void CopyVector(Guest& g, u32 to, u32 from) { std::memmove(g.Host(to), g.Host(from), 16); }
void WriteWords(Guest& g, u32 at, std::initializer_list<u32> words) {
  for (const u32 w : words) {
    g.Write<u32>(at, w);
    at += 4;
  }
}


// A vector permuted by a 16-byte control: byte i of the result is byte
// control[i] of the vector, in guest byte order.
std::array<float, 4> Permute(const Guest& g, u32 vector, u32 control) {
  std::array<u8, 16> bytes{};
  for (u32 i = 0; i < 16; ++i) bytes[i] = g.Read<u8>(vector + (g.Read<u8>(control + i) & 15u));
  std::array<float, 4> lanes{};
  for (u32 i = 0; i < 4; ++i) {
    const u32 word = (u32{bytes[4 * i]} << 24) | (u32{bytes[4 * i + 1]} << 16) | (u32{bytes[4 * i + 2]} << 8) | bytes[4 * i + 3];
    lanes[i] = std::bit_cast<float>(word);
  }
  return lanes;
}

// A new body takes its source's saved motion: spin w unchanged, velocity
// v + (w x d) for the offset d between the two bodies' positions (row 3),
// each product and difference rounded on its own.
void CarryMotion(Guest& g, u32 record, u32 saved_pose) {
  GuestFrame frame(g, 32);
  const u32 offset = frame.Locals(), spin = saved_pose + 96, velocity = saved_pose + 80;
  for (u32 lane = 0; lane < 4; ++lane) {
    const float now = g.Read<float>(record + 48 + 4 * lane), then = g.Read<float>(saved_pose + 16 + 48 + 4 * lane);
    g.Write<float>(offset + 4 * lane, now - then);
  }
  const auto w2 = Permute(g, spin, core::title::kRotateZxy), w1 = Permute(g, spin, core::title::kRotateYzx);
  const auto d1 = Permute(g, offset, core::title::kRotateYzx), d2 = Permute(g, offset, core::title::kRotateZxy);
  for (u32 lane = 0; lane < 4; ++lane) {
    const float a = w2[lane] * d1[lane];
    const float b = w1[lane] * d2[lane];
    const float cross = a - b;
    g.Write<float>(record + kRecordVelocity + 4 * lane, g.Read<float>(velocity + 4 * lane) + cross);
  }
  CopyVector(g, record + kRecordSpin, spin);
}

bool IsClass(Guest& g, u32 object, u32 type) { return g.CallVirtual<u32>(object, 0) == type; }

// Body record i created from a model body: grouped, flagged live and new,
// its pair links dropped, bound to the model body. A record past the body
// array's count (a model whose stages hold more bodies than its maxima) is
// not created.
bool CreateBody(Guest& g, u32 assembly, u32 model_body, s32 i) {
  if (i >= Count(g, Field(g, assembly, offsetof(BodyAssembly, records)))) {
    GUEST_LOG_ONCE(kWarning, "corvale: a body assembly's model has more bodies in a stage than its body array holds ({})", i);
    return false;
  }
  const u32 record = Record(g, assembly, i);
  const u32 definition = Field(g, assembly, kDefinition);
  g.Write<u32>(record + offsetof(BodyRecord, slot_object), Field(g, assembly, kGroup));
  u32 flags = (g.Read<u32>(record + kRecordFlags) & ~kCreationClears) | kFlagLive;
  g.Write<u32>(record + kRecordFlags, flags);
  g.Write<u8>(record + kRecordByte252, 0);
  g.Call(guest::world::routine::SyncPairLinkLists, record);
  BodyRecordBindModelBody(g, record, model_body);
  flags = g.Read<u32>(record + kRecordFlags);
  if (IsClass(g, model_body, g.Call(guest::effects::routine::Class727GetType))) flags |= kFlag727;
  EnterScalarFloatMode(g.ctx);
  if (!(g.Read<float>(definition + kDefRest) > g.Read<float>(core::title::kFloatZero))) flags |= kFlagNoRest;
  g.Write<u32>(record + kRecordFlags, flags | kFlagNew);
  g.Write<u32>(record + kRecordAssembly, assembly);
  g.Write<u8>(record + offsetof(BodyRecord, index), static_cast<u8>(i));
  return true;
}

// Joint slot j created from a joint template; false past the joint array's count.
bool CreateJoint(Guest& g, u32 assembly, u32 joint, s32 j) {
  const u32 joints = Field(g, assembly, kJoints);
  if (j >= Count(g, joints)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a body assembly's model has more joints in a stage than its joint array holds ({})", j);
    return false;
  }
  EnsureSlotInstance(g, core::title::kTreeNodeHeap, assembly, joint, joints + 4 * static_cast<u32>(j));
  return true;
}

// World frames of the joints fixed to the world: the template's local frame
// carried by its first body's matrix. A joint without a first body keeps its frame.
void PlaceWorldJoints(Guest& g, u32 assembly) {
  const u32 joints = Field(g, assembly, kJoints);
  for (s32 k = 0; k < g.Read<s32>(assembly + kJointCount); ++k) {
    const u32 instance = Element(g, joints, k);
    if (instance == 0) continue;
    const u32 joint = Field(g, instance, kInstanceTemplate);
    if (g.Read<s32>(joint + kJointSecond) != -1) continue;
    const s32 first = g.Read<s32>(instance + kInstanceFirst);
    if (first < 0 || first >= LiveBodies(g, assembly)) continue;
    g.Call(guest::math::routine::Mat44MultiplyAffine, instance + kInstanceFrame, joint + kJointLocalFrame, Record(g, assembly, first));
  }
}

void LinkJointEnds(Guest& g, u32 assembly, u32 instance) {
  const u32 joint = Field(g, instance, kInstanceTemplate);
  g.Write<s32>(instance + kInstanceFirst, BodyAssemblyFindBodyForModelBody(g, assembly, g.Read<s32>(joint + kJointFirst)));
  g.Write<s32>(instance + kInstanceSecond, BodyAssemblyFindBodyForModelBody(g, assembly, g.Read<s32>(joint + kJointSecond)));
}

void EmptyAssembly(Guest& g, u32 assembly) {
  const u32 constant = g.Read<u32>(core::title::kFloatMinusOne);
  g.Call(guest::render::routine::SetFloatProperty, assembly, std::bit_cast<float>(constant));
  g.Write<u32>(assembly + kFloatCopy, constant);
  g.Write<u16>(assembly + kWord202, 0);
  GuestFrame frame(g, 128);
  const u32 scratch = frame.Locals();
  std::memset(g.Host(scratch), 0, 128);
  g.Call(guest::world::routine::ResizeArray64, assembly + kMatrices, 0, scratch);
  g.Call(guest::world::routine::ResizeArray64, assembly + kArray400, 0, scratch);
  g.Call(guest::world::routine::ResizeArray64, assembly + kArray420, 0, scratch);
  g.Call(guest::world::routine::ResizeArray16, assembly + kSlots504, 0, scratch);
  g.Call(guest::render::routine::Array32ResizeB, assembly + kArray508, 0, scratch);
  world::TransformRecordConstruct(g, scratch);
  world::ResizeArray112(g, assembly + kArray512, 0, scratch);
  g.Call(guest::render::routine::MatrixBlendStackReleaseAll, scratch);
  g.Call(guest::world::routine::ResizeArray64, assembly + kArray516, 0, scratch);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, Ptr<core::OwnedPtrArray>(assembly + kParts), 0u);
  g.Write<s32>(assembly + offsetof(BodyAssembly, record_count), 0);
  g.Write<s32>(assembly + kJointCount, 0);
  world::ResizeBodyArray(g, assembly + offsetof(BodyAssembly, records), 0, scratch);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, Ptr<core::OwnedPtrArray>(assembly + kJoints), 0u);
  if (const u32 group = Field(g, assembly, kGroup)) {
    g.CallVirtual(group, core::kSlotDeletingDestructor, 1u);
    g.Write<u32>(assembly + kGroup, 0);
  }
}

}  // namespace

void BodyRecordConstruct(Guest& g, u32 record) {
  std::memset(g.Host(record), 0, kRecordSize);
  const u32 one = g.Read<u32>(core::title::kFloatOne), zero = g.Read<u32>(core::title::kFloatZero);
  for (const u32 matrix : {0u, 64u}) {
    for (u32 row = 0; row < 4; ++row) {
      for (u32 column = 0; column < 4; ++column) g.Write<u32>(record + matrix + 16 * row + 4 * column, row == column ? one : zero);
    }
  }
  CopyVector(g, record + kRecordFatMin, core::title::kBoxEmptyMin);
  CopyVector(g, record + kRecordFatMax, core::title::kBoxHigh);
}

void BodyRecordCopyState(Guest& g, u32 destination, u32 source) {
  // Rows, vectors +64..+239, the words +240..+251 and the bytes +252..+254.
  std::memmove(g.Host(destination), g.Host(source), kRecordByte252 + 3);
}

void BodyRecordBindModelBody(Guest& g, u32 record, u32 model_body) {
  g.Write<u32>(record + offsetof(BodyRecord, definition), model_body);
  if (IsClass(g, model_body, g.Call(guest::input::routine::Class556GetType))) {
    g.Write<u32>(record + kRecordFlags, g.Read<u32>(record + kRecordFlags) | kFlagHull);
  }
}

void EnsureSlotInstance(Guest& g, u32 heap, u32 owner, u32 pattern, u32 slot) {
  u32 instance = g.Read<u32>(slot);
  if (instance != 0 && Field(g, instance, kInstanceTemplate) != pattern) {
    g.CallVirtual(instance, core::kSlotDeletingDestructor, 1u);
    g.Write<u32>(slot, 0);
    instance = 0;
  }
  if (instance != 0 || pattern == 0) return;
  instance = g.CallVirtual<u32>(pattern, kSlotCreate, heap);
  if (instance == 0) return;
  g.CallVirtual(instance, kSlotAttach, owner);
  g.Write<u32>(slot, instance);
  g.Write<u32>(instance + kInstanceTemplate, pattern);
}

void EnsureOwnedInstance(Guest& g, u32 heap, u32 owner, u32 pattern, u32 slot) {
  constexpr u32 kTemplate = 8, kOwnerWord = 12;
  u32 instance = g.Read<u32>(slot);
  if (instance != 0 && (pattern == 0 || Field(g, instance, kTemplate) != pattern)) {
    g.CallVirtual(instance, core::kSlotDeletingDestructor, 1u);
    g.Write<u32>(slot, 0);
    instance = 0;
  }
  if (pattern == 0) return;
  if (instance == 0) {
    instance = g.CallVirtual<u32>(pattern, kSlotCreate, heap);
    if (instance == 0) return;
    g.CallVirtual(instance, kSlotAttach, owner);
    g.Write<u32>(slot, instance);
    g.Write<u32>(instance + kTemplate, pattern);
    g.Write<u32>(instance + kOwnerWord, owner);
  }
  g.CallVirtual(instance, kSlotAfterAttach, heap, 1u);
}

std::pair<s32, s32> BodyAssemblyCountStageMaxima(Guest& g, u32 assembly) {
  const u32 model = ResolveModel(g, assembly);
  if (model == 0) return {0, 0};
  const u32 bodies = Field(g, model, kModelBodies), joints = Field(g, model, kModelJoints);
  // Stage 0 is counted even for a model without stages: the rebuild holds it.
  const s32 stages = std::max(1, static_cast<s32>(g.Call(guest::platform::routine::VariantCount, assembly)));
  s32 most_bodies = 0, most_joints = 0;
  for (s32 stage = 0; stage < stages; ++stage) {
    s32 b = 0, j = 0;
    for (s32 i = 0; i < RawCount(g, bodies); ++i) {
      const s32 s = BodyStage(g, Element(g, bodies, i));
      b += (s == kNoStage || s == stage) ? 1 : 0;
    }
    for (s32 i = 0; i < RawCount(g, joints); ++i) {
      const auto ends = JointStages(g, model, Element(g, joints, i));
      j += (ends == std::pair{kNoStage, kNoStage} || JointInStage(ends, stage)) ? 1 : 0;
    }
    most_bodies = std::max(most_bodies, b);
    most_joints = std::max(most_joints, j);
  }
  return {most_bodies, most_joints};
}

s32 BodyAssemblyFindBodyForModelBody(Guest& g, u32 assembly, s32 index) {
  const u32 model = ResolveModel(g, assembly);
  if (index < 0 || model == 0) return -1;
  const u32 bodies = Field(g, model, kModelBodies);
  if (index >= RawCount(g, bodies)) return -1;
  const u32 wanted = Element(g, bodies, index);
  for (s32 i = 0; i < LiveBodies(g, assembly); ++i) {
    if (Field(g, Record(g, assembly, i), offsetof(BodyRecord, definition)) == wanted) return i;
  }
  return -1;
}

bool BodyAssemblySelectPartByClass(Guest& g, u32 assembly, u32 type) {
  const u32 parts = Field(g, assembly, kParts);
  const s8 selected = g.Read<s8>(assembly + kSelectedPart);
  if (selected != -1) {
    const u32 part = selected < Count(g, parts) ? Element(g, parts, selected) : 0;
    if (part != 0 && type != 0 && IsClass(g, part, type)) return true;
    if (part != 0) g.CallVirtual(part, kSlotDeselect, assembly);
    g.Write<s8>(assembly + kSelectedPart, -1);
  }
  if (type == 0) return false;
  const s32 count = std::min(Count(g, parts), static_cast<s32>(render::kSelectableSlots));
  for (s32 i = 0; i < count; ++i) {
    const u32 part = Element(g, parts, i);
    if (part != 0 && IsClass(g, part, type)) {
      g.Write<s8>(assembly + kSelectedPart, static_cast<s8>(i));
      return true;
    }
  }
  return false;
}

// BodyAssembly::RebuildFromModel (assembly, heap): every array sized from the
// model, the every-stage and stage-0 bodies and joints created, the group and
// parts kept in step with their templates, the bodies placed and the joints
// fixed to the world framed; without a usable model everything is emptied.
void BodyAssemblyRebuildFromModel(Guest& g, u32 assembly, u32 heap) {
  const u32 definition = Field(g, assembly, kDefinition);
  const u32 model = ResolveModel(g, assembly);
  if (model == 0 || (Field(g, model, kModelFlags) & kModelUnusable) != 0) {
    EmptyAssembly(g, assembly);
    g.Write<u16>(assembly + kFlags370, static_cast<u16>(g.Read<u16>(assembly + kFlags370) | kRebuilt));
    return;
  }
  const u32 zero = g.Read<u32>(core::title::kFloatZero), one = g.Read<u32>(core::title::kFloatOne);
  GuestFrame frame(g, kRecordSize + 16);
  const u32 scratch = frame.Locals();
  std::memset(g.Host(scratch), 0, kRecordSize);
  // 1-3. The model's element arrays and the identity-like matrices.
  const s32 count_a = Count(g, Field(g, model, kModelArrayA));
  g.Call(guest::world::routine::ResizeArray64, assembly + kMatrices, count_a, scratch);
  g.Call(guest::world::routine::ResizeArray64, assembly + kArray400, count_a, scratch);
  g.Call(guest::world::routine::ResizeArray64, assembly + kArray420, Count(g, Field(g, model, kModelArrayB)), scratch);
  const u32 matrices = Field(g, assembly, kMatrices);
  for (s32 i = 0; i < Count(g, matrices); ++i) {
    const u32 m = matrices + 64 * static_cast<u32>(i);
    WriteWords(g, m, {one, zero, zero});
    WriteWords(g, m + 16, {zero, one, zero});
    WriteWords(g, m + 32, {zero, zero, one});
    WriteWords(g, m + 48, {0, 0, 0, 0});
  }
  // 4. The node's float property from the model.
  const u32 value = Field(g, model, kModelFloat);
  g.Call(guest::render::routine::SetFloatProperty, assembly, std::bit_cast<float>(value));
  g.Write<u32>(assembly + kFloatCopy, value);
  // 5-8. Slots, the 32-byte and transform records, the 64-byte elements.
  WriteWords(g, scratch, {0, zero, zero, 0});
  g.Call(guest::world::routine::ResizeArray16, assembly + kSlots504, g.Read<s32>(definition + kDefSlotCount) + 1, scratch);
  WriteWords(g, scratch, {zero, zero, zero, 0, zero, zero, 0, 0});
  g.Call(guest::render::routine::Array32ResizeB, assembly + kArray508, Count(g, Field(g, model, kModelArrayC)), scratch);
  world::TransformRecordConstruct(g, scratch);
  world::ResizeArray112(g, assembly + kArray512, Count(g, Field(g, model, kModelArrayD)), scratch);
  g.Call(guest::render::routine::MatrixBlendStackReleaseAll, scratch);
  WriteWords(g, scratch, {zero, zero, zero, one, zero, zero, zero, 0, one, one, one, 0, zero, 0, 0, 0});
  g.Call(guest::world::routine::ResizeArray64, assembly + kArray516, Count(g, Field(g, definition, kDefArray160)), scratch);
  // 9-10. Parts, bodies and joints sized by the largest stage.
  g.Call(guest::core::routine::ResizeOwnedPtrArray, Ptr<core::OwnedPtrArray>(assembly + kParts),
         static_cast<u32>(Count(g, Field(g, definition, kDefParts))));
  const auto [most_bodies, most_joints] = BodyAssemblyCountStageMaxima(g, assembly);
  BodyRecordConstruct(g, scratch);
  world::ResizeBodyArray(g, assembly + offsetof(BodyAssembly, records), most_bodies, scratch);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, Ptr<core::OwnedPtrArray>(assembly + kJoints), static_cast<u32>(most_joints));
  g.Write<s32>(assembly + offsetof(BodyAssembly, record_count), 0);
  g.Write<s32>(assembly + kJointCount, 0);
  // 11-12. Matrices and slots refreshed; the element arrays reset.
  // The matrix array is the assembly's bone matrices as a posed node keeps
  // them (+424 from the node matrix +128 and the model's skeleton +412).
  g.Call(world::routine::SpatialNodeUpdatePoseMatrices, assembly, model);
  g.Call(guest::render::routine::ClearAllAnimationLayers, assembly);
  for (s32 i = 0, n = Count(g, Field(g, assembly, kArray508)); i < n; ++i) {
    const u32 e = Field(g, assembly, kArray508) + 32 * static_cast<u32>(i);
    WriteWords(g, e, {zero, zero, zero});
    g.Write<u32>(e + 16, zero);
    g.Write<u32>(e + 20, zero);
    g.Write<u16>(e + 24, 0);
  }
  for (s32 i = 0, n = Count(g, Field(g, assembly, kArray512)); i < n; ++i) {
    g.Call(guest::world::routine::TransformRecordReset, Field(g, assembly, kArray512) + 112 * static_cast<u32>(i));
  }
  for (s32 i = 0, n = Count(g, Field(g, assembly, kArray516)); i < n; ++i) {
    const u32 e = Field(g, assembly, kArray516) + 64 * static_cast<u32>(i);
    CopyVector(g, e, world::title::kBlendDefault);
    WriteWords(g, e + 16, {zero, zero, zero});
    WriteWords(g, e + 32, {one, one, one});
    g.Write<u32>(e + 48, zero);
    g.Write<u32>(e + 52, 0);
  }
  // 13-16. Every-stage joints, stage-0 joints, every-stage bodies, stage-0 bodies.
  const u32 joints = Field(g, model, kModelJoints), bodies = Field(g, model, kModelBodies);
  for (const bool every_stage : {true, false}) {
    for (s32 i = 0; i < RawCount(g, joints); ++i) {
      const u32 joint = Element(g, joints, i);
      const auto ends = JointStages(g, model, joint);
      const bool both_every = ends == std::pair{kNoStage, kNoStage};
      if (every_stage ? !both_every : (both_every || !JointInStage(ends, 0))) continue;
      const s32 j = g.Read<s32>(assembly + kJointCount);
      if (CreateJoint(g, assembly, joint, j)) g.Write<s32>(assembly + kJointCount, j + 1);
    }
  }
  for (const s32 stage : {kNoStage, 0}) {
    for (s32 i = 0; i < RawCount(g, bodies); ++i) {
      const u32 model_body = Element(g, bodies, i);
      if (BodyStage(g, model_body) != stage) continue;
      const s32 k = LiveBodies(g, assembly);
      if (CreateBody(g, assembly, model_body, k)) g.Write<s32>(assembly + offsetof(BodyAssembly, record_count), k + 1);
    }
  }
  // 17. The group and the parts.
  EnsureOwnedInstance(g, heap, assembly, Field(g, definition, kDefGroup), assembly + kGroup);
  for (s32 i = 0; i < LiveBodies(g, assembly); ++i) {
    g.Write<u32>(Record(g, assembly, i) + offsetof(BodyRecord, slot_object), Field(g, assembly, kGroup));
  }
  const u32 templates = Field(g, definition, kDefParts);
  for (s32 i = 0; i < Count(g, templates) && i < Count(g, Field(g, assembly, kParts)); ++i) {
    EnsureOwnedInstance(g, heap, assembly, Element(g, templates, i), Field(g, assembly, kParts) + 4 * static_cast<u32>(i));
  }
  // 18-19. Bodies placed, joint ends found, world joints framed.
  g.Call(guest::effects::routine::SyncRecordsFromPose, assembly, model, 0, u8{0});
  for (s32 k = 0; k < g.Read<s32>(assembly + kJointCount); ++k) {
    if (const u32 instance = Element(g, Field(g, assembly, kJoints), k)) LinkJointEnds(g, assembly, instance);
  }
  PlaceWorldJoints(g, assembly);
  g.Write<u16>(assembly + kFlags370, static_cast<u16>(g.Read<u16>(assembly + kFlags370) | kRebuilt));
}
GUEST_FUNCTION(0x82165E28, BodyAssemblyRebuildFromModel);

// BodyAssembly::EnterStage (assembly, stage): the every-stage bodies and
// joints kept, the old stage's bodies reset and its joints deleted, the new
// stage's created; each new body takes the motion of the body it derives
// from (first 64 bodies saved), the world hears of a changed body set, and
// the selected part is selected again.
void BodyAssemblyEnterStage(Guest& g, u32 assembly, u32 stage_argument) {
  const u8 stage_byte = static_cast<u8>(stage_argument);
  const s32 stage = stage_byte;
  const u32 model = ResolveModel(g, assembly);
  g.Write<u32>(assembly + offsetof(BodyAssembly, stage), stage_byte);
  GuestFrame frame(g, kMaxSavedPoses * kSavedPoseSize + kRecordSize + kPoseRecordSize);
  const u32 saved = frame.Locals(), scratch = saved + kMaxSavedPoses * kSavedPoseSize, pose = scratch + kRecordSize;
  // 2. Saved poses.
  u32 saved_count = 0;
  for (s32 i = 0; i < LiveBodies(g, assembly) && saved_count < kMaxSavedPoses; ++i, ++saved_count) {
    const u32 record = Record(g, assembly, i), at = saved + kSavedPoseSize * saved_count;
    g.Write<u32>(at, Field(g, record, offsetof(BodyRecord, definition)));
    std::memmove(g.Host(at + 16), g.Host(record), 64);
    CopyVector(g, at + 80, record + kRecordVelocity);
    CopyVector(g, at + 96, record + kRecordSpin);
  }
  // 3. The selected part deselected.
  bool had_part = false, sticky = false;
  u32 part_type = 0;
  const s8 selected = g.Read<s8>(assembly + kSelectedPart);
  if (selected != -1) {
    const u32 parts = Field(g, assembly, kParts);
    const u32 part = selected < Count(g, parts) ? Element(g, parts, selected) : 0;
    had_part = true;
    if (part != 0) {
      part_type = g.CallVirtual<u32>(part, 0);
      if (g.Read<u8>(part + kPartSticky) != 0) {
        sticky = true;
        g.Call(guest::render::routine::ResolveThroughSlotObject, assembly, u8{0});
      }
      if (part_type != 0) g.CallVirtual(part, kSlotDeselect, assembly);
    }
    g.Write<s8>(assembly + kSelectedPart, -1);
  }
  const bool in_world = (g.Read<u16>(assembly + kNodeFlags) & kNodeInWorld) != 0;
  if (in_world) g.Call(guest::effects::routine::SlottedNodeRemoveFromWorld, assembly, 0u);
  // 5. Stage bodies back to defaults; the every-stage ones stay in front.
  s32 kept = 0;
  for (s32 i = 0; i < LiveBodies(g, assembly); ++i) {
    const u32 record = Record(g, assembly, i);
    const u32 model_body = Field(g, record, offsetof(BodyRecord, definition));
    if (model_body != 0 && BodyStage(g, model_body) == kNoStage) {
      ++kept;
    } else {
      BodyRecordConstruct(g, scratch);
      BodyRecordCopyState(g, record, scratch);
    }
  }
  // 6. Stage joints deleted.
  s32 kept_joints = 0;
  const u32 joint_slots = Field(g, assembly, kJoints);
  for (s32 k = 0; k < g.Read<s32>(assembly + kJointCount); ++k) {
    const u32 slot = joint_slots + 4 * static_cast<u32>(k);
    const u32 instance = g.Read<u32>(slot);
    // Without a model the ends' stages cannot be told: every joint is kept.
    if (instance != 0 && (model == 0 ||
                          JointStages(g, model, Field(g, instance, kInstanceTemplate)) == std::pair{kNoStage, kNoStage})) {
      ++kept_joints;
      continue;
    }
    if (instance != 0) g.CallVirtual(instance, core::kSlotDeletingDestructor, 1u);
    g.Write<u32>(slot, 0);
  }
  // 7-8. The new stage's bodies and joints.
  g.Write<s32>(assembly + offsetof(BodyAssembly, record_count), kept);
  g.Write<s32>(assembly + kJointCount, kept_joints);
  if (model != 0) {
    const u32 bodies = Field(g, model, kModelBodies);
    for (s32 i = 0; i < RawCount(g, bodies); ++i) {
      const u32 model_body = Element(g, bodies, i);
      if (BodyStage(g, model_body) != stage) continue;
      const s32 k = LiveBodies(g, assembly);
      if (CreateBody(g, assembly, model_body, k)) g.Write<s32>(assembly + offsetof(BodyAssembly, record_count), k + 1);
    }
    const u32 joints = Field(g, model, kModelJoints);
    for (s32 i = 0; i < RawCount(g, joints); ++i) {
      const u32 joint = Element(g, joints, i);
      if (!JointInStage(JointStages(g, model, joint), stage)) continue;
      const s32 j = g.Read<s32>(assembly + kJointCount);
      if (!CreateJoint(g, assembly, joint, j)) continue;
      if (const u32 instance = Element(g, Field(g, assembly, kJoints), j)) LinkJointEnds(g, assembly, instance);
      g.Write<s32>(assembly + kJointCount, j + 1);
    }
  }
  // 9-11. Bodies placed, world joints framed, the group linked.
  g.Call(guest::effects::routine::SyncRecordsFromPose, assembly, model, 0, u8{0});
  PlaceWorldJoints(g, assembly);
  if (const u32 group = Field(g, assembly, kGroup)) {
    g.Write<u32>(group + 20, assembly + static_cast<u32>(offsetof(BodyAssembly, records)));
    g.Write<s32>(group + 24, LiveBodies(g, assembly));
  }
  // 12. Motion carried over from the saved source bodies.
  const u32 bodies = model == 0 ? 0 : Field(g, model, kModelBodies);
  EnterScalarFloatMode(g.ctx);
  for (s32 i = 0; i < LiveBodies(g, assembly); ++i) {
    const u32 record = Record(g, assembly, i);
    const u32 model_body = Field(g, record, offsetof(BodyRecord, definition));
    if (model_body == 0) continue;
    const s32 source = g.Read<s32>(model_body + kBodySource);
    if (source == -1 || BodyStage(g, model_body) == kNoStage || source < 0 || source >= RawCount(g, bodies)) continue;
    const u32 source_body = Element(g, bodies, source);
    for (u32 s = 0; s < saved_count; ++s) {
      const u32 at = saved + kSavedPoseSize * s;
      if (g.Read<u32>(at) != source_body) continue;
      CarryMotion(g, record, at);
      break;
    }
  }
  // 13. A changed body set is reported box by box: each saved body's bounds
  // in its saved frame become a dirty region of the table.
  u32 saved_xor = 0, live_xor = 0;
  for (u32 s = 0; s < saved_count; ++s) saved_xor ^= g.Read<u32>(saved + kSavedPoseSize * s);
  for (s32 i = 0; i < LiveBodies(g, assembly); ++i) live_xor ^= Field(g, Record(g, assembly, i), offsetof(BodyRecord, definition));
  const bool unchanged = static_cast<s32>(saved_count) == LiveBodies(g, assembly) && saved_xor == live_xor;
  const u32 table = g.Read<u32>(core::title::kGlobalContext);
  const bool in_world_now = (g.Read<u16>(assembly + kNodeFlags) & kNodeInWorld) != 0;
  if (!unchanged && in_world_now && table != 0 && g.Read<u8>(table + 40) != 0) {
    for (u32 s = 0; s < saved_count; ++s) {
      const u32 at = saved + kSavedPoseSize * s;
      g.CallVirtual(g.Read<u32>(at), kSlotBodyPose, pose, at + 16);
      g.Call(guest::world::routine::KindEntryTableAddDirtyBox, table, pose);
    }
  }
  if (in_world_now) g.Call(guest::effects::routine::RegisterRecords, assembly);
  // 15. The part of the remembered class selected again.
  if (had_part) {
    BodyAssemblySelectPartByClass(g, assembly, part_type);
    if (sticky) {
      g.Call(guest::render::routine::ResolveThroughSlotObject, assembly, u8{1});
      const s8 now = g.Read<s8>(assembly + kSelectedPart);
      const u32 parts = Field(g, assembly, kParts);
      if (now != -1 && now < Count(g, parts)) {
        if (const u32 part = Element(g, parts, now)) g.CallVirtual(part, kSlotPartNotify, 0u, 1u);
      }
    }
  }
  Requeue(g, assembly);
}
GUEST_FUNCTION(0x821652A8, BodyAssemblyEnterStage);

}  // namespace corvale::guest::effects
