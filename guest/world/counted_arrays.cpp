// Counted arrays of the world classes. Every allocator is one shape (element
// size, plain or 16-byte aligned layout, arena alignment, diagnostics tag)
// over the core's counted-array allocation, which computes sizes in 64 bits
// and allocates nothing for a request past 32 bits; every resize is one copy
// rule over one count-setting routine. An array that cannot be replaced
// stays as it was.
#include "guest/world/counted_arrays.h"

#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/typed_arrays.h"
#include "guest/world/counted_array_release.h"
#include "guest/world/world.h"
#include "runtime/base/log.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"
#include "guest/kit/least_forms.h"

namespace corvale::guest::world {

namespace {

qel::log::LogCategory g_log("guest.world", "World object registry");

constexpr core::ArrayShape kShape1{1, false, 1, true};
constexpr core::ArrayShape kShape2{2, false, 2, true};
constexpr core::ArrayShape kShape6{6, false, 2, true};
constexpr core::ArrayShape kShape14{14, false, 2, true};
constexpr core::ArrayShape kShape16A2{16, false, 2, true};
constexpr core::ArrayShape kShape16Packed{16, false, 4, true};
constexpr core::ArrayShape kShape40{40, false, 4, true};
constexpr core::ArrayShape kShapePointer{4, false, 4, true};
constexpr core::ArrayShape kShape48{48, true, 0, false};
constexpr core::ArrayShape kShape112{112, true, 0, false};
constexpr core::ArrayShape kShape288{288, true, 0, false};

s32 CountOf(const Guest& g, u32 data) { return static_cast<s32>(core::CountedArrayCount(g, data)); }

}  // namespace

namespace {
template <const core::ArrayShape& Shape>
u32 Allocate(Guest& g, u32 anchor, s32 count) {
  return core::AllocateCountedArray(g, anchor, count, Shape);
}
}  // namespace

GUEST_FUNCTION(0x820E4828, Allocate<kShape48>);
GUEST_FUNCTION(0x820E48B0, Allocate<kShape6>);
GUEST_FUNCTION(0x820E4BA0, Allocate<kShape16A2>);
GUEST_FUNCTION(0x820E4D10, Allocate<kShape14>);
GUEST_FUNCTION(0x820E4928, Allocate<kShape2>);   // NewU16Array
GUEST_FUNCTION(0x820E4B28, Allocate<kShape40>);  // NewRawArray40
GUEST_FUNCTION(0x820E46E0, Allocate<kShape1>);    // AllocateByteArray
GUEST_FUNCTION(0x820E49A0, Allocate<kShape288>);  // AllocateArray288
GUEST_FUNCTION(0x820E4A28, Allocate<kShape16Packed>);  // AllocatePackedArray16
GUEST_FUNCTION(0x820E4AA0, Allocate<kShape112>);  // AllocateArray112

u32 NewPointerArray(Guest& g, u32 anchor, s32 count) { return Allocate<kShapePointer>(g, anchor, count); }

// ---------------------------------------------------------------------------
// Count-setting resizes

namespace {

using AllocateFn = u32 (*)(Guest&, u32 anchor, s32 count);
using CopyFn = void (*)(Guest&, u32 destination, u32 source);
using ReleaseFn = void (*)(Guest&, u32 slot);

using ResizeForm = core::CountedResize;

template <u32 Address>
u32 AllocateAt(Guest& g, u32 anchor, s32 count) {
  return g.CallAt<u32>(Address, anchor, count);
}
template <u32 Address>
void CallAt(Guest& g, u32 slot) {
  g.CallAt(Address, slot);
}
template <u32 Address>
void CopyAt(Guest& g, u32 destination, u32 source) {
  g.CallAt(Address, destination, source);
}
// Bytes [From, To) of an element; the others are left as the allocation gave them.
template <u32 From, u32 To>
void CopyBytes(Guest& g, u32 destination, u32 source) {
  std::memmove(g.Host(destination + From), g.Host(source + From), To - From);
}
template <u32 From1, u32 To1, u32 From2, u32 To2>
void CopyTwoRanges(Guest& g, u32 destination, u32 source) {
  CopyBytes<From1, To1>(g, destination, source);
  CopyBytes<From2, To2>(g, destination, source);
}
void CopyByRuntime16(Guest& g, u32 destination, u32 source) { g.Call(guest::console::routine::CopyMemory, destination, source, 16u); }

bool SetCount(Guest& g, u32 slot, s32 count, u32 fill, const ResizeForm& form) {
  return core::SetCountedArrayCount(g, slot, count, fill, form);
}

constexpr u32 kFreeCountedArray = AddressOf(guest::core::routine::FreeCountedArray);
constexpr u32 kOwnedPtrRelease = AddressOf(guest::world::routine::FreeAlignedCountedArray);

constexpr ResizeForm kForm52{52, &platform::NewArrayOf52, &CopyBytes<0, 52>, &CallAt<kFreeCountedArray>};
constexpr ResizeForm kForm48{48, &AllocateAt<AddressOf(guest::world::routine::AllocateArray48)>, &CopyTwoRanges<0, 4, 16, 48>,
                             &CallAt<kOwnedPtrRelease>};
constexpr ResizeForm kForm32{32, &AllocateAt<AddressOf(guest::core::routine::AllocateArray32)>, &CopyBytes<0, 32>,
                             &CallAt<kOwnedPtrRelease>};
constexpr ResizeForm kFormPointer{4, &NewPointerArray, &CopyBytes<0, 4>, &CallAt<kFreeCountedArray>};
constexpr ResizeForm kForm128{128, &AllocateAt<AddressOf(guest::core::routine::AllocateArray128)>, &CopyTwoRanges<0, 4, 16, 120>,
                              &CallAt<kOwnedPtrRelease>};
constexpr ResizeForm kForm24{24, &AllocateAt<AddressOf(guest::core::routine::AllocateArray24)>, &CopyBytes<0, 24>,
                             &CallAt<kFreeCountedArray>};
constexpr ResizeForm kForm14{14, &AllocateAt<AddressOf(guest::world::routine::AllocateArray14)>, &CopyBytes<0, 14>,
                             &CallAt<kFreeCountedArray>};
constexpr ResizeForm kForm8{8, &AllocateAt<AddressOf(guest::platform::routine::NewPairArrayB)>, &CopyBytes<0, 8>, &CallAt<kFreeCountedArray>};
constexpr ResizeForm kForm92{92, &platform::NewArrayOf92, &CopyBytes<0, 92>, &DestroyArray92};

constexpr ResizeForm kForm64{64, &AllocateAt<AddressOf(guest::core::routine::AllocateArray64)>, &CopyBytes<0, 64>,
                             &CallAt<kOwnedPtrRelease>};
constexpr ResizeForm kForm160{160, &AllocateAt<AddressOf(guest::platform::routine::NewArrayOf160)>, &CopyAt<AddressOf(guest::platform::routine::VectorRecordAAssign)>,
                              &CallAt<kOwnedPtrRelease>};
constexpr ResizeForm kForm240{240, &AllocateAt<AddressOf(guest::platform::routine::NewArrayOf240)>, &CopyAt<AddressOf(guest::platform::routine::VectorRecordBAssign)>,
                              &CallAt<kOwnedPtrRelease>};
constexpr ResizeForm kForm16{16, &AllocateAt<AddressOf(guest::world::routine::AllocateArray16A2)>, &CopyByRuntime16,
                             &CallAt<kFreeCountedArray>};
constexpr ResizeForm kForm4{4, &AllocateAt<AddressOf(guest::platform::routine::NewWordArrayC)>, &CopyBytes<0, 4>, &CallAt<kFreeCountedArray>};

}  // namespace

bool SetCount52(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm52); }
bool SetCount48(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm48); }
bool SetCount32(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm32); }
bool PointerArraySetCount(Guest& g, u32 slot, s32 count, u32 fill) {
  return SetCount(g, slot, count, fill, kFormPointer);
}
bool SetCount128(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm128); }
bool SetCount24(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm24); }
bool SetCount14(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm14); }
bool SetCount8(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm8); }
bool SetCount92(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm92); }

