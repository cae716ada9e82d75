#pragma once

// The node track command of the script command handlers over a typed list
// of attached-node (Class636) elements. No address is known for it.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// (command, typed list): for each element of the list (first at +12, next
// at +72) with a node (+172), a mask word (+148) that shares a bit with the
// command's (+12) and its byte +153 set, the command's mode (+20): 0 enable
// a detached node and fade in, 1 fade out, 2 to 5 start a track; others
// nothing. A null or empty list does nothing.
void NodeTrackCommandApplyToList(Guest& g, u32 command, u32 list);

}  // namespace corvale::guest::script::flow
