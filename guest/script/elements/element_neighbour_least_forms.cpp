// Routines of the element record helpers that the element-tree code calls
// and that are not translated yet: each logs once that it ran and does
// nothing. The box recompute leaves the element's box as it is; the handle
// array's sized pass passes nothing.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x821D5F78, "asked for by the bound records' refresh; the element record helpers give no body at this address");  // RecomputeElementBounds
GUEST_NOT_TRANSLATED(0x821C5608, "asked for by the multiple-inheritance script classes' and the element tree's sized loads; neither the render objects nor the script node classes give a body for it");  // HandleArray::LoadSized