u32 ResizeArray64(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm64); }
GUEST_FUNCTION(0x820E7628, ResizeArray64);
u32 ResizeArray160(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm160); }
GUEST_FUNCTION(0x820E7720, ResizeArray160);
u32 ResizeArray240(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm240); }
GUEST_FUNCTION(0x820E77E8, ResizeArray240);
u32 ResizeArray16(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm16); }
GUEST_FUNCTION(0x820E78B0, ResizeArray16);
u32 ResizeArray4(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount(g, slot, count, fill, kForm4); }
GUEST_FUNCTION(0x820E7CD0, ResizeArray4);
u32 Array24ResizeB(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount24(g, slot, count, fill) ? 1 : 0; }
GUEST_FUNCTION(0x820E7980, Array24ResizeB);
u32 Array14Resize(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount14(g, slot, count, fill) ? 1 : 0; }
GUEST_FUNCTION(0x820E7A50, Array14Resize);
u32 Array8Resize(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount8(g, slot, count, fill) ? 1 : 0; }
GUEST_FUNCTION(0x820E7B20, Array8Resize);

// (array member, count, fill word address): a counted pointer array.
u32 PointerArraySetCountAt(Guest& g, u32 slot, s32 count, u32 fill) {
  return PointerArraySetCount(g, slot, count, fill) ? 1 : 0;
}
GUEST_FUNCTION(0x820E7450, PointerArraySetCountAt);
// (array member, count, fill record) -> false when the array cannot be had.
u32 Array32Resize(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount32(g, slot, count, fill) ? 1 : 0; }
GUEST_FUNCTION(0x820E7378, Array32Resize);

