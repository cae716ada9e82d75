// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x8222AFB0);
GUEST_NOT_TRANSLATED(0x82235B28);
