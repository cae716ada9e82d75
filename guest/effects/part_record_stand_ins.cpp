// Part-record routines of the effect definitions that the animation layers
// call, in the least form their callers need: each logs once and does
// nothing. Their own translation replaces them.
#include "guest/kit/least_forms.h"

namespace corvale::guest::effects {

GUEST_NOT_TRANSLATED(0x8212DE80);  // PartRecord::Init (part)
GUEST_NOT_TRANSLATED(0x8212DFA0);  // FreePartRecordRing (-, layer entry, first part to free)

}  // namespace corvale::guest::effects
