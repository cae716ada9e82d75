// Bit streams: values packed least significant bit first into a byte
// buffer, with a two-bit short form for 0 and 1, byte blocks, strings,
// object references and a running checksum.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {

namespace {

// Bit k of the buffer, or 0 past its capacity: readers never look beyond it.
u32 BufferBit(const Guest& g, const BitStream& s, s64 k) {
  // A wrapped cursor gives a negative k, which is turned away here together with positions past
  // the end; both read as 0.
  if (k < 0 || (k >> 3) >= s.capacity) return 0;
  return (g.Read<u8>(s.buffer + static_cast<u32>(k >> 3)) >> (k & 7)) & 1;
}

// The cursor moved by n bits, wrapping as the title's 32-bit arithmetic does:
// damaged lengths move a reader's cursor far past its buffer, and once
// around.
s32 Advanced(s32 cursor, s64 n) { return static_cast<s32>(static_cast<u32>(cursor) + static_cast<u32>(n)); }

// The greatest bit position the cursor holds.
constexpr s64 kMaxCursor = INT32_MAX;

// Whether a write that ends at bit `end` (taken whole, in 64 bits) does not
// fit: past the buffer's capacity, or past what the cursor can count, so that
// a stream of more than 2^31 bits raises the overflow flag before its cursor
// wraps.
bool PastTheBuffer(const BitStream& s, s64 end) { return end > kMaxCursor || ((end + 7) >> 3) > s.capacity; }

// Lays the value out lowest byte first by hand, because a u32 written to guest memory goes highest
// byte first. Bit i of the value so becomes bit i of the field: 0x0102 is handed on as the bytes
// 02 01 00 00. n is at most 32, since four bytes are filled in.
void WriteBitsOf(Guest& g, Ptr<BitStream> stream, u32 value, u32 n) {
  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  for (u32 i = 0; i < 4; ++i) g.Write<u8>(scratch + i, static_cast<u8>(value >> (8 * i)));
  g.Call(guest::core::routine::BitStreamWriteBits, stream, scratch, n);
}

u32 ReadBitsOf(Guest& g, Ptr<BitStream> stream, u32 n) {
  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  // BitStreamReadBits stores just the bytes that n bits reach, and none for n <= 0, so the rest
  // must already be 0 when the four bytes are joined below.
  g.Write<u32>(scratch, 0);
  g.Call(guest::core::routine::BitStreamReadBits, stream, scratch, n);
  u32 value = 0;
  for (u32 i = 0; i < 4; ++i) value |= static_cast<u32>(g.Read<u8>(scratch + i)) << (8 * i);
  return value;
}

// The short form: a 1 that marks it, then the bit that tells which of the two values is meant.
void PutTwo(Guest& g, Ptr<BitStream> stream, bool second) {
  g.Call(guest::core::routine::BitStreamPutBit, stream, 1u);
  g.Call(guest::core::routine::BitStreamPutBit, stream, second ? 1u : 0u);
}

// Reads through the guest routine, which delivers its result through a pointer, so a frame slot
// receives it. A signed read comes back as the same 32-bit pattern, for the caller to cast.
u32 ReadU32Value(Guest& g, Ptr<BitStream> stream, u32 n, bool compact, bool is_signed) {
  GuestFrame frame(g, 16);
  g.CallAt(is_signed ? AddressOf(guest::core::routine::BitStreamReadS32) : AddressOf(guest::core::routine::BitStreamReadU32), stream, frame.Locals(), n,
         compact ? 1u : 0u);
  return g.Read<u32>(frame.Locals());
}

void WriteInteger(Guest& g, Ptr<BitStream> stream, u32 value, s32 n, bool compact) {
  // Up to two bits wide, a field costs no more than its short form, so it gets no marker.
  // ReadInteger makes the same test; the two must change together, or reader and writer fall out
  // of step.
  if (compact && n > 2) {
    if (value == 0 || value == 1) {
      PutTwo(g, stream, value == 1);
      return;
    }
    // The 0 announces the full form, which then costs n + 1 bits. With n = 16, a value of 5 takes
    // 17 bits and a value of 1 takes two.
    g.Call(guest::core::routine::BitStreamPutBit, stream, 0u);
  }
  WriteBitsOf(g, stream, value, static_cast<u32>(n));
}

// Reads the short form's second bit when the first is 1; nullopt-like -1
// when the full form follows.
s32 ReadShortForm(Guest& g, Ptr<BitStream> stream) {
  // Past the buffer's end this bit reads as 0, so the full form is chosen there and its bits come
  // out as 0 too.
  if (ReadBitsOf(g, stream, 1) == 0) return -1;
  return static_cast<s32>(ReadBitsOf(g, stream, 1));
}

// An n-bit integer, or its short form when `compact` and n > 2; a signed one
// has its top bit extended.
u32 ReadInteger(Guest& g, Ptr<BitStream> stream, s32 n, bool compact, bool is_signed) {
  if (compact && n > 2) {
    if (const s32 short_value = ReadShortForm(g, stream); short_value >= 0) return static_cast<u32>(short_value);
  }
  u32 value = ReadBitsOf(g, stream, static_cast<u32>(n));
  // For n = 8, 0x80 has bit 7 set and becomes 0xFFFFFF80, or -128. A one-bit signed field holding
  // 1 reads as -1. The test n > 0 keeps the shift count from going negative; 32 bits need no
  // extension.
  if (is_signed && n > 0 && n < 32 && ((value >> (n - 1)) & 1)) value |= ~0u << (n - 1);
  return value;
}

}  // namespace

