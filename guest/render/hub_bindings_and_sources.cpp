// The scene hub's refresh of the state it derives from its handles, the
// source binding of Class29 nodes, and Class20's construction, copy and own
// Load block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kDeletingDestructorSlot = 9;
inline constexpr u32 kRegisterSlot = 13;
inline constexpr u32 kAllocateSlot = 4;
inline constexpr u32 kContextHeap = 40;
inline constexpr u32 kHeapArena = 44;
inline constexpr u32 kInstanceSource = 240;

u32 LiveTarget(Guest& g, u32 handle_at) { return core::ResolveHandle(g, g.Read<u32>(handle_at)); }

// The hub's members that its refresh reads and writes.
inline constexpr u32 kCountSource = 100;
inline constexpr u32 kFloats = 104;
inline constexpr u32 kCompanion = 460;
inline constexpr u32 kAttachedNode = 524;
inline constexpr u32 kAttachedNodeSize = 272;
inline constexpr u32 kAttachedNodeStepSlot = 6;
inline constexpr std::pair<u32, u32> kSourceSlots[] = {{284, 512}, {288, 516}, {292, 520}};
inline constexpr u32 kCompanionFlags = 56;
inline constexpr u32 kCompanionName = 8;

}  // namespace

// (hub, context): the float array sized to the count found through +100,
// each instance remade when its source changed, the Class790 companion and
// the attached node made when missing, then the node's step with the context.
void Class633RefreshBindings(Guest& g, u32 hub, u32 context) {
  u32 count = 0;
  if (const u32 source = LiveTarget(g, hub + kCountSource); source != 0) {
    count = g.Call(guest::world::routine::CountAtOwnerRoot, source);
  }
  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  g.Write<u32>(scratch, g.Read<u32>(guest::core::title::kFloatZero));
  g.Call(guest::input::routine::FloatArrayResize, hub + kFloats, static_cast<s32>(count), scratch);

  for (const auto& [handle_at, slot_at] : kSourceSlots) {
    const u32 source = LiveTarget(g, hub + handle_at);
    const u32 instance = g.Read<u32>(hub + slot_at);
    if (source != 0 && instance != 0 && g.Read<u32>(instance + kInstanceSource) == source) continue;
    if (instance != 0) {
      g.CallVirtual(instance, kDeletingDestructorSlot, 1u);
      g.Write<u32>(hub + slot_at, 0);
    }
    if (source != 0) g.Call(guest::objects::routine::InstanceSlotRebind, context, hub, source, hub + slot_at);
  }

  if (LiveTarget(g, hub + kCompanion) == 0) {
    g.Write<u32>(scratch, 1);
    g.Write<u32>(scratch + 4, 1);
    const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, hub);
    const u32 arena = heap != 0 ? g.Read<u32>(heap + kHeapArena) : 0;
    const u32 type = g.Call(guest::render::routine::Class790GetType);
    const u32 made = g.Call(guest::core::routine::CreateRecordObject, arena, type, scratch, u8{0}, 0u, u8{0});
    const u32 companion = g.Call(guest::world::routine::Class790DynamicCast, made);
    g.Write<u32>(hub + kCompanion, companion != 0 ? g.At(Ptr<core::ManagedObject>(companion)).handle.value() : 0u);
    // A companion that could not be made is left alone (no object to mark).
    if (companion != 0) {
      g.Write<u32>(companion + kCompanionFlags, g.Read<u32>(companion + kCompanionFlags) | 0x20);
      g.Write<u32>(companion + kCompanionFlags, g.Read<u32>(companion + kCompanionFlags) | 0x80);
      g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), companion + kCompanionName, guest::render::title::kHubCompanionName);
      g.CallVirtual(companion, kRegisterSlot);
    }
  }

  if (g.Read<u32>(hub + kAttachedNode) == 0) {
    const u32 memory = g.CallVirtual<u32>(g.Read<u32>(context + kContextHeap), kAllocateSlot, kAttachedNodeSize, 16u, 0u, 0u);
    g.Write<u32>(hub + kAttachedNode, memory != 0 ? g.Call(guest::render::routine::SlotSpatialNodeConstruct, memory, hub) : 0u);
  }
  // Without memory for the node its step is passed by.
  if (const u32 node = g.Read<u32>(hub + kAttachedNode); node != 0) g.CallVirtual(node, kAttachedNodeStepSlot, context, 1u);
}
GUEST_FUNCTION(0x8213F380, Class633RefreshBindings);

// ---------------------------------------------------------------------------
// Class29's source.

