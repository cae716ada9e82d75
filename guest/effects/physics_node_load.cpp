// The physics node's versioned Load (versions 1 to 10): detached from its
// host, its members released and read again (legacy forms for the older
// versions: a sub-object, a dropped block, masks turned into the visibility
// rows, 20-byte elements), its scene node made and loaded, and attached to
// the same host again.
#include <cstddef>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/portal_zones.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

// The physics node's fields of the Load.
constexpr u32 kPlacement = 96, kOption = 160, kCorners = 176, kSubObject = 212, kHandles = 216, kRows = 220;
constexpr u32 kSideBytes = 224, kElements = 228, kRawB = 236, kRawC = 240, kRawD = 244, kOwnedRef = 248;
constexpr u32 kResource = 256, kSceneNode = 260, kHostWord = 280, kHost = 288;
// The scene node's owner, physics node and linked-node words.
constexpr u32 kNodeOwner = 244, kNodePhysics = 204, kNodeLink = 116;
constexpr u32 kLegacyElementSize = 20;
constexpr u32 kMaskEntryBit = 0x8000;

u32 Allocate(Guest& g, u32 context, u32 size) { return classes::AllocateInHeap(g, context, size, 4); }

}  // namespace

// PhysicsNode::Load (node, stream handle, context) -> 1 when the chunk was read.
u32 PhysicsNodeLoad(Guest& g, u32 node, u32 handle, u32 context) {
  // Locals: the reader, a flag word, a count word, a holder word and a
  // scratch holder for the dropped block when the heap refuses one.
  constexpr u32 kScratchSize = 8;
  GuestFrame frame(g, classes::kChunkReaderSize + 16 + kScratchSize);
  const u32 reader = frame.Locals(), flag = reader + classes::kChunkReaderSize, count_at = flag + 4;
  const u32 holder_word = count_at + 4, scratch = holder_word + 4;
  g.Call(core::routine::ChunkReaderBegin, reader, handle, 10u, u8{1});
  const u32 v = g.Read<u32>(reader + classes::kChunkReaderVersionOffset);
  const auto skip = [&](u32 result) {
    classes::SeekToChunkEnd(g, reader);
    g.Call(core::routine::ChunkReaderEnd, reader);
    return result;
  };
  if (v == 0 || v > 10 || g.Call(core::routine::LoadNameAndFlags, node, handle) == 0) return skip(0);
  const u32 host = g.Read<u32>(node + kHost), word = g.Read<u32>(node + kHostWord);
  if (host != 0) {
    g.Call(render::routine::SceneObjectUnlink, node, host);
    g.Call(input::routine::UpdateThreeSlots, host);
  }
  g.Call(render::routine::OwnedMemberRelease, node);
  if (v >= 8) g.Call(core::routine::InstantiateOwnedRef, node + kOwnedRef, reader);
  if (g.Read<u8>(title::kPhysicsLoadHeaderOnly) != 0) return skip(1);

  const auto stream = Ptr<core::BlockStream>(g.Read<u32>(handle));
  g.Call(core::routine::BlockStreamRead, stream, node + kOption, 4);
  if (v < 7) g.Write<u32>(node + kOption, 1);
  g.Call(render::routine::ReadTwoVec3, node + kCorners, reader);
  if (v < 4) {
    g.Write<u32>(node + kSubObject, LoadDefaultBody(g, context, node, reader));
  } else {
    g.Call(core::routine::CreateAndLoadObject, reader, context, node, node + kSubObject);
  }
  g.Call(render::routine::ReadRawArrayA, node + kHandles, reader);
  if (v < 6) {
    g.Call(core::routine::ReadObjectFromHeap, reader, context);
    u32 holder = Allocate(g, context, 8);
    const bool in_frame = holder == 0;
    if (in_frame) holder = scratch;
    g.Write<u32>(holder, 0);
    g.Write<u32>(holder + 4, 0);
    g.Call(routine::LoadRecordArray48, holder, reader);
    g.Call(render::routine::ReadRawArrayA, holder + 4, reader);
    g.Call(core::routine::FreeCountedArray, holder + 4);
    g.Call(world::routine::FreeAlignedCountedArray, holder);
    if (!in_frame) g.Call(core::routine::FreeToOwningHeap, holder);
  }
  g.Call(render::routine::ReadRawArrayA, node + kRawB, reader);
  if (v >= 9) {
    g.Call(routine::ByteArrayArrayLoad, node + kRows, reader);
    g.Call(render::routine::LoadByteArray, node + kSideBytes, reader);
  } else {
    // One u16 mask per entry: bit j of mask i sets row i's byte j (j < 32),
    // bit 15 the entry's side byte; rows past the masks read get zeros. A
    // failed holder allocation uses a frame word.
    u32 masks_holder = Allocate(g, context, 4);
    const bool in_frame = masks_holder == 0;
    if (in_frame) masks_holder = holder_word;
    g.Write<u32>(masks_holder, 0);
    g.Call(script::routine::ChunkReaderReadU16Array, masks_holder, reader);
    const u32 masks = g.Read<u32>(masks_holder), mask_count = core::CountedArrayCount(g, masks);
    const u32 n = core::CountedArrayCount(g, g.Read<u32>(node + kHandles));
    g.Write<u32>(flag, 0);
    g.Call(render::routine::ByteArrayListResize, node + kRows, static_cast<s32>(n), flag);
    g.Call(render::routine::ByteArrayResize, node + kSideBytes, static_cast<s32>(n), flag);
    const u32 rows = g.Read<u32>(node + kRows), sides = g.Read<u32>(node + kSideBytes);
    for (u32 i = 0; i < n && i < core::CountedArrayCount(g, rows) && i < core::CountedArrayCount(g, sides); ++i) {
      const u32 row_holder = rows + 4 * i;
      g.Call(render::routine::ByteArrayResize, row_holder, static_cast<s32>(n), flag);
      const u32 mask = i < mask_count ? g.Read<u16>(masks + 2 * i) : 0u;
      const u32 row = g.Read<u32>(row_holder);
      for (u32 j = 0; j < n && j < core::CountedArrayCount(g, row); ++j) {
        g.Write<u8>(row + j, j < 32 && ((mask >> j) & 1) != 0 ? 1 : 0);
      }
      g.Write<u8>(sides + i, (mask & kMaskEntryBit) != 0 ? 1 : 0);
    }
    g.Call(core::routine::FreeCountedArray, masks_holder);
    if (!in_frame) g.Call(core::routine::FreeToOwningHeap, masks_holder);
  }
  g.Call(world::routine::PlacementReadPosition, node + kPlacement, reader);
  g.Call(render::routine::ReadRawArrayA, node + kRawC, reader);
  if (v >= 10) g.Call(routine::ReadRawArrayC, node + kRawD, reader);
  g.Call(core::routine::ReadObjectInOwnerHeap, node + kResource, reader);
  if (v == 2 || v == 3) {
    g.Call(core::routine::BlockStreamRead, stream, count_at, 4);
    const u32 c = g.Read<u32>(count_at);
    g.Call(core::routine::ResizeOwnedPtrArray, Ptr<core::OwnedPtrArray>(node + kElements), c);
    const u32 elements = g.Read<u32>(node + kElements);
    for (u32 k = 0; k < c && k < core::CountedArrayCount(g, elements); ++k) {
      const u32 element = Allocate(g, context, kLegacyElementSize);
      g.Write<u32>(elements + 4 * k, element);
      if (element == 0) {
        // The element's loader finds the heap for its body from the element's
        // own address, which a frame object does not have: its chunk is
        // skipped (the title hands the loader 0).
        GUEST_LOG_ONCE(kWarning, "corvale: no memory for a physics node's legacy element; its data is skipped");
        g.Call(core::routine::SkipChunk, reader);
        continue;
      }
      g.Write<u32>(element, objects::title::kOwnedObjectHolderVtable);
      g.Write<u32>(element + 4, node);
      g.Write<u32>(element + 8, 0);
      g.Write<u32>(element + 12, g.Read<u32>(core::title::kFloatOne));
      g.Write<u32>(element + 16, g.Read<u32>(core::title::kFloatZero));
      g.Call(routine::LoadAttachment, element, reader);
    }
  } else {
    g.Call(core::routine::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(node + kElements), reader);
  }
  if (v == 3 || v == 4) g.Call(core::routine::SkipOptionalObject, reader);
  g.Write<u8>(flag, 0);
  g.Call(core::routine::ChunkReaderReadBool, reader, flag);
  if (g.Read<u8>(flag) != 0) {
    g.Call(core::routine::CreateObjectFromStream, reader, context, node, node + kSceneNode);
    if (const u32 scene = g.Read<u32>(node + kSceneNode)) {
      g.Call(render::routine::SpatialNodeSetLinkedObject, scene, g.Read<u32>(node + kResource), 0u);
      g.CallVirtual(scene, 5, handle, context);
      g.Call(render::routine::SpatialNodeSetLocalMatrix, scene, node + kPlacement);
      if (const u32 owner = g.Read<u32>(scene + kNodeOwner)) g.Call(objects::routine::SpatialNodeAddToOwnerRing, owner, scene);
      g.Write<u32>(scene + kNodePhysics, node);
      g.Write<u32>(scene + kNodeLink, node);
      g.CallVirtual(scene, 13, 0x4000u, 0u);
      g.CallVirtual(scene, 24);
    }
  }
  g.CallVirtual(node, 6, context, 0u);
  if (host != 0) {
    g.Call(routine::PortalZoneAttach, node, host, word);
    g.Call(input::routine::UpdateOwnerRings, host);
    g.Call(input::routine::UpdateThreeSlots, host);
  }
  g.Call(core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x8215D038, PhysicsNodeLoad);

}  // namespace corvale::guest::effects
