#pragma once

#include "guest/kit/kit.h"

// Small typed helpers the title's object files share: counted arrays of
// several element types, growable arrays, a pool of 32-byte records, copies
// of five plain records, four global buffers, queries on a table reached
// through a handle, and the insertion into a counted array of floats.
namespace corvale::guest::platform {

// (anchor, count) -> data, or 0: for a count of 0 or less, a count whose
// byte size passes 32 bits, or when the arena of the anchor's heap fails.
u32 NewWordArrayA(Guest& g, u32 anchor, s32 count);
u32 NewWordArrayB(Guest& g, u32 anchor, s32 count);
u32 NewWordArrayC(Guest& g, u32 anchor, s32 count);
u32 NewPairArrayB(Guest& g, u32 anchor, s32 count);
u32 NewArrayOf48(Guest& g, u32 anchor, s32 count);
u32 NewArrayOf52(Guest& g, u32 anchor, s32 count);
u32 NewArrayOf92(Guest& g, u32 anchor, s32 count);
u32 NewArrayOf160(Guest& g, u32 anchor, s32 count);
u32 NewArrayOf240(Guest& g, u32 anchor, s32 count);

// Growable array {data, count, capacity}: count = n, and a larger block of
// 6 x ceil(n / 4) elements when the capacity is short; the old block is
// neither copied nor freed (the caller that held it does both). 1, or 0 when
// the block's byte size would pass 32 bits or the allocation fails (the array
// is then unchanged). The holders' resizes of guest/world grow through these.
u32 ReserveBlocks(Guest& g, u32 array, u32 n, u32 element, u32 alignment);
u32 ReserveBlocksOf80(Guest& g, u32 array, u32 n);
u32 ReserveBlocksOf256(Guest& g, u32 array, u32 n);
u32 ReserveWords(Guest& g, u32 array, u32 n);
// A growable list of 12-byte elements {data, count, capacity}: count :=
// `count`, with a larger block (the elements kept) when the capacity is short.
u32 GrowableListSetCount(Guest& g, u32 list, s32 count);

struct FixedPool32 {
  be<u32> base;
  be<u32> free_head;
  be<u32> capacity;
  be<u32> used;
  be<u32> live;
};
GUEST_SIZE(FixedPool32, 20);
u32 FixedPool32Alloc(Guest& g, u32 pool);

void VectorRecordEAssign(Guest& g, u32 destination, u32 source);
void VectorRecordAAssign(Guest& g, u32 destination, u32 source);
void VectorRecordBAssign(Guest& g, u32 destination, u32 source);
void VectorRecordCAssign(Guest& g, u32 destination, u32 source);
void VectorRecordDAssign(Guest& g, u32 destination, u32 source);

void FreeGlobalBuffers(Guest& g);

u32 PairTableCount(Guest& g, u32 owner);
u32 PairTableFirstHasEntries(Guest& g, u32 owner, u32 i, u32 j);
u32 PairTableSecondHasEntries(Guest& g, u32 owner, u32 i, u32 j);

// (address of the data pointer, index, address of the float) -> 1, or 0
// when the new array could not be allocated. A negative index inserts at the
// front, one above the count appends.
u32 FloatArrayInsertAt(Guest& g, u32 array_ref, s32 index, u32 value);
void ReleaseOwnedBlockSet(Guest& g, u32 owner);

namespace pair_table {
inline constexpr u32 kOwnerObject = 240;
inline constexpr u32 kHandle = 92;
inline constexpr u32 kTargetRecord = 448;
}  // namespace pair_table

}  // namespace corvale::guest::platform
