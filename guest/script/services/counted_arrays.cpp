// Counted arrays of the script classes: record allocators, resize, copy and
// insert, and the sorts and searches over pointer ranges and sort records.
#include "guest/script/services/counted_arrays.h"

#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/input/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"
#include "guest/world/trees_and_heaps.h"

namespace corvale::guest::script {

namespace {

constexpr core::ArrayShape kRecords56{56, false, 4, true};
constexpr core::ArrayShape kRecords512{512, false, 2, true};

void FreeInPlace(Guest& g, u32 slot) { g.Call(guest::core::routine::FreeCountedArray, slot); }

template <u32 Bytes>
void CopyRecord(Guest& g, u32 destination, u32 source) {
  // Both addresses are guest memory, so the bytes move as they are with no byte-order conversion.
  // memmove also allows source and destination to overlap.
  std::memmove(g.Host(destination), g.Host(source), Bytes);
}

// There is no bounds check here: a negative index would wrap to a huge offset, so callers must
// pass indices inside the array.
u32 At(const Guest& g, u32 array, s32 index) { return g.Read<u32>(array + 4 * static_cast<u32>(index)); }

// True when a must come strictly before b. The searches, sort and merge below rely on a false
// answer for equal entries to keep them in their existing order. Only the low byte of the
// comparator's result counts.
bool Before(Guest& g, u32 comparator, u32 a, u32 b) {
  return (g.Call(guest::script::routine::CompareBySortKeys, comparator, a, b) & 0xFF) != 0;
}

}  // namespace

u32 NewRecordArray56(Guest& g, u32 anchor, s32 count) { return core::AllocateCountedArray(g, anchor, count, kRecords56); }
u32 NewCountedArray512(Guest& g, u32 anchor, s32 count) {
  return core::AllocateCountedArray(g, anchor, count, kRecords512);
}

// The per-size operations, bundled as element size, allocator, release and copy, are handed to
// Resize and Assign as a template argument.
const render::typed_arrays::ArrayKind kArray56{56, &NewRecordArray56, &FreeInPlace, &CopyRecord<56>};
const render::typed_arrays::ArrayKind kArray512{512, &NewCountedArray512, &FreeInPlace, &CopyRecord<512>};

u32 Array56SetCount(Guest& g, u32 slot, s32 wanted, u32 fill) {
  return render::typed_arrays::Resize<kArray56>(g, slot, wanted, fill);
}
GUEST_FUNCTION(0x821C2158, Array56SetCount);

u32 Array512Assign(Guest& g, u32 destination, u32 source) {
  return render::typed_arrays::Assign<kArray512>(g, destination, source);
}

// Callers pass an index no greater than the count; a larger one appends
// rather than reading past the old array.
u32 PointerArrayInsertAt(Guest& g, u32 slot, s32 index, u32 value) {
  // The insertion builds a new array of n + 1 entries rather than growing the old one. A negative
  // index is clamped to 0. With three entries and index 1 the result is old[0], the new entry,
  // old[1], old[2]. With n = 0 the one pass of the loop takes the new entry and never touches the
  // old array.
  const u32 old = g.Read<u32>(slot);
  const u32 n = core::CountedArrayCount(g, old);
  const u32 at = index < 0 ? 0 : static_cast<u32>(index) > n ? n : static_cast<u32>(index);
  const u32 data = g.Call(guest::script::routine::NewPointerArray, slot, static_cast<s32>(n + 1));
  // On a failed allocation the slot still holds the old array, unchanged.
  if (data == 0) return 0;
  for (u32 i = 0, from = 0; i <= n; ++i) {
    // `value` is the address of the word to insert, not the word itself. It is read while the old
    // array still exists, so it may point into that array.
    g.Write<u32>(data + 4 * i, i == at ? g.Read<u32>(value) : g.Read<u32>(old + 4 * from++));
  }
  // The release works on whatever the slot holds, so it must come before the new array is stored
  // there; the other way round it would release the new one.
  FreeInPlace(g, slot);
  g.Write<u32>(slot, data);
  return 1;
}
GUEST_FUNCTION(0x821C1FC8, PointerArrayInsertAt);

namespace {

constexpr u32 kRecord = 20;

// Pairs compare by the first word and then, on a tie, by the second, both unsigned.
std::pair<u32, u32> Keys(const Guest& g, u32 record) { return {g.Read<u32>(record), g.Read<u32>(record + 4)}; }

void SwapRecords(Guest& g, u32 a, u32 b) {
  u8 kept[kRecord];
  std::memcpy(kept, g.Host(a), kRecord);
  // a and b can be the same record, as when the largest is already last, so this copy has to allow
  // overlap.
  std::memmove(g.Host(a), g.Host(b), kRecord);
  std::memcpy(g.Host(b), kept, kRecord);
}

}  // namespace

// Selection sort over the inclusive address range first to last: each pass swaps the largest
// remaining record to the end and shortens the range by one. Its time grows with the square of the
// count, and records with equal keys may change their relative order.
void SortRecordsByKeyPair(Guest& g, u32 first, u32 last) {
  while (last > first) {
    u32 largest = first;
    for (u32 r = first + kRecord; r <= last; r += kRecord) {
      if (Keys(g, largest) < Keys(g, r)) largest = r;
    }
    SwapRecords(g, largest, last);
    last -= kRecord;
  }
}

// The larger part of each partition is pushed and the smaller one sorted
// next, so the stack never holds more than log2(count) ranges.
void SortRecordArray(Guest& g, u32 first, u32 count, u32) {
  // This also keeps a count of 0 from wrapping the address of the last record computed below.
  if (count < 2) return;
  constexpr int kStack = 32;
  u32 low_stack[kStack], high_stack[kStack];
  int depth = 0;
  u32 lo = first;
  u32 hi = first + kRecord * (count - 1);
  auto greater = [&](u32 a, u32 b) { return Keys(g, a) > Keys(g, b); };
  auto equal = [&](u32 a, u32 b) { return Keys(g, a) == Keys(g, b); };
  for (;;) {
    // Both ends are inclusive, so ten records give hi = lo + 180 and a size of 180 / 20 + 1 = 10.
    // Ranges of up to eight records go to the selection sort.
    const u32 size = (hi - lo) / kRecord + 1;
    if (size <= 8) {
      SortRecordsByKeyPair(g, lo, hi);
    } else {
      // The middle record is the pivot. The three swaps leave lo <= mid <= hi by key, so both end
      // records are already on a correct side and the scans can start just inside them.
      u32 mid = lo + (size / 2) * kRecord;
      if (greater(lo, mid)) SwapRecords(g, lo, mid);
      if (greater(lo, hi)) SwapRecords(g, lo, hi);
      if (greater(mid, hi)) SwapRecords(g, mid, hi);
      u32 loguy = lo;
      u32 higuy = hi;
      for (;;) {
        // The upward scan takes the part below the pivot first, stopping at mid without comparing
        // the pivot to itself. If it reaches mid, the second loop steps over the pivot and goes on
        // above it, possibly ending one record past hi.
        if (mid > loguy) {
          do loguy += kRecord;
          while (loguy < mid && !greater(loguy, mid));
        }
        if (mid <= loguy) {
          do loguy += kRecord;
          while (loguy <= hi && !greater(loguy, mid));
        }
        do higuy -= kRecord;
        while (higuy > mid && greater(higuy, mid));
        if (higuy < loguy) break;
        SwapRecords(g, loguy, higuy);
        // The pivot is tracked by address, so when the swap has just moved it to loguy, mid has to
        // follow.
        if (mid == higuy) mid = loguy;
      }
      // Records equal to the pivot next to the split are already in place. Stepping higuy down
      // over them, first above mid and then below it, leaves them out of both parts and saves work
      // when there are many duplicates.
      higuy += kRecord;
      if (mid < higuy) {
        do higuy -= kRecord;
        while (higuy > mid && equal(higuy, mid));
      }
      if (mid >= higuy) {
        do higuy -= kRecord;
        while (higuy > lo && equal(higuy, mid));
      }
      const bool low_larger = higuy - lo >= hi - loguy;
      const u32 big_lo = low_larger ? lo : loguy, big_hi = low_larger ? higuy : hi;
      const u32 small_lo = low_larger ? loguy : lo, small_hi = low_larger ? hi : higuy;
      // A part with fewer than two records is dropped. That covers loguy one record past hi: hi -
      // loguy then wraps to a large unsigned value, so the empty upper part counts as the larger,
      // fails this test, and the lower part is sorted next.
      if (big_lo < big_hi) {
        if (depth < kStack) {
          low_stack[depth] = big_lo;
          high_stack[depth] = big_hi;
          ++depth;
        } else {
          SortRecordsByKeyPair(g, big_lo, big_hi);  // unreachable below 2^32 records
        }
      }
      if (small_lo < small_hi) {
        lo = small_lo;
        hi = small_hi;
        continue;
      }
    }
    if (depth == 0) return;
    --depth;
    lo = low_stack[depth];
    hi = high_stack[depth];
  }
}

// Returns the first index in [first, end) whose entry does not sort before the key, or end if
// there is none. The range must already be sorted; the key's own index may lie outside it, as in
// the merge below.
s32 LowerBoundByComparator(Guest& g, u32 array, s32 first, s32 end, s32 key_index, u32 comparator) {
  const u32 key = At(g, array, key_index);
  for (s32 n = end - first; n > 0;) {
    const s32 half = n / 2;
    const s32 mid = first + half;
    if (Before(g, comparator, At(g, array, mid), key)) {
      first = mid + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return first;
}

// Returns the first index in [first, end) whose entry the value sorts before, so unlike
// LowerBoundByComparator it passes over equal entries.
s32 UpperBoundIndex(Guest& g, u32 array, s32 first, s32 end, s32 value_index, u32 comparator) {
  const u32 value = At(g, array, value_index);
  for (s32 n = end - first; n > 0;) {
    const s32 half = n / 2;
    const s32 mid = first + half;
    if (Before(g, comparator, value, At(g, array, mid))) {
      n = half;
    } else {
      first = mid + 1;
      n -= half + 1;
    }
  }
  return first;
}

// Insertion sort of the half-open range [first, end). An entry moves only past entries it strictly
// precedes, so equal ones keep their order. It is held in a local because the shift overwrites its
// place.
void SortPointerRange(Guest& g, u32 array, s32 first, s32 end, u32 comparator) {
  for (s32 i = first + 1; i < end; ++i) {
    const u32 entry = At(g, array, i);
    s32 j = i;
    for (; j > first && Before(g, comparator, entry, At(g, array, j - 1)); --j) {
      g.Write<u32>(array + 4 * static_cast<u32>(j), At(g, array, j - 1));
    }
    g.Write<u32>(array + 4 * static_cast<u32>(j), entry);
  }
}
GUEST_FUNCTION(0x821993B8, SortPointerRange);

namespace {

void Swap(Guest& g, u32 array, s32 a, s32 b) {
  const u32 kept = At(g, array, a);
  g.Write<u32>(array + 4 * static_cast<u32>(a), At(g, array, b));
  g.Write<u32>(array + 4 * static_cast<u32>(b), kept);
}

}  // namespace

// Merges the adjacent sorted runs [first, middle) and [middle, last) in place, without a buffer.
// Take 1 4 6 and 2 3: cut1 = 1 (entry 4), the search gives cut2 = 5, and rotating makes 1 2 3 4 6
// with new_middle = 3. The pair 1 and 2 3 is merged by the call; the rest has an empty second run
// and ends the loop.
void PointerArrayMergeRuns(Guest& g, u32 slot, s32 first, s32 middle, s32 last, s32 length1, s32 length2,
                           u32 comparator) {
  const u32 array = g.Read<u32>(slot);
  while (length1 != 0 && length2 != 0) {
    // Two single entries must be settled here: halving a length of 1 gives 0, so the cuts below
    // could leave both lengths unchanged and the loop would not end.
    if (length1 + length2 == 2) {
      if (Before(g, comparator, At(g, array, middle), At(g, array, first))) Swap(g, array, first, middle);
      return;
    }
    s32 cut1, cut2, part1, part2;
    // The longer run is halved and the matching cut searched in the other. Lower bound on the
    // second run and upper bound on the first keep equal entries of the first run ahead of those
    // of the second.
    if (length2 < length1) {
      part1 = length1 / 2;
      cut1 = first + part1;
      cut2 = LowerBoundByComparator(g, array, middle, last, cut1, comparator);
      part2 = cut2 - middle;
    } else {
      part2 = length2 / 2;
      cut2 = middle + part2;
      cut1 = UpperBoundIndex(g, array, first, middle, cut2, comparator);
      part1 = cut1 - first;
    }
    world::RotateRange(g, array, cut1, middle, cut2);
    const s32 new_middle = cut1 + part2;
    // Only the left half recurses; the right half, which still ends at last, continues in this
    // loop.
    g.Call(guest::script::routine::PointerArrayMergeRuns, slot, first, cut1, new_middle, part1, part2, comparator);
    first = new_middle;
    middle = cut2;
    length1 -= part1;
    length2 -= part2;
  }
}
GUEST_FUNCTION(0x821C5800, PointerArrayMergeRuns);

namespace {

// A floor for the size check, not the real element size: with 100 bits left, a count of 51 is
// refused and 50 goes on to the resize.
constexpr s64 kLeastElementBits = 2;

// (slot, count, fill) -> true when the slot now holds `count` elements.
using BitArrayResize = bool (*)(Guest& g, u32 slot, s32 count, u32 fill);
using BitElementRead = void (*)(Guest& g, u32 element, Ptr<core::BitStream> stream);

template <auto& Routine>
bool ResizeTo(Guest& g, u32 slot, s32 count, u32 fill) {
  g.Call(Routine, slot, count, fill);
  // Success is judged by the count the slot holds afterwards, not by the resize routine's return
  // value.
  return count <= 0 || core::CountedArrayCount(g, g.Read<u32>(slot)) == static_cast<u32>(count);
}

void ReadBitArray(Guest& g, u32 slot, Ptr<core::BitStream> stream, u32 element_bytes, BitArrayResize resize,
                  u32 fill, BitElementRead read) {
  GuestFrame frame(g, 16);
  const u32 count_word = frame.Locals();
  g.Call(guest::core::routine::BitStreamReadU32, stream, count_word, 32, u8{1});
  const s32 count = g.Read<s32>(count_word);
  core::BitStream& s = g[stream];
  // The capacity is in bytes and the cursor in bits; the 64-bit arithmetic keeps the
  // multiplication by 8 from overflowing.
  const s64 end = 8 * static_cast<s64>(s.capacity.value());
  const s64 left = end - s.cursor.value();
  if (count > 0 && static_cast<s64>(count) * kLeastElementBits > left) {
    GUEST_LOG_ONCE(kWarning, "corvale: a bit-stream array count of {} for {:08X} does not fit the stream; not read",
                   count, slot);
    // The elements' bits were not consumed, so the cursor goes to the end to keep later reads from
    // taking them for other fields. The slot keeps its former array.
    g[stream].cursor = static_cast<s32>(end);
    return;
  }
  // A zero or negative count still resizes, to 0, so the slot does not keep old elements. `fill`
  // is the guest address of the fill value.
  const bool resized = resize(g, slot, count > 0 ? count : 0, fill);
  if (count <= 0) return;
  if (!resized) {
    GUEST_LOG_ONCE(kWarning, "corvale: no room for a bit-stream array of {} at {:08X}; the stream is passed over",
                   count, slot);
    g[stream].cursor = static_cast<s32>(end);
    return;
  }
  // The array address is taken only now, since the resize may have replaced the array.
  const u32 data = g.Read<u32>(slot);
  for (u32 i = 0; i < static_cast<u32>(count); ++i) read(g, data + i * element_bytes, stream);
}

void ReadFloatElement(Guest& g, u32 element, Ptr<core::BitStream> stream) {
  g.Call(guest::core::routine::BitStreamReadFloat, stream, element, u8{1});
}
void ReadObjectRefElement(Guest& g, u32 element, Ptr<core::BitStream> stream) {
  g.Call(guest::core::routine::BitStreamReadObjectRef, element, stream);
}
void ReadU16Element(Guest& g, u32 element, Ptr<core::BitStream> stream) {
  GuestFrame frame(g, 16);
  // The value is received as a 32-bit word in the frame and then narrowed; reading straight into a
  // 2-byte element would spill over its neighbour.
  g.Call(guest::core::routine::BitStreamReadU32, stream, frame.Locals(), 16, u8{1});
  g.Write<u16>(element, static_cast<u16>(g.Read<u32>(frame.Locals())));
}

}  // namespace

void FloatArrayReadBits(Guest& g, u32 slot, Ptr<core::BitStream> stream) {
  ReadBitArray(g, slot, stream, 4, &ResizeTo<guest::input::routine::FloatArrayResize>, guest::core::title::kFloatZero,
               &ReadFloatElement);
}
GUEST_FUNCTION(0x821C5378, FloatArrayReadBits);

void PointerArrayReadObjectRefs(Guest& g, u32 slot, Ptr<core::BitStream> stream) {
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), 0);
  ReadBitArray(g, slot, stream, 4, &ResizeTo<guest::world::routine::PointerArraySetCountAt>, frame.Locals(),
               &ReadObjectRefElement);
}

void BitStreamReadU16Array(Guest& g, u32 slot, Ptr<core::BitStream> stream) {
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), 0);
  ReadBitArray(g, slot, stream, 2, &ResizeTo<guest::input::routine::U16ArrayResize>, frame.Locals(),
               &ReadU16Element);
}
GUEST_FUNCTION(0x821C54F8, BitStreamReadU16Array);