// Copies n bits from source, lowest bit of a byte first, to the cursor. A write that does not fit
// is dropped whole, not cut short, and the overflow flag it raises also stops the writes that
// follow.
void BitStreamWriteBits(Guest& g, Ptr<BitStream> stream, u32 source, s32 n) {
  BitStream& s = g[stream];
  const s32 p = s.cursor;
  // The cursor moves even when the write is then refused. The fit is therefore tested on the old
  // position plus n in 64 bits, as the moved cursor may have wrapped.
  s.cursor = Advanced(p, n);
  if (s.overflow == 0 && PastTheBuffer(s, s64{p} + n)) s.overflow = 1;
  if (s.overflow != 0) return;
  for (s32 k = 0; k < n; ++k) {
    const u32 bit = (g.Read<u8>(source + static_cast<u32>(k >> 3)) >> (k & 7)) & 1;
    const u32 at = s.buffer + static_cast<u32>((p + k) >> 3);
    const u8 mask = static_cast<u8>(1u << ((p + k) & 7));
    const u8 byte = g.Read<u8>(at);
    // Zeros are written as well as ones, so the buffer needs no clearing beforehand, and the
    // neighbouring bits of the byte keep their values.
    g.Write<u8>(at, bit ? (byte | mask) : (byte & ~mask));
  }
}
GUEST_FUNCTION(0x82090508, BitStreamWriteBits);

void BitStreamPutBit(Guest& g, Ptr<BitStream> stream, u8 bit) {
  GuestFrame frame(g, 16);
  // Whatever nonzero value comes in is stored as 1, because just the lowest bit of this byte is
  // sent.
  g.Write<u8>(frame.Locals(), bit != 0 ? 1 : 0);
  g.Call(guest::core::routine::BitStreamWriteBits, stream, frame.Locals(), 1u);
}
GUEST_FUNCTION(0x82090198, BitStreamPutBit);

// Unlike a write, a read leaves the overflow flag alone: bits past the capacity come back as 0 and
// the cursor still moves by n.
void BitStreamReadBits(Guest& g, Ptr<BitStream> stream, u32 destination, s32 n) {
  BitStream& s = g[stream];
  const s32 p = s.cursor;
  s.cursor = Advanced(p, n);
  if (n <= 0) return;
  // Runs once per destination byte, the last one perhaps partial: n = 10 gives j = 0 with eight
  // bits and j = 1 with two. The unused high bits of that last byte are stored as 0, so its old
  // content is lost.
  for (s32 j = 0; j <= (n - 1) >> 3; ++j) {
    const s32 m = std::min(8, n - 8 * j);
    u8 byte = 0;
    for (s32 b = 0; b < m; ++b) byte |= static_cast<u8>(BufferBit(g, s, s64{p} + 8 * j + b) << b);
    g.Write<u8>(destination + static_cast<u32>(j), byte);
  }
}
GUEST_FUNCTION(0x82090630, BitStreamReadBits);

