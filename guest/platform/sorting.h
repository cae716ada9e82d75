#pragma once

#include "guest/kit/kit.h"

// Ordering of title data: merge sorts over intrusive lists (links rewritten in
// place, nothing allocated), bound searches over arrays of record pointers,
// three-way comparisons and a random integer in a closed range.
namespace corvale::guest::platform {

// Sorts the chain (next pointer 52 bytes into each record) whose head word is
// at `head_address` by DrawOrderLess.
void ChainMergeSort(Guest& g, u32 head_address, u32 context);
// Sorts the circular doubly linked list (next at 4, previous at 8) whose head
// word is at `head_address` by KeyLess; the result is a ring again.
void RingMergeSort(Guest& g, u32 head_address, u32 context);
// Binary searches over [first, last) of an array of record pointers for the
// record array[key_index] (signed key 8 bytes in).
s32 LowerBoundByKey(Guest& g, u32 array, s32 first, s32 last, s32 key_index);
s32 UpperBoundByKey(Guest& g, u32 array, s32 first, s32 last, s32 key_index);
// -1, 0 or 1 by RecordLess.
s8 CompareThreeWay(Guest& g, u32 a, u32 b);
// -1, 0 or 1 for two 16-byte float vectors, through the title's permute
// control of the lane masks.
s32 CompareVectorsThreeWay(Guest& g, u32 a, u32 b);
s32 RandomIntInRange(Guest& g, s32 lo, s32 hi);

// The ordering predicates.
// Non-zero when a comes before b in a draw chain.
u8 DrawOrderLess(Guest& g, u32 context, u32 a, u32 b);
// 1 when the key of a (its virtual slot 3) is below that of b, unsigned.
u32 KeyLess(Guest& g, u32 context, u32 a, u32 b);

inline constexpr u32 kChainNext = 52;
inline constexpr u32 kRingNext = 4;
inline constexpr u32 kRingPrevious = 8;
inline constexpr u32 kKeyedRecordKey = 8;  // s32

}  // namespace corvale::guest::platform
