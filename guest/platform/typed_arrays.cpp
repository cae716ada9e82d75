/*
 * Allocates, grows, copies, queries and frees small structures in guest memory, where an object is
 * named by its 32-bit guest address. The counted-array wrappers share NewArray, and the growable
 * ones share Reserve, differing only in element size, alignment and whether the old elements are
 * kept. The record copies run through CopySpans and its field tables, and the pair queries through
 * PairArray, which walks from an owner to its table. Allocating functions report failure as 0, and
 * an array that must grow has its header rewritten only once the new block exists.
 */
#include "guest/platform/typed_arrays.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/resource_loading.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::platform {

// ---------------------------------------------------------------------------
// Counted arrays: one shape each over the core's counted-array allocation.

namespace {
template <u32 kElement, bool kPadded, s32 kAlignment, bool kTagged>
u32 NewArray(Guest& g, u32 anchor, s32 count) {
  return core::AllocateCountedArray(g, anchor, count, {kElement, kPadded, kAlignment, kTagged});
}
}  // namespace

u32 NewWordArrayA(Guest& g, u32 anchor, s32 count) { return NewArray<4, false, 1, true>(g, anchor, count); }
GUEST_FUNCTION(0x820B1C70, NewWordArrayA);
// The title refuses only a count of 0; a negative count, taken unsigned,
// passes 32 bits and is refused as well.
u32 NewWordArrayB(Guest& g, u32 anchor, s32 count) { return NewArray<4, false, 0, false>(g, anchor, count); }
GUEST_FUNCTION(0x820B1F08, NewWordArrayB);
u32 NewWordArrayC(Guest& g, u32 anchor, s32 count) { return NewArray<4, false, 2, true>(g, anchor, count); }
GUEST_FUNCTION(0x820B2AF0, NewWordArrayC);
u32 NewPairArrayB(Guest& g, u32 anchor, s32 count) { return NewArray<8, false, 2, true>(g, anchor, count); }
GUEST_FUNCTION(0x820B2A00, NewPairArrayB);
u32 NewArrayOf48(Guest& g, u32 anchor, s32 count) { return NewArray<48, false, 4, true>(g, anchor, count); }
GUEST_FUNCTION(0x820B2BE0, NewArrayOf48);
u32 NewArrayOf52(Guest& g, u32 anchor, s32 count) { return NewArray<52, false, 4, true>(g, anchor, count); }
u32 NewArrayOf92(Guest& g, u32 anchor, s32 count) { return NewArray<92, false, 4, true>(g, anchor, count); }
u32 NewArrayOf160(Guest& g, u32 anchor, s32 count) { return NewArray<160, true, 0, false>(g, anchor, count); }
GUEST_FUNCTION(0x820B1DF8, NewArrayOf160);
u32 NewArrayOf240(Guest& g, u32 anchor, s32 count) { return NewArray<240, true, 0, false>(g, anchor, count); }
GUEST_FUNCTION(0x820B1E80, NewArrayOf240);

// ---------------------------------------------------------------------------
// Growable arrays

namespace {
struct GrowableArray {
  be<u32> data;
  be<u32> count;
  be<u32> capacity;
};
GUEST_SIZE(GrowableArray, 12);

// Without `keep` the old block is left alone, as the title leaves it: its
// callers, the holders' resizes of guest/world, copy the elements they keep
// out of it and free it themselves. With `keep` the elements it held move to
// the new block and it is freed here.
u32 Reserve(Guest& g, u32 array, u32 n, u32 element, u32 alignment, bool keep) {
  GrowableArray& a = g.At<GrowableArray>(array);
  // Within the capacity only the count changes: nothing is allocated, and elements that come back
  // into range after a shrink hold whatever bytes were there. A request for 0 therefore succeeds
  // without a block.
  if (a.capacity >= n) {
    a.count = n;
    return 1;
  }
  // Capacity goes up in steps of 6 for every 4 asked for: n = 4 gives 6, n = 5 gives 6 * (8 / 4) =
  // 12, which is 144 bytes of 12-byte elements. Widening n first keeps n + 3 from wrapping near
  // the top of the 32-bit range.
  const u64 capacity = 6 * ((u64{n} + 3) / 4);
  const u64 bytes = capacity * element;
  if (bytes > 0xFFFFFFFFu) return 0;
  const u32 block = g.Call(guest::console::routine::AlignedAlloc, static_cast<u32>(bytes), alignment);
  if (block == 0) return 0;
  GrowableArray& b = g.At<GrowableArray>(array);
  if (keep && b.data != 0) {
    // The count in the header is still the old one here, so only elements that existed are copied.
    // Storing n before this point would make the copy run past them.
    std::memmove(g.Host(block), g.Host(b.data), std::min<u64>(b.count, capacity) * element);
    g.Call(guest::console::routine::AlignedFree, static_cast<u32>(b.data));
  }
  b.data = block;
  b.capacity = static_cast<u32>(capacity);
  b.count = n;
  return 1;
}
}  // namespace