namespace {
void ReadByteElement(Guest& g, u32 element, Ptr<core::BitStream> stream) {
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadU32, stream, frame.Locals(), 8, u8{1});
  g.Write<u8>(element, static_cast<u8>(g.Read<u32>(frame.Locals())));
}
}  // namespace

void ReadCompactIntArray(Guest& g, u32 slot, Ptr<core::BitStream> stream, u32 element_bytes) {
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), 0);
  // Any size other than 1 is read as 2-byte elements.
  if (element_bytes == 1) {
    ReadBitArray(g, slot, stream, 1, &ResizeTo<guest::render::routine::ByteArrayResize>, frame.Locals(),
                 &ReadByteElement);
  } else {
    ReadBitArray(g, slot, stream, 2, &ResizeTo<guest::input::routine::U16ArrayResize>, frame.Locals(),
                 &ReadU16Element);
  }
}

// The counts go out as the u16 array writer writes its own (the inner
// arrays are written by it).
namespace {
template <class Write>
void WriteEachWord(Guest& g, u32 slot, Ptr<core::BitStream> stream, Write&& write) {
  const u32 data = g.Read<u32>(slot);
  const u32 n = core::CountedArrayCount(g, data);
  // The count goes out first as 32 bits, the width ReadBitArray takes it in with.
  g.Call(guest::core::routine::BitStreamWriteS32, stream, static_cast<s32>(n), 32, u8{1});
  for (u32 i = 0; i < n; ++i) write(data + 4 * i);
}
}  // namespace