// Gives the same bit and cursor as a one-bit BitStreamReadBits, without a guest frame or a guest
// call.
u32 ReadRawBit(Guest& g, Ptr<BitStream> stream) {
  BitStream& s = g[stream];
  const s32 c = s.cursor;
  s.cursor = Advanced(c, 1);
  return BufferBit(g, s, c);
}

void BitStreamWriteU32(Guest& g, Ptr<BitStream> stream, u32 value, s32 n, u8 compact) {
  WriteInteger(g, stream, value, n, compact != 0);
}
GUEST_FUNCTION(0x82090868, BitStreamWriteU32);

// Signedness plays no part in writing: the bits equal those of BitStreamWriteU32. A compact -1 is
// neither 0 nor 1 as a pattern, so it goes out in full.
void BitStreamWriteS32(Guest& g, Ptr<BitStream> stream, s32 value, s32 n, u8 compact) {
  WriteInteger(g, stream, static_cast<u32>(value), n, compact != 0);
}
GUEST_FUNCTION(0x820906D0, BitStreamWriteS32);

void BitStreamReadU32(Guest& g, Ptr<BitStream> stream, u32 destination, s32 n, u8 compact) {
  g.Write<u32>(destination, ReadInteger(g, stream, n, compact != 0, false));
}
GUEST_FUNCTION(0x82090910, BitStreamReadU32);

// The sign is extended for the full form; a short form yields plain 0 or 1.
void BitStreamReadS32(Guest& g, Ptr<BitStream> stream, u32 destination, s32 n, u8 compact) {
  g.Write<u32>(destination, ReadInteger(g, stream, n, compact != 0, true));
}
GUEST_FUNCTION(0x82090770, BitStreamReadS32);

// The full form has another byte order than a 32-bit integer: 1.5 (0x3FC00000) is sent as 3F C0 00
// 00, while the same pattern through BitStreamWriteU32 goes as 00 00 C0 3F. The two kinds of
// reader are not interchangeable.
void BitStreamWriteFloat(Guest& g, Ptr<BitStream> stream, float value, u8 compact) {
  if (compact != 0) {
    EnterScalarFloatMode(g.ctx);
    // Negative zero compares equal to zero, so in compact form it loses its sign and reads back as
    // 0.0. A NaN equals neither constant and is sent in full.
    if (value == g.Read<float>(guest::core::title::kFloatZero)) {
      PutTwo(g, stream, false);
      return;
    }
    if (value == g.Read<float>(guest::core::title::kFloatOne)) {
      PutTwo(g, stream, true);
      return;
    }
    g.Call(guest::core::routine::BitStreamPutBit, stream, 0u);
  }
  // The big-endian image of the pattern, sign and exponent byte first.
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), std::bit_cast<u32>(value));
  g.Call(guest::core::routine::BitStreamWriteBits, stream, frame.Locals(), 32u);
}
GUEST_FUNCTION(0x820909E8, BitStreamWriteFloat);

void BitStreamReadFloat(Guest& g, Ptr<BitStream> stream, u32 destination, u8 compact) {
  if (compact != 0) {
    const s32 short_value = ReadShortForm(g, stream);
    if (short_value >= 0) {
      g.Write<float>(destination, short_value != 0 ? 1.0f : 0.0f);
      return;
    }
  }
  // The stream holds the bytes in guest memory order, so they land in the destination without
  // conversion.
  g.Call(guest::core::routine::BitStreamReadBits, stream, destination, 32u);
}
GUEST_FUNCTION(0x82090AA8, BitStreamReadFloat);