// On growth the header's data pointer is overwritten with the new block, so a caller must have
// saved the old address beforehand or it can no longer copy or free that block.
u32 ReserveBlocks(Guest& g, u32 array, u32 n, u32 element, u32 alignment) {
  return Reserve(g, array, n, element, alignment, false);
}
u32 ReserveBlocksOf80(Guest& g, u32 array, u32 n) { return ReserveBlocks(g, array, n, 80, 16); }
u32 ReserveBlocksOf256(Guest& g, u32 array, u32 n) { return ReserveBlocks(g, array, n, 256, 1); }
u32 ReserveWords(Guest& g, u32 array, u32 n) { return ReserveBlocks(g, array, n, 4, 4); }

// A negative count is refused: taken unsigned it could never be allocated.
u32 GrowableListSetCount(Guest& g, u32 list, s32 count) {
  if (count < 0) return 0;
  return Reserve(g, list, static_cast<u32>(count), 12, 4, true);
}
GUEST_FUNCTION(0x820B20B8, GrowableListSetCount);

// ---------------------------------------------------------------------------
// The 32-byte record pool

u32 FixedPool32Alloc(Guest& g, u32 pool) {
  FixedPool32& p = g.At<FixedPool32>(pool);
  u32 record = 0;
  if (p.used < p.capacity) {
    // With base 0x1000 and used = 3 the record is 0x1000 + 96 = 0x1060, and used becomes 4.
    record = p.base + 32 * p.used;
    p.used = p.used + 1;
  } else {
    record = p.free_head;
    if (record == 0) return 0;
    // The first word of a free record links to the next free one, so it has to be read before the
    // caller gets the record and writes over it. An exhausted pool has already returned 0, leaving
    // `live` as it was.
    g.At<FixedPool32>(pool).free_head = g.Read<u32>(record);
  }
  FixedPool32& q = g.At<FixedPool32>(pool);
  q.live = q.live + 1;
  return record;
}
GUEST_FUNCTION(0x820B2930, FixedPool32Alloc);

// ---------------------------------------------------------------------------
// Record copies: the listed fields only; the gaps between them stay.

namespace {
using Span = std::pair<u32, u32>;  // [from, to)
// Spans are half-open byte ranges relative to both addresses. Each is moved on its own, so bytes
// between spans, and past the last one, keep the destination's values.
template <size_t N>
void CopySpans(Guest& g, u32 destination, u32 source, const Span (&spans)[N]) {
  for (const auto& [from, to] : spans) std::memmove(g.Host(destination + from), g.Host(source + from), to - from);
}
// Here only byte 255 is skipped, because {252, 255} stops short of it. Spans that touch, such as
// {0, 240} and {240, 252}, copy the same bytes as one longer span would.
constexpr Span kRecordE[] = {{0, 240}, {240, 252}, {252, 255}, {256, 280}};
constexpr Span kRecordA[] = {{0, 40}, {40, 44}, {48, 160}};
constexpr Span kRecordB[] = {{0, 40}, {40, 44}, {48, 176}, {176, 184}, {192, 224}, {224, 225}};
constexpr Span kRecordC[] = {{0, 48}, {48, 72}, {72, 76}};
constexpr Span kRecordD[] = {{0, 16}, {16, 64}, {64, 70}, {72, 80}, {80, 82}};
}  // namespace

void VectorRecordEAssign(Guest& g, u32 destination, u32 source) { CopySpans(g, destination, source, kRecordE); }
GUEST_FUNCTION(0x820B1970, VectorRecordEAssign);
void VectorRecordAAssign(Guest& g, u32 destination, u32 source) { CopySpans(g, destination, source, kRecordA); }
GUEST_FUNCTION(0x820B1A88, VectorRecordAAssign);
void VectorRecordBAssign(Guest& g, u32 destination, u32 source) { CopySpans(g, destination, source, kRecordB); }
GUEST_FUNCTION(0x820B1B28, VectorRecordBAssign);
void VectorRecordCAssign(Guest& g, u32 destination, u32 source) { CopySpans(g, destination, source, kRecordC); }
void VectorRecordDAssign(Guest& g, u32 destination, u32 source) { CopySpans(g, destination, source, kRecordD); }
GUEST_FUNCTION(0x820B22B8, VectorRecordDAssign);

