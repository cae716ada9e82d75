#pragma once

// Class155 (352 bytes, a managed object): list holders at +88, +116 and
// +144, a pair array of {object handle, word} at +172, words +176/+180, a
// byte +184, words +188/+192 (+192 an object handle) and an embedded zone
// volume at +208. Its destructor body is Class155DestroyMembers.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

u32 Class155Assign(Guest& g, u32 object, u32 source);
void Class155VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

}  // namespace corvale::guest::script::elements