void WriteObjectRefArray(Guest& g, u32 slot, Ptr<core::BitStream> stream) {
  WriteEachWord(g, slot, stream, [&](u32 element) { g.Call(guest::core::routine::BitStreamWriteObjectRef, element, stream); });
}
GUEST_FUNCTION(0x82198FB0, WriteObjectRefArray);

void WriteU16ArrayArray(Guest& g, u32 slot, Ptr<core::BitStream> stream) {
  // Each element of the outer array is itself the slot of an inner array, so its address is passed
  // on, not the word in it.
  WriteEachWord(g, slot, stream, [&](u32 inner) { g.Call(guest::script::routine::WriteU16Array, inner, stream.address); });
}
GUEST_FUNCTION(0x821990C0, WriteU16ArrayArray);

namespace {
// The sized-form walk of a counted array: the count to the trace hook, then
// `visit` (element address, context) for each element of `stride` bytes.
template <class Visit>
void TraceEach(Guest& g, u32 slot, u32 context, u32 stride, Visit&& visit) {
  const u32 data = g.Read<u32>(slot);
  const u32 n = core::CountedArrayCount(g, data);
  g.Call(guest::script::routine::EmptyHook, context, n);
  for (u32 i = 0; i < n; ++i) visit(data + stride * i);
}
}  // namespace