// Scales the value by 2^frac_bits, rounds it to an integer and sends that as a signed field of
// int_bits + frac_bits bits. The sign takes one of those bits: 4 and 8 give twelve bits, for -8 up
// to 2047/256.
void BitStreamWriteFixed(Guest& g, Ptr<BitStream> stream, float value, s32 int_bits, s32 frac_bits, u8 compact) {
  EnterScalarFloatMode(g.ctx);
  // A shift by a count outside 0 to 31 is undefined in C++, so such counts give a scale of 0.
  const u32 scale = (frac_bits >= 0 && frac_bits < 32) ? (1u << frac_bits) : 0;
  const float t = value * static_cast<float>(scale);
  const float rounding = g.Read<float>(guest::core::title::kFloatHalf);
  // The cast below truncates toward zero, so a half is first added away from zero. With frac_bits
  // = 8, 0.3 becomes 76.8, then 77.3, then 77; -0.3 becomes -77.
  const float u = t < 0.0f ? t - rounding : t + rounding;
  s32 q;
  // Casting a NaN or an out-of-range float to an integer is undefined in C++, so these cases are
  // settled first. NaN needs its own test because it fails both comparisons below.
  if (std::isnan(u)) {
    q = static_cast<s32>(0x80000000u);
  } else if (u >= 2147483648.0f) {
    q = 0x7FFFFFFF;
  } else if (u <= -2147483648.0f) {
    q = static_cast<s32>(0x80000000u);
  } else {
    q = static_cast<s32>(u);
  }
  // The short form is chosen on the rounded integer, so with eight fraction bits 0.001 counts as
  // zero and 0.999 as one. The second bit is the reverse of the integer and float forms: 1 means
  // zero and 0 means one.
  if (compact != 0) {
    if (q == 0) {
      PutTwo(g, stream, true);
      return;
    }
    if (static_cast<u32>(q) == scale) {
      PutTwo(g, stream, false);
      return;
    }
    g.Call(guest::core::routine::BitStreamPutBit, stream, 0u);
  }
  // The marker is already out, whatever the field's width, so the integer writer is told not to
  // add its own.
  g.Call(guest::core::routine::BitStreamWriteS32, stream, q, int_bits + frac_bits, 0u);
}
GUEST_FUNCTION(0x82090B50, BitStreamWriteFixed);

void BitStreamReadFixed(Guest& g, Ptr<BitStream> stream, u32 destination, s32 int_bits, s32 frac_bits, u8 compact) {
  if (compact != 0) {
    const s32 short_value = ReadShortForm(g, stream);
    if (short_value >= 0) {
      // Mirrors the reversed second bit of BitStreamWriteFixed: 1 selects zero, 0 selects one.
      g.Write<float>(destination, g.Read<float>(short_value != 0 ? guest::core::title::kFloatZero : guest::core::title::kFloatOne));
      return;
    }
  }
  const s32 q = static_cast<s32>(ReadU32Value(g, stream, static_cast<u32>(int_bits + frac_bits), false, true));
  EnterScalarFloatMode(g.ctx);
  // Dividing by the power of two undoes the scaling: a stored 77 with eight fraction bits gives
  // 0.30078125, the nearest step to 0.3.
  const float scale = std::ldexp(1.0f, frac_bits);
  g.Write<float>(destination, static_cast<float>(q) / scale);
}
GUEST_FUNCTION(0x82090C28, BitStreamReadFixed);

// Moves up to a byte boundary, then copies whole bytes. From cursor 13, three bytes start at bit
// 16 and leave the cursor at 40; the skipped bits 13 to 15 keep what the buffer held.
void BitStreamWriteBytes(Guest& g, Ptr<BitStream> stream, s32 count, u32 source) {
  BitStream& s = g[stream];
  const s64 aligned = (s64{s.cursor} + 7) & ~s64{7};
  s.cursor = Advanced(s.cursor, 7) & ~7;
  // If even the aligned start does not fit, or the stream had overflowed before, the cursor stops
  // at the boundary and count is not added.
  if (s.overflow == 0 && (aligned > kMaxCursor || (aligned >> 3) > s.capacity)) s.overflow = 1;
  if (s.overflow != 0) return;
  const s32 start = s.cursor;
  s.cursor = Advanced(start, s64{8} * count);
  if (PastTheBuffer(s, s64{start} + s64{8} * count)) s.overflow = 1;
  if (s.overflow != 0) return;
  // A plain byte copy matches the bit order here because the start is aligned. memmove allows the
  // source to overlap the buffer.
  if (count > 0) std::memmove(g.Host(s.buffer + static_cast<u32>(start >> 3)), g.Host(source), static_cast<u32>(count));
}
GUEST_FUNCTION(0x82090D18, BitStreamWriteBytes);

