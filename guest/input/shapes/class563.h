#pragma once
// Class563: the pair-record holder that links two objects, keeps up to
// sixteen pair records and steps them through the contact solver; the
// contact cache of its derived class; the accessors.
#include "guest/kit/kit.h"

namespace corvale::guest::input::shapes {

namespace class563 {
inline constexpr u32 kOwner = 4, kA = 8, kB = 12, kFlagBytes = 16, kFloat20 = 20, kWord24 = 24, kFloat28 = 28,
                     kWord32 = 32, kFloat36 = 36, kWord40 = 40, kWord44 = 44, kHolder = 48;
inline constexpr u32 kRecords = 64, kRecordSize = 112, kMaxRecords = 16;
inline constexpr u32 kRecordCount = 1856, kTailWords = 1860, kVector = 1888, kFlags = 1904;
inline constexpr u32 kCache = 2072;
inline constexpr u16 kFlag3 = 0x0008, kFlag4 = 0x0010, kFlag6 = 0x0040, kInitialFlags = 4;
}  // namespace class563

// Pair record fields.
namespace pair_record {
inline constexpr u32 kFloat0 = 0, kVector16 = 16, kNormal = 32, kFloat40 = 40, kWords48 = 48, kWords56 = 56,
                     kObjectA = 80, kObjectB = 84, kMemberA = 88, kMemberB = 96;
}

// Objects of a pairing: +244 body, +248 flag word, +252/+253 bytes.
struct PairedShape {
  u8 pad0[244];
  be<u32> body;
  be<u32> flags;
  u8 state_byte;
  u8 cache_byte;
};
GUEST_OFFSET(PairedShape, body, 244);
GUEST_OFFSET(PairedShape, flags, 248);
GUEST_OFFSET(PairedShape, state_byte, 252);
GUEST_OFFSET(PairedShape, cache_byte, 253);

namespace paired {
inline constexpr u32 kLimited = 0x20000, kNotify = 0x200;
}  // namespace paired

// Contact cache: head, count; 64-byte entries.
namespace contact_cache {
inline constexpr u32 kHead = 0, kCount = 4, kCapacity = 16;
inline constexpr u32 kEntrySize = 64, kVectorA = 0, kVectorB = 16, kWords = 32, kState = 56, kByte57 = 57,
                     kNext = 60;
inline constexpr u8 kKeepMask = 0xF9, kRefreshed = 0x02;
}  // namespace contact_cache

u32 Class563Construct(Guest& g, u32 object, u32 owner);
u32 Class563Assign(Guest& g, u32 destination, u32 source);
void Class563Reset(Guest& g, u32 object);
void Class563StepRecords(Guest& g, u32 object, u32 solver_context, float step);
// (cache, first vector, second vector, six key words, state byte, byte 57);
// the last three come on the stack.
void ContactCacheAdd(Guest& g, u32 cache, u32 vector_a, u32 vector_b, u32 w0, u32 w1, u32 w2, u32 w3, u32 w4);

}  // namespace corvale::guest::input::shapes
