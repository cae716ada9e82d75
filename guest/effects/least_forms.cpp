// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x82123898);
GUEST_NOT_TRANSLATED(0x82124DD0);
GUEST_NOT_TRANSLATED(0x8212B9B8);
GUEST_NOT_TRANSLATED(0x8212E350);
GUEST_NOT_TRANSLATED(0x82133390);
GUEST_NOT_TRANSLATED(0x82121630);  // CreateViewDepthSurface: no depth surface is made
