// The archive Loads of the quad descriptor, of Class797 and of a class that
// wraps its base Load in a chunk of its own, and the binding of a held
// spatial-node instance with its two companions.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

namespace {

// The fields of the quad descriptor that its Load fills.
struct QuadDesc {
  u8 base[88];
  be<float> tile[2];    // width, depth
  be<float> origin[2];  // x, z
  be<u32> queue;        // an object record
  be<float> uv_start[2];
  be<float> uv_end[2];
  be<u32> uv_orientation;
};
GUEST_OFFSET(QuadDesc, tile, 88);
GUEST_OFFSET(QuadDesc, origin, 96);
GUEST_OFFSET(QuadDesc, queue, 104);
GUEST_OFFSET(QuadDesc, uv_start, 108);
GUEST_OFFSET(QuadDesc, uv_end, 116);
GUEST_OFFSET(QuadDesc, uv_orientation, 124);

inline constexpr u32 kQuadVersion = 5;

void ReadWord(Guest& g, u32 reader, u32 to) { g.Call(guest::core::routine::ChunkReader_ReadU32, reader, to); }
void ReadPair(Guest& g, u32 reader, u32 to) { g.Call(guest::core::routine::ChunkReaderReadU32Pair, reader, to); }

// Hands a stack copy of the texel pair at `at` to the converter, which
// stores the pair as fractions of the surface back into the same field.
template <typename Converter>
void ConvertTexels(Guest& g, u32 object, u32 at, const Converter& convert) {
  GuestFrame frame(g, 16);
  const u32 copy = frame.Locals();
  g.Write<u32>(copy, g.Read<u32>(object + at));
  g.Write<u32>(copy + 4, g.Read<u32>(object + at + 4));
  g.Call(convert, object, copy);
}

}  // namespace

// (object, stream handle, context) -> 1: every version is read, one above
// the current as the current. Versions 3 and older stored the texture
// rectangle in texels.
u32 QuadDescLoad(Guest& g, u32 object, u32 handle, u32 context) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, Ptr<core::ChunkReader>(reader), Ptr<core::StreamHandle>(handle), kQuadVersion,
         u8{1});
  const u32 version = g.Read<u32>(reader + classes::kChunkReaderVersionOffset);
  if (version < 5) {
    g.Call(guest::core::routine::LoadNameAndFlags, object, handle);
    ReadWord(g, reader, object + offsetof(QuadDesc, uv_orientation));
    ReadPair(g, reader, object + offsetof(QuadDesc, tile));
    g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + offsetof(QuadDesc, queue), reader);
    ReadPair(g, reader, object + offsetof(QuadDesc, uv_start));
    ReadPair(g, reader, object + offsetof(QuadDesc, uv_end));
    ReadPair(g, reader, object + offsetof(QuadDesc, origin));
    if (version <= 3) {
      ConvertTexels(g, object, offsetof(QuadDesc, uv_start), guest::effects::routine::SetSurfaceRelativeStart);
      ConvertTexels(g, object, offsetof(QuadDesc, uv_end), guest::effects::routine::SetSurfaceRelativeSize);
    }
  } else {
    g.Call(guest::render::routine::LoadTwoWordPairsV1, object, handle, context);
    g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + offsetof(QuadDesc, queue), reader);
    ReadPair(g, reader, object + offsetof(QuadDesc, uv_start));
    ReadPair(g, reader, object + offsetof(QuadDesc, uv_end));
    ReadWord(g, reader, object + offsetof(QuadDesc, uv_orientation));
  }
  g.Call(guest::core::routine::ChunkReaderEnd, Ptr<core::ChunkReader>(reader));
  return 1;
}
GUEST_FUNCTION(0x821382F0, QuadDescLoad);

// The quad descriptor's base level: the managed-object container, then two
// pairs of words, tile size and origin (version 1).
constexpr LoadField kTwoWordPairsFields[] = {
    {.offset = 88, .kind = FieldKind::kRaw8},
    {.offset = 96, .kind = FieldKind::kRaw8},
};
constexpr LoadTableRow kTwoWordPairs{.base_load = AddressOf(guest::core::routine::LoadNameAndFlags), .fields = kTwoWordPairsFields};
GUEST_VERSIONED_LOAD(0x820BEBE0, kTwoWordPairs);  // LoadTwoWordPairsV1

// Class797: the raw array from version 2, the object record from version 3.
constexpr LoadField kClass797Fields[] = {
    {.offset = 8, .kind = FieldKind::kMemberReader, .first = 2, .routine = AddressOf(guest::render::routine::ReadRawArrayA)},
    {.offset = 12, .kind = FieldKind::kObjectRef, .first = 3},
};
constexpr LoadTableRow kClass797Load{.version = 3, .first = 1, .last = 3, .fields = kClass797Fields};
GUEST_VERSIONED_LOAD(0x82137F30, kClass797Load);

// A chunk of version 1 around the pointer-array member's Load.
constexpr LoadTableRow kWrappedLoad{.base_load = AddressOf(guest::effects::routine::LoadPointerArrayMemberV1)};
GUEST_VERSIONED_LOAD(0x821363C8, kWrappedLoad);  // VersionWrappedLoad

