#pragma once

// Copies and value accessors of the tracked-element classes built on
// BaseClassA (the 304-byte element state block): the base block's copy, the
// copies of ClassE51B89D2, Class9313D8A8 and ClassEF7F8415 (each runs its
// parent's copy first), and the accessors that hand out a pair of floats or
// a word into the caller's result.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

// (destination, source) -> destination. Nothing outside the copied state is
// touched: the vtable, the owner and the gaps +44..+47, +180..+191 and
// +200..+207 stay.
u32 BaseClassACopyFrom(Guest& g, u32 object, u32 source);
// The base block, the ClassC3E82354 floats +304..+316, then +320..+332.
u32 ClassE51B89D2CopyFrom(Guest& g, u32 object, u32 source);
// The base block, the ClassC3E82354 floats, the word +320, the owned
// pointer +324 (the destination's clone of an owned source object), then
// the words +328, +332, +336.
u32 Class9313D8A8CopyFrom(Guest& g, u32 object, u32 source);
// The base block, the words +304, +308, then the floats +312..+324.
u32 ClassEF7F8415CopyFrom(Guest& g, u32 object, u32 source);

// (result, object): two floats of the object into result+0 and result+4.
void ClassC3E82354GetValuePair(Guest& g, u32 result, u32 object);  // +304, +308
void ClassE51B89D2GetValuePair(Guest& g, u32 result, u32 object);  // +320, +324
void ClassEF7F8415GetValuePair(Guest& g, u32 result, u32 object);  // +312, +316
// (result, object): the word +304 into result+0.
void ClassEF7F8415GetValueWord(Guest& g, u32 result, u32 object);

}  // namespace corvale::guest::script::elements
