// Bit-stream record codecs, and routines of single callers: Class196's copy,
// object clones, the slot-pair release and the object field trace.
#include "guest/input/record_codecs.h"


#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "runtime/base/log.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/param_nodes.h"
#include "guest/input/title_data.h"
#include "guest/input/vector_nodes.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input {

namespace {

constexpr u32 kWidth = 32;
constexpr u32 kCompact = 1;
// The 16-bit packing of the vector components.
constexpr s32 kPackA = 10;
constexpr s32 kPackB = 10;
constexpr u32 kPackC = 1;

void WriteWord(Guest& g, u32 stream, u32 value) {
  g.Call(guest::core::routine::BitStreamWriteS32, stream, value, kWidth, kCompact);
}
void ReadWord(Guest& g, u32 stream, u32 destination) {
  g.Call(guest::core::routine::BitStreamReadS32, stream, destination, kWidth, kCompact);
}

}  // namespace

void SlotRecordWrite(Guest& g, u32 record, u32 stream) {
  const SlotRecord& r = g.At<SlotRecord>(record);
  WriteWord(g, stream, r.value_a);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, record + offsetof(SlotRecord, object), stream);
  WriteWord(g, stream, g.At<SlotRecord>(record).value_b);
  WriteWord(g, stream, g.At<SlotRecord>(record).value_c);
  for (u32 i = 0; i < 4; ++i) {
    const u32 slot = g.At<SlotRecord>(record).slots[i];
    const s32 index =
        slot == 0 ? -1 : static_cast<s32>(slot - guest::input::title::kRecordSlotTable) / static_cast<s32>(kRecordSlotSize);
    WriteWord(g, stream, static_cast<u32>(index));
  }
}

void SlotRecordRead(Guest& g, u32 record, u32 stream) {
  ReadWord(g, stream, record + offsetof(SlotRecord, value_a));
  g.Call(guest::core::routine::BitStreamReadObjectRef, record + offsetof(SlotRecord, object), stream);
  ReadWord(g, stream, record + offsetof(SlotRecord, value_b));
  ReadWord(g, stream, record + offsetof(SlotRecord, value_c));
  GuestFrame frame(g, 16);
  for (u32 i = 0; i < 4; ++i) {
    ReadWord(g, stream, frame.Locals());
    const s32 index = g.Read<s32>(frame.Locals());
    g.At<SlotRecord>(record).slots[i] =
        index >= 0 && index <= 3 ? guest::input::title::kRecordSlotTable + kRecordSlotSize * static_cast<u32>(index) : 0;
  }
}

// The eight 32-byte zone slots of the playback state travel in this form.
GUEST_FUNCTION(0x820EF5C8, SlotRecordWrite);
GUEST_FUNCTION(0x820EF678, SlotRecordRead);

void ObjectVectorRecordWrite(Guest& g, u32 record, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteObjectRef, record, stream);
  for (u32 i = 0; i < 3; ++i) {
    g.Call(guest::core::routine::BitStreamWriteFixed, stream, g.At<ObjectVectorRecord>(record).v[i].value(), kPackA, kPackB,
           kPackC);
  }
}
GUEST_FUNCTION(0x820F02B8, ObjectVectorRecordWrite);

void ObjectVectorRecordRead(Guest& g, u32 record, u32 stream) {
  g.Call(guest::core::routine::BitStreamReadObjectRef, record, stream);
  for (u32 i = 0; i < 3; ++i) {
    g.Call(guest::core::routine::BitStreamReadFixed, stream, record + 4 + 4 * i, kPackA, kPackB, kPackC);
  }
}
GUEST_FUNCTION(0x820F0338, ObjectVectorRecordRead);

u32 Class196GetTypeThunk(Guest& g, u32) { return g.Call(guest::world::routine::Class196GetType); }

u32 Class196DynamicCast(Guest& g, u32 object) { return classes::DynamicCast<AddressOf(guest::world::routine::Class196GetType)>(g, object); }

void Class196CopyFrom(Guest& g, u32 destination, u32 source) {
  const u32 cast = Class196DynamicCast(g, source);
  if (cast == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: Class196::CopyFrom was given a source of another class; nothing copied");
    return;
  }
  for (u32 offset = 8; offset <= 16; offset += 4) g.Write<u32>(destination + offset, g.Read<u32>(cast + offset));
}

namespace {

// The two clones are the spatial-node helpers' transformed shapes: the one
// with two vectors (144 bytes) and the segment form (176 bytes), each built
// by its copy constructor.
template <u32 A>
u32 CloneObject(Guest& g, u32 source, u32 size, const Routine<A, void(u32, u32)>& copy_construct) {
  const u32 object = g.Call(guest::console::routine::AlignedAlloc, size, 16u);
  if (object == 0) return 0;
  g.Call(copy_construct, object, source);
  return object;
}

}  // namespace

u32 CloneObject144(Guest& g, u32 source) { return CloneObject(g, source, 144, guest::render::routine::TwoVectorShapeCopyFrom); }
u32 CloneObject176(Guest& g, u32 source) { return CloneObject(g, source, 176, guest::render::routine::SegmentShapeCopyFrom); }

// The record is the head of a link holder (a zone slot among them), which
// AcquireSlotUser sets up on its first use: the holder gives a use back each
// time a link leaves it. The object at +200 of the vector node is the node's
// embedded parameter node, so its end slot is called on node + 200.
void ReleaseSlotPair(Guest& g, u32 record) {
  auto& pair = g.At<SlotPair>(record);
  pair.uses = static_cast<s32>(static_cast<u32>(s32{pair.uses}) - 1);
  if (pair.uses != 0) return;
  if (pair.vector_node != -1) {
    const u32 node = g.Read<u32>(guest::core::title::kFlaggedEntries) + static_cast<u32>(s32{pair.vector_node}) * sizeof(VectorNode);
    g.CallVirtual(node + u32{offsetof(VectorNode, param_node)}, param_nodes::kSlotEnd, 0u);
    g.At<SlotPair>(record).vector_node = -1;
  }
  const s32 index = g.At<SlotPair>(record).node_record;
  const bool in_table = index >= 0 && index < static_cast<s32>(kNodeRecordCount);
  // The 80-byte records are the sound channels, and their release is the
  // channel's reset (which leaves a record outside the table alone).
  g.Call(guest::world::routine::SoundChannelReset,
         in_table ? guest::core::title::kSubmixChannelRecords + static_cast<u32>(index) * kNodeRecordSize : 0u);
  g.At<SlotPair>(record).node_record = -1;
  g.At<SlotPair>(record).word = 0;
}
GUEST_FUNCTION(0x820EF730, ReleaseSlotPair);

// The trace of the object's fields: an outer sized block (version 1) around
// the field walk's block (version 26) and the float at +324. The per-field
// hooks do nothing, so only the blocks are opened and closed; the float is
// handed to the hook as the outer level does.
void TraceObjectFields(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 2 * classes::kChunkReaderSize);
  const u32 outer = frame.Locals();
  const u32 inner = outer + classes::kChunkReaderSize;
  g.Call(guest::core::routine::ChunkReaderBeginSized, outer, stream, 1u);
  g.Call(guest::core::routine::ChunkReaderBeginSized, inner, stream, 26u);
  g.Call(guest::core::routine::ChunkReaderEndSized, inner);
  g.Call(guest::script::routine::EmptyHook, outer, g.Read<u32>(object + 324));
  g.Call(guest::core::routine::ChunkReaderEndSized, outer);
}

}  // namespace corvale::guest::input