// The count is compared with the whole count word. The new array is had
// before anything changes: when it cannot be, the array and its objects stay
// as they were. Objects past a smaller count are freed.
void ResizeOwnedObjectArray(Guest& g, u32 slot, s32 count) {
  const u32 old = g.Read<u32>(slot);
  if (static_cast<u32>(count) == (old == 0 ? 0 : g.Read<u32>(old - 4))) return;
  const s32 old_count = CountOf(g, old);
  const u32 fresh = g.Call(guest::platform::routine::NewWordArrayB, slot, count);
  if (fresh == 0 && count > 0) {
    QEL_LOG(g_log, qel::log::kError, "guest.world: the object array at {:08X} cannot take {} objects; kept", slot,
            count);
    return;
  }
  for (s32 i = 0; i < count; ++i) {
    g.Write<u32>(fresh + 4 * static_cast<u32>(i), i < old_count ? g.Read<u32>(old + 4 * static_cast<u32>(i)) : 0);
  }
  for (s32 i = count < 0 ? 0 : count; i < old_count; ++i) {
    const u32 element = old + 4 * static_cast<u32>(i);
    if (const u32 object = g.Read<u32>(element)) {
      g.CallAt(address::kObjectFree, object);
      g.Write<u32>(element, 0);
    }
  }
  g.Call(guest::core::routine::FreeCountedArray, slot);
  g.Write<u32>(slot, fresh);
}
GUEST_FUNCTION(0x820E4590, ResizeOwnedObjectArray);

// Arrays of equal length are copied in place. Otherwise the new array is had
// first: when it cannot be, the destination stays as it was.
u32 AssignArray8(Guest& g, u32 destination, u32 source) {
  const u32 from = g.Read<u32>(source);
  const s32 count = CountOf(g, from);
  u32 to = g.Read<u32>(destination);
  if (CountOf(g, to) != count) {
    to = g.Call(guest::platform::routine::NewPairArrayB, destination, count);
    if (to == 0 && count > 0) {
      QEL_LOG(g_log, qel::log::kError, "guest.world: no room to copy {} elements to {:08X}; kept", count,
              destination);
      return destination;
    }
    g.Call(guest::core::routine::FreeCountedArray, destination);
    g.Write<u32>(destination, to);
  }
  for (s32 i = 0; i < count; ++i) CopyBytes<0, 8>(g, to + 8 * static_cast<u32>(i), from + 8 * static_cast<u32>(i));
  return destination;
}
GUEST_FUNCTION(0x820E7DA0, AssignArray8);

// ---------------------------------------------------------------------------
// Visitors and the writer: the count is read again before each element.

