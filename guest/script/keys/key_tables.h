#pragma once

// The key table's member visit, reached through its virtual table.
#include "guest/kit/guest.h"

namespace corvale::guest::script::keys {

// (table, mask, parent, callback, context, extra): reports and marks the
// table, then visits every object it names: the handles +96, +88 and +124,
// the pointer arrays +100 to +160, the handle arrays +168 and +172, the pair
// keys +176 and the per-key default handles +180.
void KeyTableVisitMembers(Guest& g, u32 table, u32 mask, u32 parent, u32 callback, u32 context, u32 extra);

// (object, key record): selects the object's entry whose index is that of the
// first pair-key record (+132) of its key table matching both words of the
// key record; an all-zero key record, or no match, deselects; without a key
// table nothing changes.
void SelectByPairKey(Guest& g, u32 object, u32 key_record);

}  // namespace corvale::guest::script::keys
