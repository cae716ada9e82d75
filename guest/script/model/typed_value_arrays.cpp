// The typed value arrays of the value-class family: Class578 (unsigned
// bytes), Class579 (signed 16-bit words) and Class580 (floats), each a
// counted array at +8 behind the same element operations, and the
// bit-stream coders of the byte and 16-bit arrays. Class580's elements are
// read as floats, as its bit-stream entry (the float array reader) takes
// them; nothing here stands at the addresses that read them as word pairs.
//
// The element operations take the index as their callers give it; an index
// outside the array sets nothing, reads as 0 (Class580: the default float
// the caller passes) and compares equal, so that no operation reaches past
// the array's data.
#include "guest/script/model/typed_value_arrays.h"

#include <cmath>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/counted_arrays.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kArray = 8;  // the counted array's data pointer

// The address of element `index` of `width` bytes, or 0 outside the array.
u32 ElementAt(Guest& g, u32 object, s32 index, u32 width) {
  const u32 data = g.Read<u32>(object + kArray);
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, data)) return 0;
  return data + width * static_cast<u32>(index);
}

// Elements `a` and `b` of type T compared: -1, 0 or 1; 0 when either lies
// outside the array (and for unordered floats).
template <class T>
s32 CompareElements(Guest& g, u32 object, s32 a, s32 b) {
  const u32 at_a = ElementAt(g, object, a, sizeof(T)), at_b = ElementAt(g, object, b, sizeof(T));
  if (at_a == 0 || at_b == 0) return 0;
  const T value_a = g.Read<T>(at_a), value_b = g.Read<T>(at_b);
  if (value_a < value_b) return -1;
  return value_a > value_b ? 1 : 0;
}

// Element `index` of type T as a float, or `fallback` outside the array.
template <class T>
float ElementAsFloat(Guest& g, u32 object, s32 index, float fallback) {
  const u32 at = ElementAt(g, object, index, sizeof(T));
  return at != 0 ? static_cast<float>(g.Read<T>(at)) : fallback;
}

// A count in 32 bits and then each element in `width` bits, all compactly
// coded; the count is read again before each element.
void WriteCompactArray(Guest& g, u32 slot, Ptr<core::BitStream> stream, u32 width) {
  const auto count = [&] { return core::CountedArrayCount(g, g.Read<u32>(slot)); };
  g.Call(guest::core::routine::BitStreamWriteU32, stream, count(), 32, u8{1});
  for (u32 i = 0; i < count(); ++i) {
    const u32 at = g.Read<u32>(slot) + (width / 8) * i;
    const u32 value = width == 8 ? g.Read<u8>(at) : static_cast<u32>(static_cast<s32>(g.Read<s16>(at)));
    g.Call(guest::core::routine::BitStreamWriteU32, stream, value, static_cast<s32>(width), u8{1});
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Class578

void Class578SetFromText(Guest& g, u32 object, s32 index, u32 text) {
  const s32 value = g.Call(guest::core::routine::WStrParseInt, text);
  if (const u32 at = ElementAt(g, object, index, 1)) g.Write<u8>(at, static_cast<u8>(value));
}

// Through a 64-bit integer, truncated and saturated (NaN gives the most
// negative value); the low 8 bits are kept.
void Class578SetFromFloat(Guest& g, u32 object, s32 index, double value) {
  const u64 whole = ConvertToDoublewordTruncated(value);
  if (const u32 at = ElementAt(g, object, index, 1)) g.Write<u8>(at, static_cast<u8>(whole));
}

float Class578GetAsFloat(Guest& g, u32 object, s32 index) {
  return ElementAsFloat<u8>(g, object, index, 0.0f);
}

s32 Class578Compare(Guest& g, u32 object, s32 a, s32 b) {
  return CompareElements<u8>(g, object, a, b);
}

void Class578Resize(Guest& g, u32 object, s32 count) {
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), 0);
  g.Call(guest::render::routine::ByteArrayResize, object + kArray, count, frame.Locals());
}

// ---------------------------------------------------------------------------
// Class579

void Class579SetFromText(Guest& g, u32 object, s32 index, u32 text) {
  const s32 value = g.Call(guest::core::routine::WStrParseInt, text);
  if (const u32 at = ElementAt(g, object, index, 2)) g.Write<u16>(at, static_cast<u16>(value));
}

// Through a 32-bit integer, truncated and saturated (NaN and values below
// -2^31 give -2^31, 2^31 - 1 and above give 2^31 - 1); the low 16 bits are
// kept.
void Class579SetFromFloat(Guest& g, u32 object, s32 index, double value) {
  const u64 word = ConvertToWordTruncated(value);
  if (const u32 at = ElementAt(g, object, index, 2)) g.Write<u16>(at, static_cast<u16>(word));
}

float Class579GetAsFloat(Guest& g, u32 object, s32 index) {
  return ElementAsFloat<s16>(g, object, index, 0.0f);
}

s32 Class579Compare(Guest& g, u32 object, s32 a, s32 b) {
  return CompareElements<s16>(g, object, a, b);
}

void Class579Resize(Guest& g, u32 object, s32 count) {
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), 0);
  g.Call(guest::input::routine::U16ArrayResize, object + kArray, count, frame.Locals());
}

// ---------------------------------------------------------------------------
// Class580

void Class580SetFromText(Guest& g, u32 object, s32 index, u32 text) {
  const float value = g.Call(guest::core::routine::WStrParseFloat, text);
  if (const u32 at = ElementAt(g, object, index, 4)) g.Write<float>(at, value);
}

void Class580SetFromFloat(Guest& g, u32 object, s32 index, double value) {
  if (const u32 at = ElementAt(g, object, index, 4)) g.Write<float>(at, static_cast<float>(RoundToSingle(value)));
}

float Class580GetAsFloat(Guest& g, u32 object, s32 index, float fallback) {
  return ElementAsFloat<float>(g, object, index, fallback);
}

// Unordered pairs (a NaN on either side) compare equal.
s32 Class580Compare(Guest& g, u32 object, s32 a, s32 b) {
  return CompareElements<float>(g, object, a, b);
}

// ---------------------------------------------------------------------------
// Bit-stream coders of the byte and 16-bit arrays

void ByteArrayWriteBits(Guest& g, u32 slot, Ptr<core::BitStream> stream) { WriteCompactArray(g, slot, stream, 8); }
void S16ArrayWriteBits(Guest& g, u32 slot, Ptr<core::BitStream> stream) { WriteCompactArray(g, slot, stream, 16); }

void ByteArrayReadBits(Guest& g, u32 slot, Ptr<core::BitStream> stream) { ReadCompactIntArray(g, slot, stream, 1); }
GUEST_FUNCTION(0x821CB788, ByteArrayReadBits);

void S16ArrayReadBits(Guest& g, u32 slot, Ptr<core::BitStream> stream) { ReadCompactIntArray(g, slot, stream, 2); }
GUEST_FUNCTION(0x821CB9C8, S16ArrayReadBits);

}  // namespace corvale::guest::script
