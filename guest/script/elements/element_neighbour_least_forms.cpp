// Routines of the element record helpers that the element-tree code calls
// and that are not translated yet: each logs once that it ran and does
// nothing. The box recompute leaves the element's box as it is.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x821D5F78, "asked for by the bound records' refresh; the element record helpers give its address and what it recomputes, but no body");  // RecomputeElementBounds
