#pragma once

// The item list (Class534): its layout, the rebuild of its ordered list of
// item numbers, and the locator of the ops over one of its items.
#include "guest/kit/kit.h"

namespace corvale::guest::script::tracks {

// The item objects (each a sort criterion), the item numbers and the number
// of valid item numbers at their front.
inline constexpr u32 kListItems = 92, kListNumbers = 100, kListValid = 104;
// Room of the rebuild's sort-key table.
inline constexpr u32 kMaxSortKeys = 100;

void RebuildIndexList(Guest& g, u32 list, u32 a_member, u32 b_member, u32 first_filter, u32 second_filter,
                      u32 comparison);
// (op, position output, item output) -> the list, or 0 when there is no such item.
u32 ItemListLocate(Guest& g, u32 op, u32 position_out, u32 item_out);
// The text slot object of `index` in the owner's table at +88: set,
// replaced, or removed for an empty text.
void SetObjectText(Guest& g, u32 owner, u32 index, u32 text);

}  // namespace corvale::guest::script::tracks