void PairArrayTraceElements(Guest& g, u32 slot, u32 trace) {
  TraceEach(g, slot, trace, 8, [&](u32 pair) { g.Call(guest::script::routine::EmptyHook, trace, pair); });
}

void HandleArrayVisitHandles(Guest& g, u32 slot, u32 context) {
  TraceEach(g, slot, context, 8, [&](u32 pair) {
    g.Call(guest::core::routine::SerializeHandleTarget, pair, context);
    // The word at +4 is read after the call on the pair, so the hook receives it as it stands
    // then.
    g.Call(guest::script::routine::EmptyHook, context, g.Read<u32>(pair + 4));
  });
}
GUEST_FUNCTION(0x821C5700, HandleArrayVisitHandles);

void HandleArrayListVisitHandles(Guest& g, u32 slot, u32 context) {
  TraceEach(g, slot, context, 4,
            [&](u32 inner) { g.Call(guest::render::routine::SerializeHandleArray, inner, context); });
}

// The chunk's version is not looked at; it is opened as version 1. The raw
// word comes first, then the object record (one summary line of the loaders
// gives the other order; the step-by-step form is taken).
void LoadChunkWithObjectRecord(Guest& g, u32 record, u32 reader) {
  Chunk chunk(g, g.At<core::ChunkReader>(reader).handle, 1);
  chunk.Raw(record);
  // The object follows the raw word both in the chunk and in the record, and is read through the
  // chunk's own reader; the caller's reader only supplied the handle to open it.
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, record + 4, chunk.reader());
  chunk.Accept();
}
GUEST_FUNCTION(0x82199150, LoadChunkWithObjectRecord);

}  // namespace corvale::guest::script