// ---------------------------------------------------------------------------
// The held instance.

namespace {

struct InstanceHolder {
  u8 base[96];
  be<u32> local_matrix[16];
  u8 pad0[48];
  be<u32> companion;  // the 272-byte companion, 0 until made
  u8 pad1[36];
  be<u32> owned_data;  // an owned Class797; low bit set: borrowed
  u8 pad2[4];
  be<u32> template_handle;
  be<u32> instance;
};
GUEST_OFFSET(InstanceHolder, local_matrix, 96);
GUEST_OFFSET(InstanceHolder, companion, 208);
GUEST_OFFSET(InstanceHolder, owned_data, 248);
GUEST_OFFSET(InstanceHolder, template_handle, 256);
GUEST_OFFSET(InstanceHolder, instance, 260);

inline constexpr u32 kInstanceTemplate = 240;
inline constexpr u32 kInstanceOwner = 244;
inline constexpr u32 kInstanceHolderA = 116;
inline constexpr u32 kInstanceHolderB = 204;
inline constexpr u32 kInstanceLevel = 196;
inline constexpr u32 kInstanceFlags = 200;
inline constexpr u16 kHeldFlags = 0x00E0;
inline constexpr u32 kMarkDirtySlot = 13;
inline constexpr u32 kMarkDirtyHeld = 0x4000;
inline constexpr u32 kHeldRefreshSlot = 24;
inline constexpr u32 kCompanionSize = 272;
inline constexpr u32 kCompanionHolder = 256;
inline constexpr u32 kContextAllocator = 40;
inline constexpr u32 kAllocateSlot = 4;

struct Class797 {
  be<u32> vtable;
  be<u32> owner;
  be<u32> raw_array;
  be<u32> object;
};
GUEST_SIZE(Class797, 16);

u32 Allocate(Guest& g, u32 context, u32 size, u32 alignment) {
  return g.CallVirtual<u32>(g.Read<u32>(context + kContextAllocator), kAllocateSlot, size, alignment, 0u, 0u);
}

}  // namespace

// (holder, context): the instance made from the current template (kept when
// it already is), placed at the holder's matrix and linked into its owner's
// ring; then the companion and an owned Class797, each made when missing.
void BindHeldInstance(Guest& g, u32 holder, u32 context) {
  InstanceHolder& h = g.At(Ptr<InstanceHolder>(holder));
  const u32 handle = h.template_handle;
  const u32 source = core::ResolveHandle(g, handle);
  if (const u32 instance = h.instance; instance != 0 && g.Read<u32>(instance + kInstanceTemplate) == source) {
    g.Call(guest::render::routine::SpatialNodeSetLinkedObject, instance, handle, 1u);
  } else {
    g.Call(guest::objects::routine::InstanceSlotRebind, context, holder, source, holder + offsetof(InstanceHolder, instance));
  }
  if (const u32 instance = g.At(Ptr<InstanceHolder>(holder)).instance; instance != 0) {
    g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, instance, holder + offsetof(InstanceHolder, local_matrix));
    g.Write<u32>(instance + kInstanceLevel, g.Read<u32>(guest::core::title::kFloatOne));
    g.Write<u16>(instance + kInstanceFlags, g.Read<u16>(instance + kInstanceFlags) | kHeldFlags);
    if (const u32 owner = g.Read<u32>(instance + kInstanceOwner); owner != 0) {
      // Twice, as the title does: the second finds the node linked.
      g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, instance);
      g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, instance);
    }
    g.Write<u32>(instance + kInstanceHolderB, holder);
    g.Write<u32>(instance + kInstanceHolderA, holder);
    g.CallVirtual(instance, kMarkDirtySlot, kMarkDirtyHeld, 0u);
    g.CallVirtual(instance, kHeldRefreshSlot);
  }
  if (g.At(Ptr<InstanceHolder>(holder)).companion == 0) {
    const u32 memory = Allocate(g, context, kCompanionSize, 16);
    const u32 companion = memory != 0 ? g.Call(guest::render::routine::FlaggedSpatialNodeConstruct, memory, holder) : 0;
    g.At(Ptr<InstanceHolder>(holder)).companion = companion;
  }
  if (const u32 companion = g.At(Ptr<InstanceHolder>(holder)).companion; companion != 0) {
    g.Write<u32>(companion + kCompanionHolder, holder);
  }
  if (const u32 owned = g.At(Ptr<InstanceHolder>(holder)).owned_data; owned == 0 || (owned & 1) != 0) {
    const u32 data = Allocate(g, context, sizeof(Class797), 4);
    if (data != 0) {
      g.At(Ptr<Class797>(data)) = Class797{.vtable = guest::input::title::kArrayHolderVtable, .owner = holder, .raw_array = 0, .object = 0};
    }
    g.Call(guest::core::routine::OwnedPtrSet, holder + offsetof(InstanceHolder, owned_data), data);
  }
}
GUEST_FUNCTION(0x82138038, BindHeldInstance);

}  // namespace corvale::guest::render