// Bytes past the buffer's capacity read as 0.
void BitStreamReadBytes(Guest& g, Ptr<BitStream> stream, s32 count, u32 destination) {
  BitStream& s = g[stream];
  const s32 aligned = Advanced(s.cursor, 7) & ~7;
  // After a wrapped cursor this is negative, hence the test for at >= 0 below.
  const s64 first = aligned >> 3;
  for (s32 i = 0; i < count; ++i) {
    const s64 at = first + i;
    g.Write<u8>(destination + static_cast<u32>(i),
                at >= 0 && at < s.capacity ? g.Read<u8>(s.buffer + static_cast<u32>(at)) : 0);
  }
  // The cursor moves by the whole count, including bytes that were read as 0.
  s.cursor = Advanced(aligned, s64{8} * count);
}
GUEST_FUNCTION(0x82090DD8, BitStreamReadBytes);

// Sends a compact 16-bit length and then eight bits per character, without terminator or
// alignment. A null text is written like an empty one, in two bits; a one-character text takes 2 +
// 8 bits, and "Hi" takes 17 + 16.
void BitStreamWriteString(Guest& g, Ptr<BitStream> stream, u32 text) {
  u32 n = 0;
  if (text != 0) {
    while (g.Read<u8>(text + n) != 0) ++n;
  }
  g.Call(guest::core::routine::BitStreamWriteU32, stream, n, 16u, 1u);
  for (u32 i = 0; i < n; ++i) {
    g.Call(guest::core::routine::BitStreamWriteS32, stream, static_cast<s32>(static_cast<s8>(g.Read<u8>(text + i))), 8u, 0u);
  }
}
GUEST_FUNCTION(0x82093BF8, BitStreamWriteString);

void BitStreamWriteWideString(Guest& g, Ptr<BitStream> stream, u32 text) {
  u32 n = 0;
  if (text != 0) {
    while (g.Read<u16>(text + 2 * n) != 0) ++n;
  }
  g.Call(guest::core::routine::BitStreamWriteU32, stream, n, 16u, 1u);
  // Characters go out as 16-bit numbers, lowest bit first, and not as an image of guest memory.
  for (u32 i = 0; i < n; ++i) g.Call(guest::core::routine::BitStreamWriteU32, stream, u32{g.Read<u16>(text + 2 * i)}, 16u, 0u);
}
GUEST_FUNCTION(0x82093C88, BitStreamWriteWideString);

// Every character is consumed; at most capacity - 1 are stored before the
// terminator, and a capacity of 0 (or below) stores nothing at all.
void BitStreamReadString(Guest& g, Ptr<BitStream> stream, u32 destination, s32 capacity) {
  const u32 n = ReadU32Value(g, stream, 16, true, false) & 0xFFFF;
  // Characters that find no room are still read, so that the cursor ends at the value after the
  // string.
  for (u32 i = 0; i < n; ++i) {
    const u32 c = ReadU32Value(g, stream, 8, false, true);
    if (destination != 0 && static_cast<s32>(i) < capacity - 1) g.Write<u8>(destination + i, static_cast<u8>(c));
  }
  // With capacity 4, a text of six characters has its terminator at index 3, and one of two
  // characters at index 2. Testing capacity > 0 first keeps capacity - 1 from going negative
  // before the cast.
  if (destination != 0 && capacity > 0) g.Write<u8>(destination + std::min<u32>(n, static_cast<u32>(capacity - 1)), 0);
}
GUEST_FUNCTION(0x82093D18, BitStreamReadString);

// The capacity counts characters, not bytes, so the destination must hold twice as many bytes.
void BitStreamReadWideString(Guest& g, Ptr<BitStream> stream, u32 destination, s32 capacity) {
  const u32 n = ReadU32Value(g, stream, 16, true, false) & 0xFFFF;
  for (u32 i = 0; i < n; ++i) {
    const u32 c = ReadU32Value(g, stream, 16, false, false);
    if (destination != 0 && static_cast<s32>(i) < capacity - 1) g.Write<u16>(destination + 2 * i, static_cast<u16>(c));
  }
  if (destination != 0 && capacity > 0) {
    g.Write<u16>(destination + 2 * std::min<u32>(n, static_cast<u32>(capacity - 1)), 0);
  }
}
GUEST_FUNCTION(0x82093DC0, BitStreamReadWideString);

