// The widget event raiser that the list element calls and that is not
// translated yet: it logs once that it ran and raises nothing.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x8220A978);  // Widget::RaiseCurrentItemChanged
