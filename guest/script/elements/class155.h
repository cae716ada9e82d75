#pragma once

// Class155 (352 bytes, a managed object): list holders at +88, +116 and
// +144, a pair array of {object handle, word} at +172, words +176/+180, a
// byte +184, words +188/+192 (+192 an object handle) and an embedded vector
// state record at +208.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

u32 Class155Assign(Guest& g, u32 object, u32 source);
void Class155VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// The vector state record's copy, which no area builds: logged once, nothing
// copied.
u32 VectorStateRecordAssign(Guest& g, u32 record, u32 source);
// Its destructor, which no area builds either: logged once, nothing released.
void VectorStateRecordDestroy(Guest& g, u32 record);

// The destructor body: the vector state record, the pair array, the list
// holders from the last to the first, then the managed object.
void DestroyClass155(Guest& g, u32 object, u32 vtable);

template <u32 Vtable>
void Class155Destroy(Guest& g, u32 object) {
  DestroyClass155(g, object, Vtable);
}

}  // namespace corvale::guest::script::elements