// Sends an object as the XOR of its two id words. A slot whose handle resolves to no object sends
// 0, which takes just two bits.
void BitStreamWriteObjectRef(Guest& g, u32 slot, Ptr<BitStream> stream) {
  const u32 object = ResolveHandle(g, g.Read<u32>(slot));
  const u32 id = object != 0 ? (g.At<ManagedObject>(object).id_a ^ g.At<ManagedObject>(object).id_b) : 0;
  g.Call(guest::core::routine::BitStreamWriteU32, stream, id, 32u, 1u);
}
GUEST_FUNCTION(0x82094ED0, BitStreamWriteObjectRef);

void BitStreamReadObjectRef(Guest& g, u32 slot, Ptr<BitStream> stream) {
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadU32, stream, frame.Locals(), 32u, 1u);
  const u32 object = g.Call(guest::core::routine::LookupObjectById, frame.Locals());
  // An id that finds no object, or one without the kObjectFromRecord flag, clears the slot instead
  // of leaving its old handle there.
  const bool from_record = object != 0 && (g.At<ManagedObject>(object).flags & kObjectFromRecord) != 0;
  g.Write<u32>(slot, from_record ? g.At<ManagedObject>(object).handle.value() : 0);
}
GUEST_FUNCTION(0x82097EE0, BitStreamReadObjectRef);

// Hashes the bits from first up to, but not including, end, regrouped so that bit first becomes
// bit 0 of the first hashed byte. The sum therefore does not depend on how the range lies within
// its bytes. c is the sum to continue from.
u32 ChecksumBitRange(Guest& g, u32 data, s32 first, s32 end, u32 c) {
  // An empty range returns c as it came, without the closing step and inversion.
  if (first == end) return c;
  const u32 table = guest::core::title::kNameCrcTable;
  auto step = [&](u32 b) { c = g.Read<u32>(table + 4 * ((c ^ b) & 0xFF)) ^ (c >> 8); };
  const s32 sh = first & 7;
  const u32 lo = (1u << sh) - 1;
  s32 i = first >> 3;
  const s32 e = end >> 3;
  const s32 whole = (end - first) >> 3;
  // Bytes wholly at or past the end hold no bit of the range and read as 0,
  // so that the hash reads nothing past the range's last byte.
  auto byte = [&](s32 k) { return 8 * s64{k} >= end ? 0u : u32{g.Read<u8>(data + static_cast<u32>(k))}; };
  for (s32 k = 0; k < whole; ++k) {
    // Joins the high part of one byte with the low part of the next. For first = 3 and end = 21,
    // sh is 3 and the two rounds hash bits 3 to 10 and 11 to 18.
    step(((byte(i) >> sh) | ((byte(i + 1) & lo) << (8 - sh))) & 0xFF);
    ++i;
  }
  const u32 tm = (1u << (end & 7)) - 1;
  // The leftover bits may end in byte i or run on into byte e. For 3 to 21 both are byte 2, so the
  // mask 31 leaves bits 19 and 20. For 6 to 17, bits 14 and 15 come from byte 1 and bit 16 from
  // byte 2.
  const u32 m = e > i ? 0xFF : tm;
  u32 b = (byte(i) & m) >> sh;
  if (i != e) b |= ((byte(e) & tm) << (8 - sh)) & 0xFF;
  // This step runs even with no bits left over, hashing a 0, so a range of whole bytes takes one
  // extra step. Skipping it would change the sum.
  step(b);
  return ~c;
}
GUEST_FUNCTION(0x82090F88, ChecksumBitRange);

