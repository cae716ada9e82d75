// The vector node pool.
#include "guest/input/vector_nodes.h"

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::input {

namespace {

using namespace vector_nodes;

constexpr u32 kFloatMode = 1;
constexpr u32 kCompact = 1;
constexpr u32 kHeaderBytes = 16;

u32 FirstEntry(Guest& g) { return g.Read<u32>(guest::core::title::kFlaggedEntries); }
u32 EntryAt(Guest& g, u32 index) { return FirstEntry(g) + sizeof(VectorNode) * index; }
u16 Flags(Guest& g, u32 node) { return g.Read<u16>(node + offsetof(VectorNode, flags)); }

void WriteShort(Guest& g, u32 stream, s16 value) {
  g.Call(guest::core::routine::BitStreamWriteS32, stream, static_cast<s32>(value), 16u, kCompact);
}

// A 16-bit field read into a word of the caller's frame; its low half.
u16 ReadShort(Guest& g, u32 stream) {
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadS32, stream, frame.Locals(), 16u, kCompact);
  return static_cast<u16>(g.Read<u32>(frame.Locals()));
}

}  // namespace

u32 VectorNodeConstruct(Guest& g, u32 node, u32 owner) {
  g.Write<u32>(node + offsetof(VectorNode, owner), owner);
  g.Write<u16>(node + offsetof(VectorNode, flags), 0);
  g.Write<u32>(node, guest::input::title::kNodeVtable);
  g.Write<u16>(node + offsetof(VectorNode, packed_a), 0xFFFF);
  {
    GuestFrame frame(g, 64);
    g.Call(guest::render::routine::GetVmxConstants, frame.Locals());
  }
  g.Call(guest::objects::routine::TimedNodeConstruct, node + offsetof(VectorNode, param_node), node, 0u, 0xFFFFFFFFu, 0u);
  // The embedded node's vtable pointer is written after its constructor has run, so that this one
  // stands. Pack and unpack make their virtual calls through it.
  g.Write<u32>(node + offsetof(VectorNode, param_node), guest::render::title::kPlaybackGroupVtable);
  // Both ends are included, and the loop clears by offset rather than by name, so a field placed
  // between the two named ones is zeroed as well.
  for (u32 offset = offsetof(VectorNode, bound_handle); offset <= offsetof(VectorNode, object_ref); offset += 4) g.Write<u32>(node + offset, 0);
  g.Write<s32>(node + offsetof(VectorNode, transient), -1);
  g.Write<u16>(node + offsetof(VectorNode, packed_b), 0xFFFF);
  for (u32 offset = offsetof(VectorNode, start_a); offset <= offsetof(VectorNode, pending_next); offset += 4) g.Write<u32>(node + offset, 0);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  for (u32 k = 0; k < kChannels; ++k) {
    g.Write<u32>(node + offsetof(VectorNode, values) + 4 * k, zero);
    g.Write<u32>(node + offsetof(VectorNode, rates) + 4 * k, zero);
    g.Write<u32>(node + offsetof(VectorNode, limits) + 4 * k, zero);
  }
  return node;
}
GUEST_FUNCTION(0x820F1D30, VectorNodeConstruct);

// Returns the pool index of the filled entry, or -1 with no entry written when none could be
// acquired. A null object is allowed and gives handle 0.
s32 ProcessFloats(Guest& g, u32 object, u32 a, u32 b, u32 c, float value) {
  const s32 index = g.Call(guest::render::routine::FlaggedEntryPoolAcquire);
  if (index == -1) return -1;
  const u32 entry = EntryAt(g, static_cast<u32>(index));
  g.Write<u32>(entry + offsetof(VectorNode, start_a), a);
  g.Write<u32>(entry + offsetof(VectorNode, start_a) + 4, b);
  g.Write<u32>(entry + offsetof(VectorNode, start_a) + 8, c);
  const u32 handle = object != 0 ? g.Read<u32>(object + 68) : 0;
  g.Call(guest::render::routine::ApplyFlaggedFloatRecord, entry, handle, 0xFFFFFFFFu, 0u, u8{0}, value);
  g.Call(guest::render::routine::FlaggedEntryChangeFlags, entry, u32{kPending}, 0u);
  return index;
}
GUEST_FUNCTION(0x820F1F28, ProcessFloats);

// The stream carries no field tags, so VectorNodeUnpack must read the same items in the same
// order. Channels are interleaved: value, rate and limit of channel 0, then those of channel 1,
// and so on.
void VectorNodePack(Guest& g, u32 node, u32 stream) {
  for (u32 k = 0; k < kChannels; ++k) {
    for (const u32 array : {offsetof(VectorNode, values), offsetof(VectorNode, rates), offsetof(VectorNode, limits)}) {
      g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(node + array + 4 * k), kFloatMode);
    }
  }
  g.CallVirtual(node + u32{offsetof(VectorNode, param_node)}, kSlotPack, stream);
  // kPending is masked out because the receiver keeps its own. The sixteen flag bits travel in a
  // 32-bit field, which the reader has to match.
  g.Call(guest::core::routine::BitStreamWriteU32, stream, u32{static_cast<u16>(Flags(g, node) & ~kPending)}, 32u, kCompact);
  WriteShort(g, stream, g.Read<s16>(node + offsetof(VectorNode, packed_a)));
  g.Call(guest::core::routine::BitStreamWriteObjectRef, node + offsetof(VectorNode, object_ref), stream);
  WriteShort(g, stream, g.Read<s16>(node + offsetof(VectorNode, packed_b)));
}
GUEST_FUNCTION(0x820F1FD8, VectorNodePack);

