// The two nested array types of the stage table: an array of pointer-array
// pairs (each pointer array holding counted arrays of 48-byte records) and an
// array of record lists (12-byte records over counted arrays): their
// releases, their resizes (the kept elements and the default copied deeply)
// and the record lists' load.
#include <algorithm>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/render/typed_arrays.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {

namespace {

// Frees the block of the array held at `holder` (the count word before the
// data) to the heap that holds it. A block that lies in no heap goes to the
// C runtime's free, as FreeToOwningHeap does, where the title would call an
// arena read from address 40.
void FreeArrayBlock(Guest& g, u32 holder) {
  const u32 data = g.Read<u32>(holder);
  if (data == 0 || data - 4 == 0) return;
  if (g.Call(guest::core::routine::FindHeapForPointer, data - 4) == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: the nested array block {:08X} lies in no heap; it is freed to the C runtime", data - 4);
  }
  g.Call(guest::core::routine::FreeToOwningHeap, data - 4);
}

}  // namespace

// ArrayPairArray::Release (holder): each pair's pointer arrays +4 then +0,
// then the block; the holder cleared.
void ArrayPairArrayRelease(Guest& g, u32 holder) {
  const u32 data = g.Read<u32>(holder);
  for (u32 i = 0, n = core::CountedArrayCount(g, data); i < n; ++i) {
    g.Call(guest::effects::routine::ReleasePointerArray, data + 8 * i + 4);
    g.Call(guest::effects::routine::ReleasePointerArray, data + 8 * i);
  }
  FreeArrayBlock(g, holder);
  g.Write<u32>(holder, 0);
}
GUEST_FUNCTION(0x821616E0, ArrayPairArrayRelease);

// RecordListArray::Release (holder): every record list, then the block; the
// holder cleared.
void RecordListArrayRelease(Guest& g, u32 holder) {
  const u32 data = g.Read<u32>(holder);
  for (u32 i = 0, n = core::CountedArrayCount(g, data); i < n; ++i) {
    g.Call(guest::render::routine::PackedRecordArrayRelease, data + 4 * i);
  }
  FreeArrayBlock(g, holder);
  g.Write<u32>(holder, 0);
}
GUEST_FUNCTION(0x82161780, RecordListArrayRelease);

namespace {

u32 NewPairs(Guest& g, u32 holder, s32 count) { return g.Call(guest::script::routine::NewPairArray, holder, count); }
u32 NewWords(Guest& g, u32 holder, s32 count) { return g.Call(guest::script::routine::NewPointerArray, holder, count); }

// Deep copies into a fresh element: each word cleared, then assigned.
void CopyPair(Guest& g, u32 destination, u32 source) {
  for (const u32 at : {0u, 4u}) {
    g.Write<u32>(destination + at, 0);
    g.Call(guest::render::routine::SlotArrayAssign, destination + at, source + at);
  }
}
void CopyRecordList(Guest& g, u32 destination, u32 source) {
  g.Write<u32>(destination, 0);
  g.Call(guest::render::routine::PackedRecordArrayAssign, destination, source);
}

using render::typed_arrays::ArrayKind;
const ArrayKind kArrayPairs{8, &NewPairs, &ArrayPairArrayRelease, &CopyPair};
const ArrayKind kRecordLists{4, &NewWords, &RecordListArrayRelease, &CopyRecordList};

}  // namespace

// Resizes (holder, wanted, address of the default element) -> 1, or 0 when
// the new array could not be had (the holder unchanged).
GUEST_FUNCTION(0x82161868, render::typed_arrays::Resize<kArrayPairs>);
GUEST_FUNCTION(0x82161950, render::typed_arrays::Resize<kRecordLists>);

// LoadRecordListArray (holder, open reader): a count, the array resized to it
// from an empty default, then one record list an element. When the resize
// fails the lists the array does not hold are read into a spare list in the
// holder's heap (a list's records are allocated in the heap that holds it)
// and released again, so the stream stays in step; when no spare can be had,
// or the count cannot come from the rest of the file (a list takes at least
// its count word), the stream moves to the file's end.
void LoadRecordListArray(Guest& g, u32 holder, u32 reader) {
  GuestFrame frame(g, 8);
  const u32 word = frame.Locals(), fill = word + 4;
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
  const s32 count = static_cast<s32>(g.Read<u32>(word));
  g.Write<u32>(fill, 0);
  render::typed_arrays::Resize<kRecordLists>(g, holder, count, fill);
  g.Call(guest::render::routine::PackedRecordArrayRelease, fill);
  if (count <= 0) return;
  // The record lists' own load reads from the stream handle, the reader's
  // first word.
  const u32 handle = g.Read<u32>(reader);
  const u32 wanted = static_cast<u32>(count);
  const u32 held = std::min(core::CountedArrayCount(g, g.Read<u32>(holder)), wanted);
  for (u32 i = 0; i < held; ++i) g.Call(guest::render::routine::PackedRecordArrayRead, g.Read<u32>(holder) + 4 * i, handle);
  if (held == wanted) return;
  GUEST_LOG_ONCE(kWarning, "corvale: no room for {} record lists at {:08X}; {} are passed over", wanted, holder, wanted - held);
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, holder);
  const u32 spare = heap == 0 ? 0
                              : g.CallVirtual<u32>(g.Read<u32>(heap + classes::kHeapArenaOffset), classes::kArenaAllocSlot, 4u, 0u,
                                                   0u, 0xFFFFFFFFu);
  if (spare == 0 || !core::CountFitsInFile(g, reader, wanted - held, 4)) {
    const u32 stream = g.Read<u32>(handle);
    g.Call(guest::core::routine::Stream_Seek, stream, g.Read<u32>(stream + classes::kBlockStreamFileSizeOffset));
    g.Call(guest::core::routine::FreeToOwningHeap, spare);
    return;
  }
  g.Write<u32>(spare, 0);
  for (u32 i = held; i < wanted; ++i) {
    g.Call(guest::render::routine::PackedRecordArrayRead, spare, handle);
    g.Call(guest::render::routine::PackedRecordArrayRelease, spare);
  }
  g.Call(guest::core::routine::FreeToOwningHeap, spare);
}
GUEST_FUNCTION(0x82164720, LoadRecordListArray);

}  // namespace corvale::guest::effects
