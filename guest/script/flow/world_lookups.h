#pragma once

// The session's keyed Class399 activation and the Class363 registry lookup
// (bound at their addresses; declared in routines.h).
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// A registry walk gives up after this many entries.
inline constexpr u32 kRegistryWalkLimit = 30000;

// (session, key record) -> the Class399 that holds the key (the active one,
// else a new one that started), or 0.
u32 ActivateClass399ForKey(Guest& g, u32 session, u32 key);

// (key word, wanted flag; its low byte counts): the first entry of the
// registry ring (the active timed-node list) with key word `key` whose
// object's owner is (wanted != 0) or is not (wanted == 0) a Class363; 0 when
// none, for an empty list, or for a ring that does not close.
u32 FindClass363RegistryEntry(Guest& g, u32 key, u32 wanted);

}  // namespace corvale::guest::script::flow
