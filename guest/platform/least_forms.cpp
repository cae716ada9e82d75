// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x820B2768);
GUEST_NOT_TRANSLATED(0x820B27C8);
GUEST_NOT_TRANSLATED(0x820E13E0);
