// Copies of counted arrays: pointer arrays (shared words, never cloned
// objects), arrays of 24- and 56-byte records, and the resizing of lists of
// pointer arrays, float arrays and 16-bit arrays; the loaders of a list of
// 16-bit arrays, the row count of a grid of 16-bit cells and the float
// arrays of a list of objects.
#include "guest/script/pointer_array.h"

#include <algorithm>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/array_readers.h"
#include "guest/kit/called_routines.h"
#include "guest/input/routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

// Equal counts copy in place (the block and its count word's flag bits
// stay); else the destination is freed and gets a new array of the source's
// count with a plain count word, or stays empty when there is no room.
template <u32 ElementSize>
u32 AssignRecords(Guest& g, u32 destination, u32 source) {
  if (CountedArrayCount(g, g.Read<u32>(destination)) != CountedArrayCount(g, g.Read<u32>(source))) {
    g.Call(guest::core::routine::FreeCountedArray, destination);
  }
  classes::AssignCountedArray(g, destination, source, ElementSize);
  return destination;
}

void CopyPointerArray(Guest& g, u32 destination, u32 source) { g.Call(routine::PointerArrayAssign, destination, source); }
void CopyFloatArray(Guest& g, u32 destination, u32 source) { g.Call(guest::input::routine::FloatArrayAssign, destination, source); }
void CopyU16Array(Guest& g, u32 destination, u32 source) { g.Call(guest::input::routine::U16ArrayAssign, destination, source); }

}  // namespace

u32 ResizeArrayList(Guest& g, u32 list, s32 count, u32 fallback, ElementCopy copy) {
  const u32 old = g.Read<u32>(list);
  const u32 old_count = CountedArrayCount(g, old);
  if (static_cast<u32>(count) == old_count) return 1;
  const u32 fresh = g.Call(routine::NewPointerArray, list, count);
  if (fresh == 0 && count > 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: no room for a list of {} arrays at {:08X}; the old list is kept", count, list);
    return 0;
  }
  if (fresh != 0) {
    for (u32 i = 0; i < static_cast<u32>(count); ++i) {
      g.Write<u32>(fresh + 4 * i, 0);
      copy(g, fresh + 4 * i, i < old_count ? old + 4 * i : fallback);
    }
  }
  g.Call(guest::effects::routine::ReleasePointerArray, list);
  g.Write<u32>(list, fresh);
  return 1;
}

void PointerArrayAssign(Guest& g, u32 destination, u32 source) { AssignRecords<4>(g, destination, source); }
GUEST_FUNCTION(0x822274F0, PointerArrayAssign);

u32 Array24Assign(Guest& g, u32 destination, u32 source) { return AssignRecords<24>(g, destination, source); }
GUEST_FUNCTION(0x82227628, Array24Assign);

u32 Array56Assign(Guest& g, u32 destination, u32 source) { return AssignRecords<56>(g, destination, source); }
GUEST_FUNCTION(0x82227758, Array56Assign);

u32 PointerArrayAssignResized(Guest& g, u32 list, s32 count, u32 fallback) {
  return ResizeArrayList(g, list, count, fallback, CopyPointerArray);
}
GUEST_FUNCTION(0x82224AA0, PointerArrayAssignResized);

u32 FloatArrayAssignResized(Guest& g, u32 list, s32 count, u32 fallback) {
  return ResizeArrayList(g, list, count, fallback, CopyFloatArray);
}
GUEST_FUNCTION(0x822249D0, FloatArrayAssignResized);

u32 U16ArrayListResize(Guest& g, u32 list, s32 count, u32 fallback) {
  return ResizeArrayList(g, list, count, fallback, CopyU16Array);
}
GUEST_FUNCTION(0x82224D70, U16ArrayListResize);

// U16ArrayList::Load (list member, reader): a count, the list resized to it
// with empty arrays, then each array (a count and its 16-bit values). The
// reader is what the element reader takes (its first word the stream
// handle). Each array takes at least its count word: a count the rest of the
// file cannot hold leaves the list empty and moves to the file's end.
GUEST_ARRAY_READER(0x82225598, {.stride = 4,
                                .resize = AddressOf(routine::U16ArrayListResize),
                                .element_reader = AddressOf(routine::ChunkReaderReadU16Array),
                                .release_default = AddressOf(guest::core::routine::FreeCountedArray),
                                .least_bytes = 4});