namespace {
template <u32 Element, u32 Routine>
void VisitArray(Guest& g, u32 slot, u32 visitor) {
  g.CallAt(address::kEmptyHook, visitor, core::CountedArrayCount(g, g.Read<u32>(slot)));
  for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(slot)); ++i) {
    g.CallAt(Routine, g.Read<u32>(slot) + Element * i, visitor);
  }
}
}  // namespace

void VisitArray12(Guest& g, u32 slot, u32 visitor) { VisitArray<12, AddressOf(guest::math::routine::VisitVec3)>(g, slot, visitor); }
GUEST_FUNCTION(0x820E6B08, VisitArray12);
void VisitArray8(Guest& g, u32 slot, u32 visitor) { VisitArray<8, AddressOf(guest::objects::routine::BytePairFloatTrace)>(g, slot, visitor); }
GUEST_FUNCTION(0x820E6DA0, VisitArray8);

// (slot of a counted array of two-word elements, reader): the array's sized
// step, which reads nothing: the count and then each element's two words go
// to the trace hook.
void TracePairArray(Guest& g, u32 slot, u32 reader) {
  g.CallAt(address::kEmptyHook, reader, core::CountedArrayCount(g, g.Read<u32>(slot)));
  for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(slot)); ++i) {
    const u32 element = g.Read<u32>(slot) + 8 * i;
    g.CallAt(address::kEmptyHook, reader, g.Read<u32>(element));
    g.CallAt(address::kEmptyHook, reader, g.Read<u32>(element + 4));
  }
}
GUEST_FUNCTION(0x820E6D20, TracePairArray);

// (slot of a counted array of 14-byte elements, reader): the array's sized
// step, which reads nothing either: the count, then each element's fields
// (the half-word at +0, those at +2 and +4 shifted down by 4, and the bytes
// +6 to +12) go to the trace hook.
void TraceArray14(Guest& g, u32 slot, u32 reader) {
  g.CallAt(address::kEmptyHook, reader, core::CountedArrayCount(g, g.Read<u32>(slot)));
  for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(slot)); ++i) {
    const u32 element = g.Read<u32>(slot) + 14 * i;
    g.CallAt(address::kEmptyHook, reader, u32{g.Read<u16>(element)});
    g.CallAt(address::kEmptyHook, reader, u32{g.Read<u16>(element + 2)} >> 4);
    g.CallAt(address::kEmptyHook, reader, u32{g.Read<u16>(element + 4)} >> 4);
    for (u32 b = 6; b <= 12; ++b) g.CallAt(address::kEmptyHook, reader, u32{g.Read<u8>(element + b)});
  }
}
GUEST_FUNCTION(0x820E7020, TraceArray14);

void WriteArray32(Guest& g, u32 slot, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteS32, stream, core::CountedArrayCount(g, g.Read<u32>(slot)), s32{32}, 1u);
  for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(slot)); ++i) {
    g.Call(guest::objects::routine::Vec3AndScalarWrite, g.Read<u32>(slot) + 32 * i, stream);
  }
}
GUEST_FUNCTION(0x820E70A0, WriteArray32);

// ---------------------------------------------------------------------------
// Release and clearing

// The slot is read again for each element; an array that goes away while its
// objects are freed ends the loop.
void FreeObjectArray(Guest& g, u32 slot) {
  const u32 count = core::CountedArrayCount(g, g.Read<u32>(slot));
  for (u32 i = 0; i < count; ++i) {
    const u32 data = g.Read<u32>(slot);
    if (data == 0) break;
    if (const u32 object = g.Read<u32>(data + 4 * i)) {
      g.CallAt(address::kObjectFree, object);
      g.Write<u32>(data + 4 * i, 0);
    }
  }
  g.Call(guest::core::routine::FreeCountedArray, slot);
}
GUEST_FUNCTION(0x820E4668, FreeObjectArray);

// (slot): each 92-byte element (a loaded vertex buffer) destroyed in place,
// its data block given back, then the array freed and the slot cleared.
void DestroyArray92(Guest& g, u32 slot) {
  const u32 data = g.Read<u32>(slot);
  const u32 count = core::CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) g.Call(guest::platform::routine::ReleaseBlock56, data + 92 * i);
  g.Call(guest::core::routine::FreeCountedArray, slot);
}
GUEST_FUNCTION(0x820E5098, DestroyArray92);