namespace {

inline constexpr u32 kLinked = 240;       // the node's linked object L
inline constexpr u32 kLinkedSource = 88;  // L's handle of the source data object S
inline constexpr u32 kLinkedLayers = 92;  // L's handle of the layer-list object
inline constexpr u32 kLayerMask = 202;
inline constexpr u32 kRadius = 248;
inline constexpr u32 kWorkA = 264, kWorkB = 268, kWorkC = 272;
inline constexpr u32 kSourceProperty = 92;
inline constexpr u32 kSourceElements = 400;  // its count sizes A's and B's arrays
inline constexpr u32 kSourceIndices = 412;   // its count sizes C
inline constexpr u32 kSourceBounds = 420;
inline constexpr u32 kBoundsSlot = 23;

// Resizes a counted word array to n words, all zero.
void ClearedWords(Guest& g, u32 field, u32 n, u32 zero_word) {
  g.Call(guest::core::routine::PointerArraySetCountB, field, n, zero_word);
  if (const u32 data = g.Read<u32>(field); data != 0) std::memset(g.Host(data), 0, 4 * std::min(n, core::CountedArrayCount(g, data)));
}

}  // namespace

// (node): layer mask, float property, bounding radius and the three work
// arrays from the linked object's source. A node with no linked object has no
// source.
void Class29BindSource(Guest& g, u32 node) {
  const u32 linked = g.Read<u32>(node + kLinked);
  const u32 source = linked != 0 ? LiveTarget(g, linked + kLinkedSource) : 0;
  if (linked != 0) {
    if (const u32 layers = LiveTarget(g, linked + kLinkedLayers); layers != 0) {
      g.Write<u16>(node + kLayerMask, g.Call(guest::render::routine::CombineHandleTargetFlags, layers));
    }
  }
  EnterScalarFloatMode(g.ctx);
  const float k = g.Read<float>(guest::core::title::kFloatMinusOne);
  g.Call(guest::render::routine::SetFloatProperty, node, source != 0 ? g.Read<float>(source + kSourceProperty) : k);

  GuestFrame frame(g, 32 + 64 + 16 + 16);
  const u32 box = (frame.Locals() + 15) & ~15u, matrix = box + 32, words = matrix + 64;
  const u32 low = g.Read<u32>(guest::core::title::kBoxEmptyMin), high = g.Read<u32>(guest::core::title::kBoxHigh);
  for (u32 i = 0; i < 4; ++i) {
    g.Write<u32>(box + 4 * i, low);
    g.Write<u32>(box + 16 + 4 * i, high);
  }
  if (source != 0) {
    if (const u32 bounds = g.Read<u32>(source + kSourceBounds); bounds != 0) {
      g.Call(guest::render::routine::GetVmxConstants, matrix);
      g.CallVirtual(bounds, kBoundsSlot, box, matrix);
    }
  }
  EnterScalarFloatMode(g.ctx);
  float lo[3], hi[3];
  for (u32 i = 0; i < 3; ++i) {
    lo[i] = g.Read<float>(box + 4 * i);
    hi[i] = g.Read<float>(box + 16 + 4 * i);
  }
  float radius = k;
  if (!(lo[0] > hi[0] && lo[1] > hi[1] && lo[2] > hi[2])) {
    for (u32 corner = 0; corner < 8; ++corner) {
      const float x = (corner & 1) ? hi[0] : lo[0], y = (corner & 2) ? hi[1] : lo[1], z = (corner & 4) ? hi[2] : lo[2];
      const float squared = x * x + y * y + z * z;
      radius = std::max(radius, squared);
    }
    radius = std::sqrt(radius);
  }
  g.Write<float>(node + kRadius, radius);

  const u32 k_count = source != 0 ? 1 : 0;
  const u32 empty = words, zero = words + 4;
  g.Write<u32>(zero, 0);
  for (const u32 work : {kWorkA, kWorkB}) {
    g.Write<u32>(empty, 0);
    g.Call(guest::script::routine::PointerArrayAssignResized, node + work, k_count, empty);
    g.Call(guest::core::routine::FreeCountedArray, empty);
  }
  if (source == 0) return;
  const u32 n = core::CountedArrayCount(g, g.Read<u32>(source + kSourceElements));
  for (const u32 work : {kWorkA, kWorkB}) {
    const u32 outer = g.Read<u32>(node + work);
    for (u32 i = 0; i < core::CountedArrayCount(g, outer); ++i) ClearedWords(g, outer + 4 * i, n, zero);
  }
  ClearedWords(g, node + kWorkC, core::CountedArrayCount(g, g.Read<u32>(source + kSourceIndices)), zero);
}
GUEST_FUNCTION(0x8213EF50, Class29BindSource);

// ---------------------------------------------------------------------------
// Class20.

