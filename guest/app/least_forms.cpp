// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x82197850);
GUEST_NOT_TRANSLATED(0x8219F190);
GUEST_NOT_TRANSLATED(0x823B3940);
