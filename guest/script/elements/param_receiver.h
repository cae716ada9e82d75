#pragma once

// Posting float parameters to a parameter receiver.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// (receiver, target record {handle, word}, frame context, float parameter
// record, flag): when the target's handle and the receiver's own (+0) name
// one live object and the target word differs from the receiver's +8 or the
// flag is set, the target word goes to +12. Least form: the copy into the
// receiver's buffer (+16), whose layout is not known, is not made (logged
// once).
void PostParamsToReceiver(Guest& g, u32 receiver, u32 target, u32 context, u32 params, u8 flag);

}  // namespace corvale::guest::script
