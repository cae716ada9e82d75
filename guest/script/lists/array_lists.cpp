// Lists of counted arrays: resize, copy-assignments, raw-word list load and
// name tables.
#include "guest/script/lists/array_lists.h"

#include <algorithm>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/array_readers.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/render/typed_arrays.h"
#include "guest/script/pointer_array.h"
#include "guest/script/routines.h"
#include "guest/script/services/counted_arrays.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::lists {

namespace {

// The list routines work on slots, guest words holding the address of a counted pointer array
// whose 4-byte elements are slots of inner arrays. One template does the copy-assignments, and the
// inner array's copier is its template argument. The list load hands a descriptor row to the
// shared array reader. The name tables use the list resize first, then resize each inner array and
// write text into its blocks. Guest calls may replace an array, so addresses and counts are read
// again after them.
constexpr u32 kBlockBytes = 512;
constexpr s32 kBlockUnits = kBlockBytes / 2;  // the terminator included
constexpr u32 kGroupItems = 12;
constexpr u32 kItemBytes = 8;
constexpr u32 kObjectText = 24;

void CopyTextBlocks(Guest& g, u32 destination, u32 source) { Array512Assign(g, destination, source); }
void CopyU16Array(Guest& g, u32 destination, u32 source) { g.Call(guest::input::routine::U16ArrayAssign, destination, source); }
void CopyFloatArray(Guest& g, u32 destination, u32 source) { g.Call(guest::input::routine::FloatArrayAssign, destination, source); }
void CopyRawArray(Guest& g, u32 destination, u32 source) { g.Call(guest::script::routine::PointerArrayAssign, destination, source); }

// Copy receives the addresses of two slots, not of two arrays, so it can replace the array that
// the destination slot holds.
template <ElementCopy Copy>
void AssignList(Guest& g, u32 destination, u32 source) {
  const u32 from = g.Read<u32>(source);
  // Without this test, two slots sharing one list would have the source released below before it
  // was read. Two slots that both hold 0 pass on, and their equal counts end the work in the next
  // branch.
  if (destination == source || (from != 0 && from == g.Read<u32>(destination))) return;
  const u32 n = CountedArrayCount(g, from);
  if (n == CountedArrayCount(g, g.Read<u32>(destination))) {
    const u32 to = g.Read<u32>(destination);
    for (u32 i = 0; i < n; ++i) Copy(g, to + 4 * i, from + 4 * i);
    return;
  }
  // The old list is given up before the new one is requested, so a failed allocation cannot bring
  // it back.
  g.Call(guest::effects::routine::ReleasePointerArray, destination);
  const u32 to = g.Call(guest::script::routine::NewPointerArray, destination, static_cast<s32>(n));
  // Stored before the zero test, so the slot reads as empty after a failure and not as the
  // released array.
  g.Write<u32>(destination, to);
  if (to == 0) {
    if (n != 0) GUEST_LOG_ONCE(kWarning, "corvale: no room for a copy of a list of {} arrays at {:08X}; left empty", n, destination);
    return;
  }
  // The bound is the source's count each round, never past the new list.
  for (u32 i = 0; i < std::min(n, CountedArrayCount(g, g.Read<u32>(source))); ++i) {
    // The copiers treat the destination slot as one that may already hold an array, so leftover
    // bits in a new slot would be taken for an address.
    g.Write<u32>(to + 4 * i, 0);
    Copy(g, to + 4 * i, g.Read<u32>(source) + 4 * i);
  }
}

// An empty inner array still takes its 4-byte count in the stream, hence least_bytes: 40 remaining
// bytes can hold at most 10 arrays.
constexpr classes::ArrayReaderRow kRawArrayListRow{.stride = 4,
                                                    .resize = AddressOf(guest::script::routine::PointerArrayAssignResized),
                                                    .element_reader = AddressOf(guest::render::routine::ReadRawArrayA),
                                                    .release_default = AddressOf(guest::core::routine::FreeCountedArray),
                                                    .least_bytes = 4};

}  // namespace

u32 TextBlockListResize(Guest& g, u32 list, s32 count, u32 fill) { return ResizeArrayList(g, list, count, fill, CopyTextBlocks); }

u32 U16ArrayListAssign(Guest& g, u32 destination, u32 source) {
  AssignList<CopyU16Array>(g, destination, source);
  return destination;
}
void FloatArrayListAssign(Guest& g, u32 destination, u32 source) { AssignList<CopyFloatArray>(g, destination, source); }
void RawArrayListAssign(Guest& g, u32 destination, u32 source) { AssignList<CopyRawArray>(g, destination, source); }
u32 TextBlockListAssign(Guest& g, u32 destination, u32 source) {
  AssignList<CopyTextBlocks>(g, destination, source);
  return destination;
}

void RawArrayListLoad(Guest& g, u32 list, u32 reader) { classes::ReadArrayMember(g, kRawArrayListRow, list, reader); }

// The scene renderer's Class29 copies its two lists of word arrays (+264,
// +268) through the raw-word list copy, and a U16 grid (Class582: column
// count +8, rows +12) its rows through the U16 list copy.
GUEST_FUNCTION(0x8222AFB0, RawArrayListAssign);
GUEST_FUNCTION(0x82224C40, U16ArrayListAssign);

void BuildNameTables(Guest& g, u32 destination, u32 source) {
  // The first 16 bytes of the locals hold the empty slot used as the outer fill, and the 512 after
  // them are the zeroed block that fills new text blocks.
  GuestFrame frame(g, 16 + kBlockBytes);
  const u32 empty = frame.Locals(), fill = empty + 16;
  g.Write<u32>(empty, 0);
  TextBlockListResize(g, destination, static_cast<s32>(CountedArrayCount(g, g.Read<u32>(source))), empty);
  g.Call(guest::core::routine::FreeCountedArray, empty);
  for (u32 b = 0; b < kBlockBytes; b += 4) g.Write<u32>(fill + b, 0);
  const u32 tables = g.Read<u32>(destination);
  // The resize result is not tested. If it fails and keeps an old list of 4 tables for a source of
  // 10 groups, the smaller count limits the work to those 4.
  const u32 groups = std::min(CountedArrayCount(g, tables), CountedArrayCount(g, g.Read<u32>(source)));
  for (u32 i = 0; i < groups; ++i) {
    // Read from the inside out: the source slot gives the list, element i gives the group record,
    // and its +12 word gives the item array.
    const u32 items = g.Read<u32>(g.Read<u32>(g.Read<u32>(source) + 4 * i) + kGroupItems);
    const u32 table = tables + 4 * i;
    render::typed_arrays::Resize<kArray512>(g, table, static_cast<s32>(CountedArrayCount(g, items)), fill);
    const u32 blocks = g.Read<u32>(table);
    // The same limit applies one level down, where a table may hold fewer blocks than the group
    // has items.
    const u32 n = std::min(CountedArrayCount(g, blocks), CountedArrayCount(g, items));
    for (u32 j = 0; j < n; ++j) {
      const u32 object = g.Call(guest::script::routine::ObjectHandleTableResolveTyped,
                                Ptr<core::HandleRef>(items + kItemBytes * j), 0);
      const u32 text = object != 0 ? g.Read<u32>(object + kObjectText) : 0;
      // The bound counts 16-bit units, not bytes: 256 units are exactly one 512-byte block, so
      // block 2 starts at +1024 and a long text stops before block 3.
      g.Call(guest::core::routine::WStrCopyBounded, blocks + kBlockBytes * j, text != 0 ? text : guest::script::title::kDefaultName,
             kBlockUnits);
    }
  }
}

}  // namespace corvale::guest::script::lists