namespace {

struct Class20 {
  u8 base[108];
  be<float> param_a;
  be<float> param_b;
  u8 pad0[268];
  be<u32> vector_and_float[4];
  be<u32> pairs;
  be<u32> vectors_a;
  be<u32> indices;
  be<u32> vectors_b;
  be<u32> record;   // a 56-byte record
  be<u32> created;  // an object created from the stream
};
GUEST_OFFSET(Class20, param_a, 108);
GUEST_OFFSET(Class20, param_b, 112);
GUEST_OFFSET(Class20, vector_and_float, 384);
GUEST_OFFSET(Class20, pairs, 400);
GUEST_OFFSET(Class20, record, 416);
GUEST_OFFSET(Class20, created, 420);

inline constexpr u32 kRecordSize = 56;
inline constexpr u32 kRecordClearedBytes = 24;

}  // namespace

// (object, owner): the managed float object, then the table and defaults.
// (The creator passes the owner on; the managed float object takes it.)
void Class20Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::render::routine::ManagedFloatObjectConstruct, object, owner);
  Class20& c = g.At(Ptr<Class20>(object));
  g.Write<u32>(object, guest::render::title::kClass20Vtable);
  c.param_a = g.Read<float>(guest::script::title::kPeriodA);
  c.param_b = g.Read<float>(guest::render::title::kClass20ParamB);
  c.pairs = 0;
  c.vectors_a = 0;
  c.indices = 0;
  c.vectors_b = 0;
  c.record = 0;
  c.created = 0;
}
GUEST_FUNCTION(0x8213EE28, Class20Construct);

// (object, source) -> object: the base part, the four arrays, and the record
// and created object shared with the source.
u32 Class20CopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::objects::routine::SmallRecordACopyWithVectors, object, source);
  g.Call(guest::render::routine::FourArrayRecordAssign, object + offsetof(Class20, pairs), source + offsetof(Class20, pairs));
  g.At(Ptr<Class20>(object)).record = g.At(Ptr<Class20>(source)).record.value();
  g.At(Ptr<Class20>(object)).created = g.At(Ptr<Class20>(source)).created.value();
  return object;
}
GUEST_FUNCTION(0x8213EEF8, Class20CopyFrom);

// (object, stream handle, context): one chunk; version 0 is passed over.
// With the present flag set: the four arrays, the created object, the
// vector and float, and the 56-byte record.
void Class20LoadOwnBlock(Guest& g, u32 object, u32 handle, u32 context) {
  GuestFrame frame(g, sizeof(core::ScopeSuspendGuard) + 12 + classes::kChunkReaderSize + 8 + kRecordSize);
  const u32 guard = frame.Locals(), reader = guard + 16, present = reader + classes::kChunkReaderSize;
  const u32 spare = present + 8;
  g.Call(guest::core::routine::ScopeSuspendGuardConstruct, Ptr<core::ScopeSuspendGuard>(guard), Ptr<core::Heap>(context));
  g.Call(guest::core::routine::ChunkReaderBegin, Ptr<core::ChunkReader>(reader), Ptr<core::StreamHandle>(handle), 1u, u8{1});
  if (g.Read<u32>(reader + classes::kChunkReaderVersionOffset) == 0) {
    classes::SeekToChunkEnd(g, reader);
  } else {
    g.Call(guest::core::routine::ChunkReaderReadBool, reader, present);
    if (g.Read<u8>(present) != 0) {
      g.Call(guest::effects::routine::RecordWithArraysBLoad, object + offsetof(Class20, pairs), reader);
      g.Call(guest::core::routine::CreateAndLoadObject, reader, context, object, object + offsetof(Class20, created));
      g.Call(guest::render::routine::ReadVec3AndFloat, object + offsetof(Class20, vector_and_float), reader);
      const u32 record =
          g.CallVirtual<u32>(g.Read<u32>(context + kContextHeap), kAllocateSlot, kRecordSize, 0u, 0u, 0xFFFFFFFFu);
      if (record != 0) std::memset(g.Host(record), 0, kRecordClearedBytes);
      g.At(Ptr<Class20>(object)).record = record;
      if (record != 0) {
        g.Call(guest::render::routine::GpuBlockRecordLoad, record, reader);
      } else {
        // Without memory the record is read into one on the frame and its
        // arrays released, so the stream stays in step.
        std::memset(g.Host(spare), 0, kRecordSize);
        g.Call(guest::render::routine::GpuBlockRecordLoad, spare, reader);
        for (u32 at = 0; at < 16; at += 4) g.Call(guest::world::routine::FreeAlignedCountedArray, spare + at);
      }
    }
  }
  g.Call(guest::core::routine::ChunkReaderEnd, Ptr<core::ChunkReader>(reader));
  g.Call(guest::core::routine::ScopeSuspendGuardDestroy, Ptr<core::ScopeSuspendGuard>(guard));
}
GUEST_FUNCTION(0x82140488, Class20LoadOwnBlock);

}  // namespace corvale::guest::render
