#pragma once

// Bodies of the script classes that other class code calls by name: the
// indexed value setters, Class201's assignment and the Class7ABC85D2 base's
// destructor body and copy.
#include "guest/kit/kit.h"

namespace corvale::guest::script::classes {

// (object, index, value) -> 1 when the entry changed. The float array at
// +324 or the word array at +332: an index outside the array, or the value
// already stored, changes nothing; otherwise the entry takes the value (the
// float rounded to single precision) and the change is propagated to the
// object's children. A NaN never equals the stored entry, so it is stored
// and propagated on every call.
u32 SetIndexedFloat(Guest& g, u32 object, s32 index, double value);
u32 SetIndexedWord(Guest& g, u32 object, s32 index, u32 value);

// (destination, source Class201): flag bits 0-1 of +8, the handle +12 and
// word +16, the owned array +20 (cloned) and the owned pointer +28. A handle
// that names the source's first Class182 is re-pointed to the destination's
// own first Class182 (0 without one); any other handle is kept.
void Class201Assign(Guest& g, u32 destination, u32 source);

// Class7ABC85D2 (the focus host's base): the destructor body (its three
// lists, the embedded tracked element at +112, the array at +96, then the
// managed-object base) and the copy body, which returns the object (bound as
// the class's assignment; onto itself it copies nothing).
void Class7ABC85D2Destroy(Guest& g, u32 object);
u32 Class7ABC85D2CopyFrom(Guest& g, u32 object, u32 source);

}  // namespace corvale::guest::script::classes
