#pragma once

// The value item list: the core's item list (ListSelection: selection +20,
// first visible row +24, item count +28) with one 32-bit value per item in a
// counted array at +36. Without values, item i has the value i + 1.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

inline constexpr u32 kValueItemListValues = 36;

// index + 1 without values; 0 for an index outside the values.
u32 ValueItemListValueAt(Guest& g, u32 list, s32 index);
// The first item (below both the item count and the value count) whose
// value equals `value` as a float; value - 1 without values; -1 when none.
s32 ValueItemListIndexOfValue(Guest& g, u32 list, u32 value);
// Appends an item with `value`; nothing once every value has its item.
void ValueItemListAppendValue(Guest& g, u32 list, u32 value);
// Removes an item and moves the values behind it down one place (within the
// value array; the last value keeps its word).
void ValueItemListRemoveAt(Guest& g, u32 list, s32 index);
// The sized form: the empty base level and the value count to the trace
// hook; nothing is stored.
void ValueItemListLoadSized(Guest& g, u32 list, u32 stream);
// The list's words and the value array (in place when the counts match).
u32 ValueItemListAssign(Guest& g, u32 list, u32 source);
void ValueItemListOpen(Guest& g, u32 list);
void ValueItemListClose(Guest& g, u32 list);

}  // namespace corvale::guest::script