void FreeGlobalBuffers(Guest& g) {
  for (u32 i = 0; i < 4; ++i) {
    if (const u32 block = g.Read<u32>(guest::platform::title::kResultBuffers + 4 * i); block != 0) {
      g.Call(guest::core::routine::FreeToOwningHeap, block);
    }
  }
}
GUEST_FUNCTION(0x820B1258, FreeGlobalBuffers);

// ---------------------------------------------------------------------------
// Pair-table queries

namespace {
// The pair array of the owner's table, 0 when the handle is dead.
u32 PairArray(Guest& g, u32 owner) {
  // The path is owner, object, handle, target, record, and the record's first word is the pair
  // array. The handle is resolved anew on each query, so no address is kept between calls.
  const u32 object = g.Read<u32>(owner + pair_table::kOwnerObject);
  const u32 target = core::ResolveHandle(g, g.Read<u32>(object + pair_table::kHandle));
  if (target == 0) return 0;
  const u32 record = g.Read<u32>(target + pair_table::kTargetRecord);
  return record == 0 ? 0 : g.Read<u32>(record);
}

// Indices outside the counts answer false.
u32 HasEntries(Guest& g, u32 owner, u32 i, u32 j, u32 side) {
  const u32 pairs = PairArray(g, owner);
  if (i >= core::CountedArrayCount(g, pairs)) return 0;
  // A pair is two 4-byte array addresses and `side` is the byte offset of the one wanted: i = 2
  // with side = 4 reads pairs + 20. Each index is checked against its array's count before the
  // element is read.
  const u32 pointers = g.Read<u32>(pairs + 8 * i + side);
  if (j >= core::CountedArrayCount(g, pointers)) return 0;
  const u32 entry = g.Read<u32>(pointers + 4 * j);
  return core::CountedArrayCount(g, entry) != 0 ? 1 : 0;
}
}  // namespace

u32 PairTableCount(Guest& g, u32 owner) { return core::CountedArrayCount(g, PairArray(g, owner)); }
u32 PairTableFirstHasEntries(Guest& g, u32 owner, u32 i, u32 j) { return HasEntries(g, owner, i, j, 0); }
u32 PairTableSecondHasEntries(Guest& g, u32 owner, u32 i, u32 j) { return HasEntries(g, owner, i, j, 4); }

// ---------------------------------------------------------------------------
// Float arrays and owned block sets

// An index above the count appends: the old array is never read past its end.
u32 FloatArrayInsertAt(Guest& g, u32 array_ref, s32 index, u32 value) {
  const u32 n = core::CountedArrayCount(g, g.Read<u32>(array_ref));
  // The sign is tested before the cast. Cast first, -1 would become the largest unsigned value and
  // be clamped to n, turning an insertion at the front into an append.
  const u32 position = index < 0 ? 0 : std::min(static_cast<u32>(index), n);
  const u32 fresh = g.Call(guest::script::routine::NewPointerArray, array_ref, n + 1);
  if (fresh == 0) return 0;
  const u32 old = g.Read<u32>(array_ref);
  // `from` advances only when an old element is taken, so inserting 9 at index 1 of {1, 2, 3}
  // gives {1, 9, 2, 3}. Values move as raw words, and `value` is read while the old array still
  // exists, so it may point into that array.
  for (u32 i = 0, from = 0; i <= n; ++i) {
    g.Write<u32>(fresh + 4 * i, i == position ? g.Read<u32>(value) : g.Read<u32>(old + 4 * from++));
  }
  // The free is given the slot, not the block, so it must run while the slot still holds the old
  // array. Storing `fresh` first would put the new array up for freeing.
  g.Call(guest::core::routine::FreeCountedArray, array_ref);
  g.Write<u32>(array_ref, fresh);
  return 1;
}
GUEST_FUNCTION(0x820E3F20, FloatArrayInsertAt);

void ReleaseOwnedBlockSet(Guest& g, u32 owner) {
  const u32 set = g.Read<u32>(owner + gpu_block_set::kOwnerSet);
  if (set == 0) return;
  // The set's contents are released before the block that describes them. Clearing the owner's
  // slot at the end makes a second call return at the null test.
  GpuBlockSetRelease(g, set);
  g.Call(guest::core::routine::FreeToOwningHeap, set);
  g.Write<u32>(owner + gpu_block_set::kOwnerSet, 0);
}
GUEST_FUNCTION(0x820E3268, ReleaseOwnedBlockSet);

}  // namespace corvale::guest::platform