// ---------------------------------------------------------------------------
// Growable holders

namespace {

struct Holder {
  be<u32> data;
  be<s32> count;
  be<s32> capacity;
};
GUEST_SIZE(Holder, 12);

struct HolderForm {
  u32 element;
  // The grow step: the count set, and a fresh block of 6 x ceil(count / 4)
  // elements when the capacity is short; the old block is left to this
  // resize, which copies the kept elements out of it and frees it.
  u32 (*reserve)(Guest& g, u32 holder, u32 count);
  CopyFn copy;
};

// A count the grow step refuses (its block would pass 32 bits, a negative
// count among them, or none can be had) leaves the holder as it was.
void ResizeHolder(Guest& g, Ptr<Holder> holder, s32 count, u32 fill, const HolderForm& form) {
  const s32 old_count = g[holder].count;
  if (count == old_count) return;
  const u32 old_data = g[holder].data;
  if (form.reserve(g, holder.address, static_cast<u32>(count)) == 0) {
    QEL_LOG(g_log, qel::log::kError, "guest.world: a holder cannot grow to {} elements; kept", count);
    return;
  }
  const u32 data = g[holder].data;
  for (s32 i = data == old_data ? old_count : 0; i < count; ++i) {
    const u32 offset = static_cast<u32>(i) * form.element;
    form.copy(g, data + offset, i < old_count ? old_data + offset : fill);
  }
  if (data != old_data && old_data != 0) g.Call(guest::console::routine::AlignedFree, old_data);
}

// The 80-byte holders' elements are the debug triangle lists' records: three
// 16-byte vertices, the colour, three vertex colours and three vertex values
// (76 bytes of fields), kept 80 bytes apart so that every record's vectors
// stay on 16-byte boundaries. Copy-constructing one copies its fields; the
// padding after them is left as it lies.
constexpr HolderForm kHolder80{80, &platform::ReserveBlocksOf80, &CopyBytes<0, 76>};
constexpr HolderForm kHolder256{256, &platform::ReserveBlocksOf256, &CopyBytes<0, 256>};
constexpr HolderForm kHolderWord{4, &platform::ReserveWords, &CopyBytes<0, 4>};

}  // namespace

void ResizeHolder80(Guest& g, u32 holder, s32 count, u32 fill) {
  ResizeHolder(g, Ptr<Holder>(holder), count, fill, kHolder80);
}
void ResizeHolder256(Guest& g, u32 holder, s32 count, u32 fill) {
  ResizeHolder(g, Ptr<Holder>(holder), count, fill, kHolder256);
}
void ResizeHolderWord(Guest& g, u32 holder, s32 count, u32 fill) {
  ResizeHolder(g, Ptr<Holder>(holder), count, fill, kHolderWord);
}
GUEST_FUNCTION(0x820E4D88, ResizeHolder80);    // TriangleList::Append (the count one more, the record the fill)
GUEST_FUNCTION(0x820E4ED0, ResizeHolder256);   // TextLineVector::Resize
GUEST_FUNCTION(0x820E4FF8, ResizeHolderWord);  // U32Vector::Resize


// The record-array resizes that the effect definitions' array readers reach:
// (array member, count, default record) -> 1, or 0 when no new array could be
// had (the member unchanged).
u32 Record52ArrayResize(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount52(g, slot, count, fill) ? 1 : 0; }
GUEST_FUNCTION(0x820E71B8, Record52ArrayResize);
u32 Record48ArrayResize(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount48(g, slot, count, fill) ? 1 : 0; }
GUEST_FUNCTION(0x820E7288, Record48ArrayResize);
u32 Record128ArrayResize(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount128(g, slot, count, fill) ? 1 : 0; }
GUEST_FUNCTION(0x820E7518, Record128ArrayResize);
u32 Record92ArrayResize(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount92(g, slot, count, fill) ? 1 : 0; }
GUEST_FUNCTION(0x820E7C00, Record92ArrayResize);
u32 PairArrayResize(Guest& g, u32 slot, s32 count, u32 fill) { return SetCount8(g, slot, count, fill) ? 1 : 0; }
GUEST_FUNCTION(0x822002A0, PairArrayResize);

}  // namespace corvale::guest::world
