#pragma once

// The string table: a list of fixed-capacity 16-bit strings set, read and
// compared by index, written to and read back from a bit stream, and
// destroyed.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script::save {

struct StringTable {
  be<u32> vtable;
  u8 pad4[4];
  be<s32> capacity;  // units of every buffer, the terminator included
  be<u32> strings;   // counted array of 16-bit arrays
};
GUEST_SIZE(StringTable, 16);
GUEST_OFFSET(StringTable, capacity, 8);
GUEST_OFFSET(StringTable, strings, 12);

// The indices come from scripts, and a read list has the stream's lengths,
// not the capacity: each method works inside the buffer's own count and the
// capacity. An index outside the list sets nothing, gets an empty text and
// compares as 0.
// (table, index, 0-terminated 16-bit text): cut to what the buffer holds.
void StringTableSetString(Guest& g, u32 table, s32 index, u32 text);
// (table, index, out, out size in units): at most out size - 1 and capacity
// - 1 units, terminated.
void StringTableGetString(Guest& g, u32 table, s32 index, u32 out, s32 out_size);
// (table, i, j): the no-case comparison of the two buffers (negative, 0,
// positive), each ending at its terminator or its count.
s32 StringTableCompareStrings(Guest& g, u32 table, s32 i, s32 j);
// The list: its count, then each buffer's count and units.
void StringTableWriteBits(Guest& g, u32 table, Ptr<core::BitStream> stream);
// Replaces the list by the one read.
void StringTableReadBits(Guest& g, u32 table, Ptr<core::BitStream> stream);
// Virtual slot 9: the buffers and the list freed, the root vtable, and the
// table freed when bit 0 of flags is set.
u32 StringTableDeletingDestructor(Guest& g, u32 table, u32 flags);

}  // namespace corvale::guest::script::save