// The hash covers the buffer up to the cursor but never past the capacity:
// damaged string reads move the cursor far beyond it.
u32 BitStreamUpdateChecksum(Guest& g, Ptr<BitStream> stream) {
  BitStream& s = g[stream];
  // Hashes just the bits passed since the last update, with the old sum as the seed. Since a pass
  // ends with its own step and inversion, the sum depends on where the updates fall; two sides
  // that compare sums must update at the same positions.
  if (s.checksum_on != 0 && s.checksum_position != s.cursor) {
    const s32 limit = static_cast<s32>(std::min<s64>(s64{std::max<s32>(s.capacity, 0)} * 8, INT32_MAX));
    const s32 end = std::min<s32>(s.cursor, limit);
    // Both ends are held to the limit, so once the earlier position lies past the buffer the range
    // is empty and the sum stays as it is.
    const s32 first = std::min<s32>(s.checksum_position, limit);
    const u32 sum = g.Call(guest::core::routine::ChecksumBitRange, s.buffer.value(), first, end, s.checksum.value());
    BitStream& after = g[stream];
    after.checksum = sum;
    // Stores the real cursor, not the limited one, so that a further call without movement returns
    // early.
    after.checksum_position = after.cursor;
  }
  return g[stream].checksum;
}
GUEST_FUNCTION(0x82093F40, BitStreamUpdateChecksum);

// Adaptors for member visitors: (value pointer, stream), 32 bits, compact.
void WriteBitU32(Guest& g, u32 pointer, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteU32, stream, g.Read<u32>(pointer), 32u, 1u);
}
GUEST_FUNCTION(0x82092960, WriteBitU32);

void ReadBitU32(Guest& g, u32 pointer, u32 stream) { g.Call(guest::core::routine::BitStreamReadU32, stream, pointer, 32u, 1u); }
GUEST_FUNCTION(0x82092978, ReadBitU32);

void WriteBitS32(Guest& g, u32 pointer, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteS32, stream, g.Read<u32>(pointer), 32u, 1u);
}
GUEST_FUNCTION(0x820933C8, WriteBitS32);

void ReadBitS32(Guest& g, u32 pointer, u32 stream) { g.Call(guest::core::routine::BitStreamReadS32, stream, pointer, 32u, 1u); }
GUEST_FUNCTION(0x820933E0, ReadBitS32);

// The two words have separate short forms, so a pair takes between 4 and 66 bits.
void WriteBitU32Pair(Guest& g, u32 pointer, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteU32, stream, g.Read<u32>(pointer), 32u, 1u);
  g.Call(guest::core::routine::BitStreamWriteU32, stream, g.Read<u32>(pointer + 4), 32u, 1u);
}
GUEST_FUNCTION(0x82091340, WriteBitU32Pair);

void ReadBitU32Pair(Guest& g, u32 pointer, u32 stream) {
  g.Call(guest::core::routine::BitStreamReadU32, stream, pointer, 32u, 1u);
  g.Call(guest::core::routine::BitStreamReadU32, stream, pointer + 4, 32u, 1u);
}
GUEST_FUNCTION(0x820913A0, ReadBitU32Pair);

// The visitor's pointer is the text itself and is passed on without being read through.
void WriteBitString(Guest& g, u32 text, u32 stream) { g.Call(guest::core::routine::BitStreamWriteString, stream, text); }
GUEST_FUNCTION(0x82095D68, WriteBitString);

// The buffer must have room for 256 characters of two bytes, terminator included.
void ReadBitWString(Guest& g, u32 buffer, u32 stream) {
  g.Call(guest::core::routine::BitStreamReadWideString, stream, buffer, 256u);
}
GUEST_FUNCTION(0x820963D8, ReadBitWString);

void ReadObjectNameBits(Guest& g, u32 name, u32 stream) {
  GuestFrame frame(g, 48);
  // The frame holds the text from offset 0 and the format from offset 40, so kNameTextSize may not
  // exceed 40.
  g.Call(guest::core::routine::BitStreamReadString, stream, frame.Locals(), kNameTextSize);
  // The text comes from the stream: it goes in as the argument of a plain text
  // format, so a '%' in it is kept as it is and never read as a conversion.
  const u32 plain = frame.Locals() + 40;
  g.Write<u8>(plain, '%');
  g.Write<u8>(plain + 1, 's');
  g.Write<u8>(plain + 2, 0);
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), name, plain, frame.Locals());
}
GUEST_FUNCTION(0x82095D78, ReadObjectNameBits);

}  // namespace corvale::guest::core
