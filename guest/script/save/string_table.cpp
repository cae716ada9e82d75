// The string table's methods.
#include "guest/script/save/string_table.h"

#include <algorithm>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::save {

namespace {

// Buffer `index` of the list, with its count; {0, 0} outside the list.
struct Buffer {
  u32 data = 0;
  u32 count = 0;
};
Buffer At(Guest& g, u32 table, s32 index) {
  const u32 list = g[Ptr<StringTable>(table)].strings;
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, list)) return {};
  const u32 data = g.Read<u32>(list + 4 * static_cast<u32>(index));
  return {data, data != 0 ? core::CountedArrayCount(g, data) : 0};
}

s32 Capacity(Guest& g, u32 table) { return g[Ptr<StringTable>(table)].capacity; }

// Unit k of a buffer, 0 at and past its count.
u16 UnitAt(Guest& g, const Buffer& b, u32 k) { return k < b.count ? g.Read<u16>(b.data + 2 * k) : u16{0}; }
u16 Fold(u16 c) { return (c >= 'A' && c <= 'Z') ? static_cast<u16>(c + ('a' - 'A')) : c; }

}  // namespace

void StringTableSetString(Guest& g, u32 table, s32 index, u32 text) {
  const Buffer b = At(g, table, index);
  const s32 room = std::min<s64>(Capacity(g, table), b.count);
  if (b.data == 0 || room <= 0) return;
  g.Call(guest::core::routine::WStrCopyBounded, b.data, text, room);
}

void StringTableGetString(Guest& g, u32 table, s32 index, u32 out, s32 out_size) {
  const s32 size = out_size < Capacity(g, table) ? out_size : Capacity(g, table);
  if (size <= 0) return;
  const Buffer b = At(g, table, index);
  if (b.data == 0) {
    g.Write<u16>(out, 0);
    return;
  }
  // A room of count + 1 reads no unit past the buffer's count.
  g.Call(guest::core::routine::WStrCopyBounded, out, b.data, static_cast<s32>(std::min<s64>(size, s64{b.count} + 1)));
}

// The core's no-case comparison, over buffers that need not hold a
// terminator inside their count.
s32 StringTableCompareStrings(Guest& g, u32 table, s32 i, s32 j) {
  const Buffer a = At(g, table, i), b = At(g, table, j);
  if (a.data == 0 || b.data == 0) return 0;
  for (u32 k = 0;; ++k) {
    const u16 ca = Fold(UnitAt(g, a, k)), cb = Fold(UnitAt(g, b, k));
    if (ca == 0 || ca != cb) return static_cast<s32>(ca) - static_cast<s32>(cb);
  }
}

void StringTableWriteBits(Guest& g, u32 table, Ptr<core::BitStream> stream) {
  g.Call(guest::script::routine::WriteU16ArrayArray, table + offsetof(StringTable, strings), stream);
}

void StringTableReadBits(Guest& g, u32 table, Ptr<core::BitStream> stream) {
  g.Call(guest::script::routine::U16ArrayListLoadBits, table + offsetof(StringTable, strings), stream);
}

u32 StringTableDeletingDestructor(Guest& g, u32 table, u32 flags) {
  g.Call(guest::effects::routine::ReleasePointerArray, table + offsetof(StringTable, strings));
  g.Write<u32>(table, guest::core::title::kRootVtable);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, table);
  return table;
}

}  // namespace corvale::guest::script::save
