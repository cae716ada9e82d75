// Routines of the effect definitions that the script block's session
// services and their neighbours reach, until their own translation; each
// logs once and answers "nothing done".
#include "guest/kit/least_forms.h"

namespace corvale::guest::effects {

GUEST_NOT_TRANSLATED(0x821254F8);  // Class773's creator
GUEST_NOT_TRANSLATED(0x8212A5B0);  // Class776::Class776
GUEST_NOT_TRANSLATED(0x82125720);  // SetUpVectorNodePool
GUEST_NOT_TRANSLATED(0x8212B140);  // Class744's creator
GUEST_NOT_TRANSLATED(0x8212EFF8);  // Class757's deleting destructor
GUEST_NOT_TRANSLATED(0x82125C48);  // UpdateAttachedTransform (view, 0)

}  // namespace corvale::guest::effects
