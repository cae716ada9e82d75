// Small routines the render objects share with the world registry: the
// first-fit search of a block pool, the sorting steps over arrays of record
// addresses, live objects gathered from a handle list, paired state records,
// value records and the static matrix.
#include <utility>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/world/trees_and_heaps.h"
#include "guest/world/world.h"
#include "runtime/base/log.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"
#include "guest/platform/audio.h"
#include "guest/platform/shader_program.h"
#include "guest/platform/sorting.h"
#include "guest/platform/stream_binding.h"

namespace corvale::guest::world {

namespace {

qel::log::LogCategory g_log("guest.world.shared", "World registry: shared routines");

}  // namespace

// ---------------------------------------------------------------------------
// Block pool

// A ring that does not come back to the rover ends after as many steps as
// there are descriptors; alignment 0 is the pool's default (no alignment when
// that is 0 too); a request that would pass the end of the address space fits
// no block.
u32 BlockPoolFindFreeBlock(Guest& g, u32 pool, u32 size, u32 alignment) {
  if (alignment == 0) alignment = g.Read<u32>(pool + kBlockDefaultAlignment);
  if (alignment == 0) alignment = 1;
  const u32 start = g.Read<u32>(pool + kBlockRover);
  u32 current = start;
  for (u32 step = 0; step < kBlockDescriptorCount && current != 0; ++step) {
    BlockDescriptor& d = g.At<BlockDescriptor>(current);
    const u32 base = d.start;
    const u64 aligned = (u64(base) + alignment - 1) / alignment * alignment;
    const u64 needed = aligned + size - base;
    const u32 word = d.size2;
    if ((word & 1) && aligned + size <= 0xFFFFFFFFu && (word >> 1) >= needed) {
      if ((word >> 1) == needed) {
        d.alignment = alignment;
        return current;
      }
      for (u32 i = 0; i < kBlockDescriptorCount; ++i) {
        const u32 spare = pool + kBlockDescriptors + sizeof(BlockDescriptor) * i;
        BlockDescriptor& s = g.At<BlockDescriptor>(spare);
        if ((s.size2 & ~1u) != 0) continue;
        s.start = base;
        s.alignment = alignment;
        s.size2 = static_cast<u32>(needed) * 2 | (s.size2 & 1);
        s.next = current;
        s.previous = d.previous.value();
        g.At<BlockDescriptor>(d.previous).next = spare;
        d.previous = spare;
        if (g.Read<u32>(pool + kBlockRover) == current) g.Write<u32>(pool + kBlockRover, spare);
        d.start = base + static_cast<u32>(needed);
        d.size2 = word - static_cast<u32>(needed) * 2;
        return spare;
      }
      return 0;
    }
    current = d.next;
    if (current == start) return 0;
  }
  QEL_LOG(g_log, qel::log::kError, "guest.world: the descriptor ring of block pool {:08X} does not come back", pool);
  return 0;
}
GUEST_FUNCTION(0x820E5130, BlockPoolFindFreeBlock);

// ---------------------------------------------------------------------------
// Sorts

namespace {

u32 At(const Guest& g, u32 array, s32 i) { return g.Read<u32>(array + 4 * static_cast<u32>(i)); }
void Swap(Guest& g, u32 array, s32 i, s32 j) {
  const u32 a = At(g, array, i);
  g.Write<u32>(array + 4 * static_cast<u32>(i), At(g, array, j));
  g.Write<u32>(array + 4 * static_cast<u32>(j), a);
}

bool KeyLess(const Guest& g, u32 p, u32 q) {
  if (p == 0 || q == 0) return p < q;
  return g.Read<s32>(p + 8) < g.Read<s32>(q + 8);
}

}  // namespace


void SortByKeyInsertion(Guest& g, u32 array, s32 first, s32 last) {
  for (s32 a = first + 1; a < last; ++a) {
    for (s32 j = a; j > first && KeyLess(g, At(g, array, j), At(g, array, j - 1)); --j) Swap(g, array, j, j - 1);
  }
}

void MergeByKeyInPlace(Guest& g, u32 array, s32 first, s32 middle, s32 last, s32 length1, s32 length2) {
  while (length1 != 0 && length2 != 0) {
    if (length1 + length2 == 2) {
      if (KeyLess(g, At(g, array, middle), At(g, array, first))) Swap(g, array, first, middle);
      return;
    }
    s32 cut1, cut2, part1, part2;
    if (length2 < length1) {
      part1 = length1 / 2;
      cut1 = first + part1;
      cut2 = platform::LowerBoundByKey(g, array, middle, last, cut1);
      part2 = cut2 - middle;
    } else {
      part2 = length2 / 2;
      cut2 = middle + part2;
      cut1 = platform::UpperBoundByKey(g, array, first, middle, cut2);
      part1 = cut1 - first;
    }
    RotateRange(g, array, cut1, middle, cut2);
    const s32 new_middle = cut1 + part2;
    MergeByKeyInPlace(g, array, first, cut1, new_middle, part1, part2);
    first = new_middle;
    middle = cut2;
    length1 -= part1;
    length2 -= part2;
  }
}

namespace {
// Key order B of the record an element points at.
std::pair<s32, s32> KeyPair(const Guest& g, u32 element) {
  const u32 record = g.Read<u32>(element);
  return {g.Read<s32>(record + 24), g.Read<s32>(record + 28)};
}
}  // namespace

// The record-pointer sorts the render objects call. Indices are s32 in the
// guest; a range whose end is not past its first element sorts nothing.
void InsertionSortRecordPointers(Guest& g, u32 array, u32 first, u32 end) {
  SortByKeyInsertion(g, array, static_cast<s32>(first), static_cast<s32>(end));
}
GUEST_FUNCTION(0x820E7FC0, InsertionSortRecordPointers);

void MergeAdjacentRecordRuns(Guest& g, u32 array, u32 first, u32 mid, u32 end, u32 length1, u32 length2, u32) {
  MergeByKeyInPlace(g, array, static_cast<s32>(first), static_cast<s32>(mid), static_cast<s32>(end),
                    static_cast<s32>(length1), static_cast<s32>(length2));
}
GUEST_FUNCTION(0x820E8060, MergeAdjacentRecordRuns);

// [first, last] by the s32 pair at +24, +28: the first largest of what is
// left swaps to the back of it, which then shrinks by one; answers the last
// element's address as it ends. Equal keys do not keep their order.
u32 SelectionSortRecordPointers(Guest& g, u32 first, u32 last) {
  for (; first < last; last -= 4) {
    u32 best = first;
    for (u32 e = first + 4; e <= last; e += 4) {
      if (KeyPair(g, best) < KeyPair(g, e)) best = e;
    }
    const u32 kept = g.Read<u32>(best);
    g.Write<u32>(best, g.Read<u32>(last));
    g.Write<u32>(last, kept);
  }
  return last;
}
GUEST_FUNCTION(0x820E7F18, SelectionSortRecordPointers);

// ---------------------------------------------------------------------------
// Handle lists and state records

// The list has room for 8 objects on the guest stack; live objects past
// that are left out (logged). The category volume answers nothing, and
// neither does this: its callers, the sound channel records' step and the
// effect groups, read no result.
void CollectLiveHandles(Guest& g, s32 index, s32 count, u32 handles, float a, float b) {
  GuestFrame frame(g, 4 * kLiveHandleRoom);
  const u32 list = frame.Locals();
  u32 live = 0;
  for (s32 i = 0; i < count; ++i) {
    const u32 object = core::ResolveHandle(g, g.Read<u32>(handles + 4 * static_cast<u32>(i)));
    if (object == 0) continue;
    if (live == kLiveHandleRoom) {
      QEL_LOG(g_log, qel::log::kError, "guest.world: more than {} live handles; the rest are left out",
              kLiveHandleRoom);
      break;
    }
    g.Write<u32>(list + 4 * live++, object);
  }
  platform::ApplyCategoryVolume(g, static_cast<u32>(index), live, list, a, b);
}
GUEST_FUNCTION(0x820EA940, CollectLiveHandles);

// The material pass binds its stage entries through this: the entry of the
// pass in the set's first and second arrays (the second three records, 84
// bytes, after the first). Each 28-byte stage entry is a shader program (its
// binding elements first, its shader table at +20, its kind byte at +24),
// applied with the render context, the view record, the stage's selector
// and the material's source table word.
void ApplyStateRecordPair(Guest& g, u32 base, u32 context, u32 view, s32 index, u32 selector, u32 source_table_ptr) {
  const u32 first = base + 28 * static_cast<u32>(index);
  const u32 second = first + 84;
  if (first == 0 || second == 0) return;
  if (g.At<platform::ShaderProgramRecord>(first).shaders == 0 || g.At<platform::ShaderProgramRecord>(second).shaders == 0) return;
  platform::ShaderProgramApply(g, first, context, view, selector, source_table_ptr);
  platform::ShaderProgramApply(g, second, context, view, selector, source_table_ptr);
}
GUEST_FUNCTION(0x820E9058, ApplyStateRecordPair);

}  // namespace corvale::guest::world
