// Counted arrays: allocation in the heap that holds a given address, plain
// (4-byte aligned data) and aligned (16-byte aligned data), their release,
// element construction and the trace helpers.
#include "guest/core/memory.h"
#include "guest/core/memory_internal.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {

namespace {

constexpr s32 kArraySourceLine = 274;

// The arena of the heap that holds an address, or 0 when no heap does.
u32 ArenaHolding(Guest& g, u32 address) {
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, address);
  if (heap == 0) {
    QEL_LOG(g_memory_log, qel::log::kError, "guest.memory: no heap holds {:08X}", address);
    return 0;
  }
  return g.At<Heap>(heap).arena;
}

template <u32 kElementSize>
u32 AllocatePlain(Guest& g, u32 heap_address, s32 count) {
  return AllocateCountedArray(g, heap_address, count, {kElementSize, false, 4, true});
}

template <u32 kElementSize>
u32 AllocateAligned(Guest& g, u32 heap_address, s32 count) {
  return AllocateCountedArray(g, heap_address, count, {kElementSize, true, 0, false});
}

}  // namespace

// Plain layout: the count in the block's first word, data right after it.
// Aligned layout: data on the first 16-byte boundary at least 4 bytes into the
// block; the header code tells how far before the header the block starts.
u32 AllocateCountedArray(Guest& g, u32 anchor, s32 count, const ArrayShape& shape) {
  if (count <= 0) return 0;
  const u64 size = u64(static_cast<u32>(count)) * shape.element + (shape.padded ? 16 : 4);
  if (static_cast<u32>(count) > kArrayCountMask || size > 0xFFFFFFFFu) {
    QEL_LOG(g_memory_log, qel::log::kError, "guest.memory: an array of {} elements of {} bytes is refused", count,
            shape.element);
    return 0;
  }
  const u32 arena = ArenaHolding(g, anchor);
  if (arena == 0) return 0;
  const u32 block = g.CallVirtual<u32>(arena, kArenaSlotAlloc, static_cast<u32>(size), shape.alignment,
                                       shape.tagged ? guest::core::title::kArraySourceFile : 0u,
                                       shape.tagged ? kArraySourceLine : s32{0});
  if (block == 0) return 0;
  if (!shape.padded) {
    g.Write<u32>(block, static_cast<u32>(count));
    return block + 4;
  }
  const u32 data = (block + 19) & ~15u;
  const u32 code = (data - block) / 4 - 1;
  g.Write<u32>(data - 4, static_cast<u32>(count) | (code << kArrayHeaderCodeShift));
  return data;
}

u32 AllocateArray12(Guest& g, u32 heap_address, s32 count) { return AllocatePlain<12>(g, heap_address, count); }
GUEST_FUNCTION(0x820B2C58, AllocateArray12);

u32 AllocateArray24(Guest& g, u32 heap_address, s32 count) { return AllocatePlain<24>(g, heap_address, count); }
GUEST_FUNCTION(0x820B2B68, AllocateArray24);

u32 AllocateArray16(Guest& g, u32 heap_address, s32 count) { return AllocateAligned<16>(g, heap_address, count); }
GUEST_FUNCTION(0x820B1BE8, AllocateArray16);

u32 AllocateArray32(Guest& g, u32 heap_address, s32 count) { return AllocateAligned<32>(g, heap_address, count); }
GUEST_FUNCTION(0x820E4F70, AllocateArray32);

u32 AllocateArray64(Guest& g, u32 heap_address, s32 count) { return AllocateAligned<64>(g, heap_address, count); }
GUEST_FUNCTION(0x820B1D70, AllocateArray64);

u32 AllocateArray128(Guest& g, u32 heap_address, s32 count) { return AllocateAligned<128>(g, heap_address, count); }
GUEST_FUNCTION(0x820B1CE8, AllocateArray128);

// Releases a plain array (its block starts at the header) and clears the slot.
void FreeCountedArray(Guest& g, u32 slot) {
  const u32 data = g.Read<u32>(slot);
  if (data == 0) return;
  if (const u32 block = data - 4; block != 0) {
    if (const u32 arena = ArenaHolding(g, block)) g.CallVirtual(arena, kArenaSlotFree, block);
  }
  g.Write<u32>(slot, 0);
}
GUEST_FUNCTION(0x82097248, FreeCountedArray);

void ConstructArrayElements(Guest& g, u32 array, s32 element_size, s32 count, u32 constructor) {
  for (s32 i = 0; i < count; ++i) g.CallAt(constructor, array + static_cast<u32>(i * element_size));
}
GUEST_FUNCTION(0x82090150, ConstructArrayElements);

// The trace helpers hand the count and the elements to the title's trace
// hook, which does nothing.
void DebugTraceArray(Guest& g, u32 slot, u32 value) {
  const u32 data = g.Read<u32>(slot);
  const u32 count = CountedArrayCount(g, data);
  g.Call(guest::script::routine::EmptyHook, value, count);
  for (u32 i = 0; i < count; ++i) g.Call(guest::script::routine::EmptyHook, value, g.Read<u32>(data + 4 * i));
}
GUEST_FUNCTION(0x820B2830, DebugTraceArray);

void DebugTraceArray16(Guest& g, u32 slot, u32 value) {
  const u32 data = g.Read<u32>(slot);
  const u32 count = CountedArrayCount(g, data);
  g.Call(guest::script::routine::EmptyHook, value, count);
  for (u32 i = 0; i < count; ++i) g.CallAt(AddressOf(guest::script::routine::EmptyHook), value, 3u, data + 16 * i);
}
GUEST_FUNCTION(0x820B28B0, DebugTraceArray16);

void CopyArrayElements(Guest& g, u32 to, u32 from, u32 count, const AssignShape& shape) {
  for (u32 i = 0; i < count; ++i) {
    for (u32 b = 0; b < shape.copied; ++b) g.Write<u8>(to + i * shape.element + b, g.Read<u8>(from + i * shape.element + b));
  }
}

bool SetCountedArrayCount(Guest& g, u32 slot, s32 count, u32 fill, const CountedResize& form) {
  const u32 old = g.Read<u32>(slot);
  const s32 old_count = old == 0 ? 0 : static_cast<s32>(CountedArrayCount(g, old));
  if (count == old_count) return true;
  const u32 fresh = form.allocate(g, slot, count);
  if (fresh == 0 && count > 0) return false;
  for (s32 i = 0; i < count; ++i) {
    const u32 offset = static_cast<u32>(i) * form.element;
    form.copy(g, fresh + offset, i < old_count ? old + offset : fill);
  }
  form.release(g, slot);
  g.Write<u32>(slot, fresh);
  return true;
}

u32 AssignCountedArray(Guest& g, u32 destination, u32 source, const AssignShape& shape) {
  const u32 from = g.Read<u32>(source);
  const u32 n = CountedArrayCount(g, from);
  const u32 to = g.Read<u32>(destination);
  if (n == CountedArrayCount(g, to)) {
    CopyArrayElements(g, to, from, n, shape);
    return destination;
  }
  g.CallAt(shape.release, destination);
  const u32 fresh = n == 0 ? 0 : g.CallAt<u32>(shape.allocate, destination, n);
  g.Write<u32>(destination, fresh);
  if (fresh != 0) CopyArrayElements(g, fresh, from, n, shape);
  return destination;
}

}  // namespace corvale::guest::core
