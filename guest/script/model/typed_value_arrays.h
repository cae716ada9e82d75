#pragma once

// The typed value arrays (Class578 bytes, Class579 signed 16-bit words,
// Class580 floats; each a counted array at +8) and the bit-stream coders of
// the byte and 16-bit arrays. Element operations take element indices; an
// index outside 0..count-1 sets nothing, reads as 0 (Class580: `fallback`),
// compares equal.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script {

void Class578SetFromText(Guest& g, u32 object, s32 index, u32 text);
void Class578SetFromFloat(Guest& g, u32 object, s32 index, double value);
float Class578GetAsFloat(Guest& g, u32 object, s32 index);
s32 Class578Compare(Guest& g, u32 object, s32 a, s32 b);
void Class578Resize(Guest& g, u32 object, s32 count);

void Class579SetFromText(Guest& g, u32 object, s32 index, u32 text);
void Class579SetFromFloat(Guest& g, u32 object, s32 index, double value);
float Class579GetAsFloat(Guest& g, u32 object, s32 index);
s32 Class579Compare(Guest& g, u32 object, s32 a, s32 b);
void Class579Resize(Guest& g, u32 object, s32 count);

void Class580SetFromText(Guest& g, u32 object, s32 index, u32 text);
void Class580SetFromFloat(Guest& g, u32 object, s32 index, double value);
float Class580GetAsFloat(Guest& g, u32 object, s32 index, float fallback);
s32 Class580Compare(Guest& g, u32 object, s32 a, s32 b);

// (array slot, stream): the count (low 30 bits, 0 for an empty slot) in 32
// bits, then each element in 8 resp. 16 bits (sign-extended), all compactly
// coded.
void ByteArrayWriteBits(Guest& g, u32 slot, Ptr<core::BitStream> stream);
void S16ArrayWriteBits(Guest& g, u32 slot, Ptr<core::BitStream> stream);
// The readers of that form: a count the stream cannot hold, or a resize
// that fails, reads nothing more, leaves the array and moves the cursor to
// the stream's end.
void ByteArrayReadBits(Guest& g, u32 slot, Ptr<core::BitStream> stream);
void S16ArrayReadBits(Guest& g, u32 slot, Ptr<core::BitStream> stream);

}  // namespace corvale::guest::script
