#pragma once

// The keyed-cell accessors that have no guest address of their own, for
// their direct callers (the bound accessors are declared in routines.h).
#include "guest/kit/guest.h"

namespace corvale::guest::script::keys {

// (owner, {handle, local index at +6}, result): the two-word handle
// reference of the member that the owner's +124 entry list holds at the
// referenced object's inherited entry count plus the local index; two zeros
// for a dead handle, an index at or past the list's count, or a missing member.
void ResolveIndexedMemberRef(Guest& g, u32 owner, u32 reference, u32 result);

}  // namespace corvale::guest::script::keys
