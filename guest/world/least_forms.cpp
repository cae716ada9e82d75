// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x820CD3E0);

// The world object registry's part of the state sync.
GUEST_NOT_TRANSLATED(0x820FD428);  // WriteNodePartState
