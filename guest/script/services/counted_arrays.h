#pragma once

// Counted arrays of the script classes: the allocators of 56- and 512-byte
// records, the resize, copy and insert over them, and the sorts and bound
// searches over pointer ranges and 20-byte records.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/render/typed_arrays.h"

namespace corvale::guest::script {

// (any address in the wanted heap, count) -> data or 0. A count of 0 or less,
// a size past 32 bits or a failing arena give 0 and allocate nothing.
u32 NewRecordArray56(Guest& g, u32 anchor, s32 count);
u32 NewCountedArray512(Guest& g, u32 anchor, s32 count);  // also NewArray512

extern const render::typed_arrays::ArrayKind kArray56, kArray512;
// (slot, wanted, address of the fill record) -> 1, or 0 when a positive count
// cannot be allocated (the slot unchanged).
u32 Array56SetCount(Guest& g, u32 slot, s32 wanted, u32 fill);
// (destination slot, source slot) -> the destination slot; a failed
// allocation leaves the destination empty.
u32 Array512Assign(Guest& g, u32 destination, u32 source);

// (slot, index, address of the new word) -> 1, or 0 when the one-longer array
// cannot be allocated. A negative index inserts at the front, one above the
// count appends.
u32 PointerArrayInsertAt(Guest& g, u32 slot, s32 index, u32 value);

// Bit-stream readers: a compact 32-bit count, the array resized to it, then
// each element compactly coded (at least 2 bits each). A count the stream's
// remaining bits cannot hold, or a resize that fails, reads no element: the
// array stays as it was and the cursor moves to the stream's end.
void FloatArrayReadBits(Guest& g, u32 slot, Ptr<core::BitStream> stream);
void PointerArrayReadObjectRefs(Guest& g, u32 slot, Ptr<core::BitStream> stream);
void BitStreamReadU16Array(Guest& g, u32 slot, Ptr<core::BitStream> stream);
// The same over a byte (element_bytes 1, 8-bit codes) or 16-bit array
// (element_bytes 2, 16-bit codes); each element keeps the code's low bits.
void ReadCompactIntArray(Guest& g, u32 slot, Ptr<core::BitStream> stream, u32 element_bytes);

// Bit-stream writers: the element count (low 30 bits; 0 for a null array)
// as a compact 32-bit number, then each element: an object reference, or a
// counted u16 array written the same way with 16 bits a value.
void WriteObjectRefArray(Guest& g, u32 slot, Ptr<core::BitStream> stream);
void WriteU16ArrayArray(Guest& g, u32 slot, Ptr<core::BitStream> stream);

// The pair-array step of the sized form: the count, then the address of each
// 8-byte pair, handed to the trace hook with the trace argument.
void PairArrayTraceElements(Guest& g, u32 slot, u32 trace);
// Handle visits of the sized form: the count to the trace hook, then for each
// 8-byte {handle, key} element its handle target and its key to the trace
// hook; the list form visits each 4-byte element as the slot of a counted
// handle array (the render area's handle array visit).
void HandleArrayVisitHandles(Guest& g, u32 slot, u32 context);
void HandleArrayListVisitHandles(Guest& g, u32 slot, u32 context);
// (record, chunk reader): a versioned chunk on the reader's stream handle
// holding 4 raw bytes for +0 and an object record for +4.
void LoadChunkWithObjectRecord(Guest& g, u32 record, u32 reader);

// 20-byte records ordered by the u32 at +0, then the u32 at +4 (unsigned):
// a selection sort of first..last inclusive that builds the tail from the back.
void SortRecordsByKeyPair(Guest& g, u32 first, u32 last);  // also SortRecordArray::ShortSort
// `count` records from `first` in the same order, by a quicksort with an
// explicit stack that hands ranges of 8 or fewer records to the sort above
// (which takes no use of the third argument).
void SortRecordArray(Guest& g, u32 first, u32 count, u32 short_sort_argument);

// Searches and the insertion sort over u32 entries array[first..end) under
// the comparator's CompareBySortKeys (context, a, b): a before b. The lower
// bound is also LowerBoundIndex, and CompareBySortKeys is also ComparatorLess.
s32 LowerBoundByComparator(Guest& g, u32 array, s32 first, s32 end, s32 key_index, u32 comparator);
s32 UpperBoundIndex(Guest& g, u32 array, s32 first, s32 end, s32 value_index, u32 comparator);
void SortPointerRange(Guest& g, u32 array, s32 first, s32 end, u32 comparator);
// Merges the sorted runs [first, middle) and [middle, last) of the pointer
// array in the slot in place, without a buffer.
void PointerArrayMergeRuns(Guest& g, u32 slot, s32 first, s32 middle, s32 last, s32 length1, s32 length2,
                           u32 comparator);

}  // namespace corvale::guest::script
