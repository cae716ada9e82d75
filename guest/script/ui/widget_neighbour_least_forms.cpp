// Widget routines that the events, the tree and the focus code call and that
// are not translated yet: each logs once that it ran and does nothing, with
// the answer "no": the widget takes no screen focus.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x8219AC98);  // Widget::CanTakeFocus
