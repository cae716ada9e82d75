// The u32 set's subtree copy, the sorts of record-pointer arrays (by the
// pair at +24/+28, and the stable merge sort by the key at +8) and the key
// offset of an object reference.
#include <array>
#include <tuple>
#include <utility>

#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/render/ordered_trees.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

// ---------------------------------------------------------------------------
// U32 set subtree copy

namespace {

// Far deeper than a balanced tree of every node guest memory can hold.
constexpr u32 kCloneDepthLimit = 1024;

u32 CloneSubtreeAt(Guest& g, u32 owner, u32 source, u32 depth) {
  using T = ordered_tree::Links<4>;
  if (depth > kCloneDepthLimit) {
    GUEST_LOG_ONCE(kWarning, "corvale: a u32 set is deeper than {} levels (damaged or cyclic); its copy stops there",
                   kCloneDepthLimit);
    return 0;
  }
  const u32 node = g.Call(guest::world::routine::U32SetAllocNode, owner, source);
  if (node == 0) return 0;
  g.Write<u32>(node + 4, g.Read<u32>(node + 4) | (T::Word(g, source) & ordered_tree::kBlack));
  if (const u32 left = T::Left(g, source)) {
    const u32 copy = CloneSubtreeAt(g, owner, left, depth + 1);
    T::SetLeft(g, node, copy);
    if (copy != 0) T::SetParent(g, copy, node);
  }
  if (const u32 right = T::Right(g, source)) {
    const u32 copy = CloneSubtreeAt(g, owner, right, depth + 1);
    T::SetRight(g, node, copy);
    if (copy != 0) T::SetParent(g, copy, node);
  }
  return node;
}

}  // namespace

// (owner, source node): a copy of the subtree with the same values and
// colours; the new root's parent stays 0 for the caller to link. A node that
// cannot be allocated leaves its slot of the copy empty.
u32 CloneLinkedList(Guest& g, u32 owner, u32 source) { return CloneSubtreeAt(g, owner, source, 0); }
GUEST_FUNCTION(0x8210A4E0, CloneLinkedList);

// ---------------------------------------------------------------------------
// Record-pointer sort by (+24, +28), signed, ascending

namespace {

constexpr u32 kPendingRanges = 32;

bool PairLess(const Guest& g, u32 a, u32 b) {
  return std::pair{g.Read<s32>(a + 24), g.Read<s32>(a + 28)} < std::pair{g.Read<s32>(b + 24), g.Read<s32>(b + 28)};
}

void SwapWords(Guest& g, u32 a, u32 b) {
  const u32 kept = g.Read<u32>(a);
  g.Write<u32>(a, g.Read<u32>(b));
  g.Write<u32>(b, kept);
}

// Swaps the elements at `earlier` and `later` when the later sorts first.
void Order(Guest& g, u32 earlier, u32 later) {
  if (PairLess(g, g.Read<u32>(later), g.Read<u32>(earlier))) SwapWords(g, earlier, later);
}

}  // namespace

// A non-recursive quicksort over element addresses: ranges of at most eight
// elements go to the selection sort, larger ones are partitioned around the
// median of their first, middle and last elements; the larger part waits on
// the stack while the smaller goes on, so 32 pending ranges always suffice.
void SortRecordPointers(Guest& g, u32 elements, u32 count, u32) {
  if (count < 2) return;
  std::array<std::pair<u32, u32>, kPendingRanges> pending{};
  u32 waiting = 0;
  u32 first = elements, last = elements + 4 * (count - 1);
  for (;;) {
    bool have = true;
    if (last - first < 32) {
      g.Call(guest::world::routine::SelectionSortRecordPointers, first, last);
      have = false;
    } else {
      const u32 n = (last - first) / 4 + 1;
      u32 pivot_at = first + 4 * (n / 2);
      Order(g, first, pivot_at);
      Order(g, first, last);
      Order(g, pivot_at, last);
      const u32 pivot = g.Read<u32>(pivot_at);
      auto after = [&](u32 at) { return PairLess(g, pivot, g.Read<u32>(at)); };
      u32 left = first, right = last;
      for (;;) {
        do left += 4; while (left < last && !after(left));
        do right -= 4; while (right > pivot_at && after(right));
        if (right < left) break;
        SwapWords(g, left, right);
        if (pivot_at == right) {
          pivot_at = left;
        } else if (pivot_at == left) {
          pivot_at = right;
        }
      }
      auto equal = [&](u32 at) { return !PairLess(g, pivot, g.Read<u32>(at)) && !PairLess(g, g.Read<u32>(at), pivot); };
      while (right > first && equal(right)) right -= 4;
      std::pair<u32, u32> low{first, right}, high{left, last};
      if (high.second - high.first > low.second - low.first) std::swap(low, high);  // low: the larger
      const bool low_sorts = low.second > low.first, high_sorts = high.second > high.first;
      if (low_sorts && high_sorts && waiting < kPendingRanges) {
        pending[waiting++] = low;
        std::tie(first, last) = high;
      } else if (low_sorts) {
        // The smaller part has under two elements (or, never with real
        // counts, the stack is full and the larger part goes on first).
        if (high_sorts) {
          GUEST_LOG_ONCE(kWarning, "corvale: a record sort's pending ranges are full; sorting on with the larger part");
          g.CallBody<&SortRecordPointers>(guest::render::routine::SortRecordPointers, high.first, (high.second - high.first) / 4 + 1, 0);
        }
        std::tie(first, last) = low;
      } else {
        have = false;
      }
    }
    if (!have) {
      if (waiting == 0) return;
      std::tie(first, last) = pending[--waiting];
    }
  }
}
GUEST_FUNCTION(0x8210AD58, SortRecordPointers);

// ---------------------------------------------------------------------------
// Stable merge sort of [first, end) by the s32 at +8 (null entries first)

void SortByKey(Guest& g, u32 elements, u32 first, u32 end, u32 context) {
  const s32 from = static_cast<s32>(first), to = static_cast<s32>(end);
  if (to - from <= 11) {
    g.Call(guest::world::routine::InsertionSortRecordPointers, elements, first, end);
    return;
  }
  const u32 mid = static_cast<u32>((from + to) / 2);
  g.CallBody<&SortByKey>(guest::render::routine::SortByKey, elements, first, mid, context);
  g.CallBody<&SortByKey>(guest::render::routine::SortByKey, elements, mid, end, context);
  g.Call(guest::world::routine::MergeAdjacentRecordRuns, elements, first, mid, end, mid - first, end - mid, context);
}
GUEST_FUNCTION(0x8210C698, SortByKey);

// ---------------------------------------------------------------------------
// Key offset of an object reference

// (reference, base): the low half of the key word plus the base when the
// reference's target accepts its key, else -1.
s32 ElementRefGetSlotIndex(Guest& g, u32 reference, u32 base) {
  const Ptr<core::HandleRef> ref(reference);
  if ((g.Call(guest::world::routine::HandleRefHasMemberAt, ref, static_cast<s32>(base)) & 0xFF) == 0) return -1;
  return static_cast<s32>((g[ref].key & 0xFFFF) + base);
}
GUEST_FUNCTION(0x82108980, ElementRefGetSlotIndex);

}  // namespace corvale::guest::render
