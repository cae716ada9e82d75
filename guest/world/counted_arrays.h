#pragma once

#include <cstring>

#include "guest/core/memory.h"
#include "guest/kit/kit.h"
#include "guest/world/routines.h"

// Counted arrays of the world classes: allocation in the heap that holds an
// anchor address, the count-setting resizes, release and clearing, and the
// per-element visitors and writer.
namespace corvale::guest::world {

// An allocator without a guest address of its own (the 52- and 92-byte
// arrays are guest/platform's NewArrayOf52 and NewArrayOf92).
u32 NewPointerArray(Guest& g, u32 anchor, s32 count);

// Count-setting resizes (slot, wanted count, address of the fill element):
// true when the array has the wanted count afterwards, false when a new
// array could not be had (the old one stays as it was).
bool SetCount52(Guest& g, u32 slot, s32 count, u32 fill);
bool SetCount48(Guest& g, u32 slot, s32 count, u32 fill);
bool SetCount32(Guest& g, u32 slot, s32 count, u32 fill);
bool PointerArraySetCount(Guest& g, u32 slot, s32 count, u32 fill);
bool SetCount128(Guest& g, u32 slot, s32 count, u32 fill);
bool SetCount24(Guest& g, u32 slot, s32 count, u32 fill);
bool SetCount14(Guest& g, u32 slot, s32 count, u32 fill);
bool SetCount8(Guest& g, u32 slot, s32 count, u32 fill);
bool SetCount92(Guest& g, u32 slot, s32 count, u32 fill);

u32 ResizeArray64(Guest& g, u32 slot, s32 count, u32 fill);
u32 ResizeArray160(Guest& g, u32 slot, s32 count, u32 fill);
u32 ResizeArray240(Guest& g, u32 slot, s32 count, u32 fill);
u32 ResizeArray16(Guest& g, u32 slot, s32 count, u32 fill);
u32 ResizeArray4(Guest& g, u32 slot, s32 count, u32 fill);
void ResizeOwnedObjectArray(Guest& g, u32 slot, s32 count);
u32 AssignArray8(Guest& g, u32 destination, u32 source);
void VisitArray12(Guest& g, u32 slot, u32 visitor);
void VisitArray8(Guest& g, u32 slot, u32 visitor);
void TracePairArray(Guest& g, u32 slot, u32 reader);
void TraceArray14(Guest& g, u32 slot, u32 reader);
void WriteArray32(Guest& g, u32 slot, u32 stream);

void FreeObjectArray(Guest& g, u32 slot);
void DestroyArray92(Guest& g, u32 slot);

// Growable holders {data, count, capacity} of 80-byte, 256-byte and word
// elements: the count set in one step by guest/platform's grow
// (ReserveBlocksOf80, ReserveBlocksOf256, ReserveWords), new elements copied
// from the fill.
void ResizeHolder80(Guest& g, u32 holder, s32 count, u32 fill);
void ResizeHolder256(Guest& g, u32 holder, s32 count, u32 fill);
void ResizeHolderWord(Guest& g, u32 holder, s32 count, u32 fill);

// 112-byte transform records and 288-byte body records (both on 16-byte
// boundaries): kept elements and copies of the fill, byte for byte. Inline,
// for the areas that resize them without linking this one.
namespace counted_records {
template <u32 Size>
inline void CopyRecord(Guest& g, u32 destination, u32 source) {
  std::memmove(g.Host(destination), g.Host(source), Size);
}
inline u32 Allocate112(Guest& g, u32 anchor, s32 count) { return g.Call(guest::world::routine::AllocateArray112, anchor, count); }
inline u32 Allocate288(Guest& g, u32 anchor, s32 count) { return g.Call(guest::world::routine::AllocateArray288, anchor, count); }
inline void Release(Guest& g, u32 slot) { g.Call(guest::world::routine::FreeAlignedCountedArray, slot); }
}  // namespace counted_records
inline bool ResizeArray112(Guest& g, u32 slot, s32 count, u32 fill) {
  static constexpr core::CountedResize kForm{112, &counted_records::Allocate112, &counted_records::CopyRecord<112>,
                                             &counted_records::Release};
  return core::SetCountedArrayCount(g, slot, count, fill, kForm);
}
inline bool ResizeBodyArray(Guest& g, u32 slot, s32 count, u32 fill) {
  static constexpr core::CountedResize kForm{288, &counted_records::Allocate288, &counted_records::CopyRecord<288>,
                                             &counted_records::Release};
  return core::SetCountedArrayCount(g, slot, count, fill, kForm);
}

}  // namespace corvale::guest::world