namespace {

// A compactly coded count takes at least 2 bits.
constexpr s64 kLeastCompactBits = 2;

}  // namespace

// (list member, bit stream): a compact 32-bit count, the list resized to it
// with empty arrays, then each array from the bit stream. A count the rest
// of the stream cannot hold, or a list that could not grow, reads no array:
// the stream moves to its end.
void U16ArrayListLoadBits(Guest& g, u32 list, Ptr<core::BitStream> stream) {
  GuestFrame frame(g, 16);
  const u32 word = frame.Locals(), empty = word + 4;
  g.Call(guest::core::routine::BitStreamReadS32, stream, word, 32, u8{1});
  const s32 count = g.Read<s32>(word);
  const s64 end = 8 * static_cast<s64>(g[stream].capacity.value());
  if (count > 0 && count * kLeastCompactBits > end - g[stream].cursor.value()) {
    GUEST_LOG_ONCE(kWarning, "corvale: a list of {} 16-bit arrays at {:08X} does not fit its bit stream; not read", count, list);
    g[stream].cursor = static_cast<s32>(end);
    return;
  }
  g.Write<u32>(empty, 0);
  g.Call(routine::U16ArrayListResize, list, std::max(count, 0), empty);
  g.Call(guest::core::routine::FreeCountedArray, empty);
  if (count <= 0) return;
  const u32 data = g.Read<u32>(list);
  if (CountedArrayCount(g, data) != static_cast<u32>(count)) {
    g[stream].cursor = static_cast<s32>(end);
    return;
  }
  for (u32 i = 0; i < static_cast<u32>(count); ++i) g.Call(routine::BitStreamReadU16Array, data + 4 * i, stream);
}
GUEST_FUNCTION(0x82225610, U16ArrayListLoadBits);

namespace {

constexpr u32 kGridColumns = 8;
constexpr u32 kGridRows = 12;
constexpr u32 kObjectFloats = 12;  // the float array member of each source object

}  // namespace

// (grid, row count): rows added empty or dropped, then every row sized to
// the column count; old cells keep their values, new ones are 0.
void U16GridSetRowCount(Guest& g, u32 grid, s32 count) {
  GuestFrame frame(g, 16);
  const u32 empty = frame.Locals(), fill = empty + 4;
  g.Write<u32>(empty, 0);
  g.Write<u16>(fill, 0);
  g.Call(routine::U16ArrayListResize, grid + kGridRows, count, empty);
  g.Call(guest::core::routine::FreeCountedArray, empty);
  if (count <= 0) return;
  const u32 rows = g.Read<u32>(grid + kGridRows);
  const s32 columns = g.Read<s32>(grid + kGridColumns);
  for (u32 i = 0; i < CountedArrayCount(g, rows); ++i) g.Call(guest::input::routine::U16ArrayResize, rows + 4 * i, columns, fill);
}
GUEST_FUNCTION(0x82228800, U16GridSetRowCount);

// (list member, member holding an array of objects): the list sized to the
// objects' count (the count word taken whole), then each float array copied
// from the member +12 of its object. The copies stop at the objects the
// array holds (its low 30 bits), so flag bits in its count word never read
// past it.
void FloatArrayListAssignFromMembers(Guest& g, u32 list, u32 source) {
  const u32 objects = g.Read<u32>(source);
  GuestFrame frame(g, 16);
  const u32 empty = frame.Locals();
  g.Write<u32>(empty, 0);
  g.Call(routine::FloatArrayAssignResized, list, static_cast<s32>(CountedArrayWord(g, objects)), empty);
  g.Call(guest::core::routine::FreeCountedArray, empty);
  const u32 data = g.Read<u32>(list);
  const u32 n = std::min(CountedArrayCount(g, data), CountedArrayCount(g, objects));
  for (u32 i = 0; i < n; ++i) {
    g.Call(guest::input::routine::FloatArrayAssign, data + 4 * i, g.Read<u32>(objects + 4 * i) + kObjectFloats);
  }
}
GUEST_FUNCTION(0x82228138, FloatArrayListAssignFromMembers);

}  // namespace corvale::guest::script