void VectorNodeUnpack(Guest& g, u32 node, u32 stream) {
  for (u32 k = 0; k < kChannels; ++k) {
    for (const u32 array : {offsetof(VectorNode, values), offsetof(VectorNode, rates), offsetof(VectorNode, limits)}) {
      g.Call(guest::core::routine::BitStreamReadFloat, stream, node + array + 4 * k, kFloatMode);
    }
  }
  g.CallVirtual(node + u32{offsetof(VectorNode, param_node)}, kSlotUnpack, stream);
  {
    GuestFrame frame(g, 16);
    g.Call(guest::core::routine::BitStreamReadU32, stream, frame.Locals(), 32u, kCompact);
    const u16 flags = static_cast<u16>(g.Read<u32>(frame.Locals()));
    // The node keeps its own kPending bit and takes the other flags from the stream, so an earlier
    // flag that the sender lacks is lost.
    g.Write<u16>(node + offsetof(VectorNode, flags), static_cast<u16>((Flags(g, node) & kPending) | flags));
  }
  g.Write<u16>(node + offsetof(VectorNode, packed_a), ReadShort(g, stream));
  g.Call(guest::core::routine::BitStreamReadObjectRef, node + offsetof(VectorNode, object_ref), stream);
  const u16 packed_b = ReadShort(g, stream);
  // The start words and `transient` are not in the stream. Without this reset they would still
  // hold whatever the node had before the read.
  for (u32 offset = offsetof(VectorNode, start_a); offset < offsetof(VectorNode, start_a) + 12; offset += 4) g.Write<u32>(node + offset, 0);
  g.Write<s32>(node + offsetof(VectorNode, transient), -1);
  g.Write<u16>(node + offsetof(VectorNode, packed_b), packed_b);
}
GUEST_FUNCTION(0x820F2098, VectorNodeUnpack);

// A 1 bit goes before each packed entry and a 0 bit ends the list. If the second of three pending
// entries has a handle that no longer resolves, the stream holds 1, first, 1, third, 0. An empty
// list writes the single 0.
void VectorNodePoolPackPending(Guest& g, u32 stream) {
  u32 entry = g.Read<u32>(guest::core::title::kPendingRingHead);
  if (entry != 0) {
    do {
      const bool live = core::ResolveHandle(g, g.Read<u32>(entry + offsetof(VectorNode, bound_handle))) != 0;
      if (live && (Flags(g, entry) & kInUse) != 0) {
        g.Call(guest::core::routine::BitStreamPutBit, stream, 1u);
        g.CallBody<&VectorNodePack>(guest::input::routine::WriteEntryState, entry, stream);
      }
      // The walk stops at a null link or on coming back to the head, so it handles an open list as
      // well as a ring.
      entry = g.Read<u32>(entry + offsetof(VectorNode, pending_next));
    } while (entry != 0 && entry != g.Read<u32>(guest::core::title::kPendingRingHead));
  }
  g.Call(guest::core::routine::BitStreamPutBit, stream, 0u);
}
GUEST_FUNCTION(0x820F2198, VectorNodePoolPackPending);

// Every packed entry is read in full, so the stream stays in step: one that
// finds no free entry is read into a node on this frame and dropped.
void VectorNodePoolUnpackAll(Guest& g, u32 stream) {
  g.Write<s32>(guest::input::title::kCountdown, 0);
  while (core::ReadRawBit(g, Ptr<core::BitStream>(stream)) != 0) {
    const s32 index = g.Call(guest::render::routine::FlaggedEntryPoolAcquire);
    if (index == -1) {
      GuestFrame frame(g, sizeof(VectorNode));
      // The frame's memory is raw and unpacking calls a virtual function of the embedded node, so
      // the node has to be constructed before it is read into.
      g.CallBody<&VectorNodeConstruct>(guest::input::routine::VectorNodeConstruct, frame.Locals(), 0);
      g.CallBody<&VectorNodeUnpack>(guest::input::routine::ReadEntryState, frame.Locals(), stream);
      continue;
    }
    const u32 entry = EntryAt(g, static_cast<u32>(index));
    g.CallBody<&VectorNodeUnpack>(guest::input::routine::ReadEntryState, entry, stream);
    // Pack strips kPending and unpack adds none of its own, so a received entry is marked here,
    // once its contents are complete.
    g.Call(guest::render::routine::FlaggedEntryChangeFlags, entry, u32{kPending}, 0u);
  }
}
GUEST_FUNCTION(0x820F2240, VectorNodePoolUnpackAll);

// (): the pending list cleared, the pool's records deleted as an array
// through their virtual slot 9 when the block holds any (else the bare block
// freed), the pool pointer cleared, then the pool's heap arena released.
void ReleaseFlaggedEntryPool(Guest& g) {
  // The list is cleared while the records still exist, since its links are stored inside them.
  g.Call(guest::render::routine::ClearPendingFlagList);
  const u32 first = FirstEntry(g);
  if (first != 0) {
    // The pool pointer addresses the first record, 16 bytes into the allocation. If the header's
    // first word is zero there is no record to make a virtual call on, so the allocation is freed
    // from its real start.
    const u32 header = first - kHeaderBytes;
    if (g.Read<u32>(header) != 0) {
      g.CallVirtual(first, kSlotDeletingDestructor, 3u);
    } else {
      g.Call(guest::core::routine::FreeToOwningHeap, header);
    }
    // With the pointer cleared, a second call does not delete the records again, though it still
    // reaches the arena release below.
    g.Write<u32>(guest::core::title::kFlaggedEntries, 0);
  }
  g.Call(guest::core::routine::HeapArenaRelease, g.Read<u32>(guest::input::title::kPoolArena));
}
GUEST_FUNCTION(0x820F1DF8, ReleaseFlaggedEntryPool);

}  // namespace corvale::guest::input
