// Widget routines that the events, the tree and the focus code call and that
// are not translated yet: each logs once that it ran and does nothing, with
// the answer "no": the widget takes no screen focus.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x8219AC98, "asked for by the fourth script node and op classes' focus hosts; the element record helpers give its address and one of its checks, but no body; searched by its address and by +464 bit 0x2 with +496/+500 (the front-element test 0x8217ECB0 reads the same fields but is another routine at another address): no piece gives its body");  // Widget::CanTakeFocus
