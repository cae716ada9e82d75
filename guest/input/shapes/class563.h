#pragma once
// Class563: the pair-record holder that links two objects, keeps up to
// sixteen pair records and steps them through the contact solver; the
// contact cache of its derived class; the accessors.
#include "guest/kit/kit.h"

namespace corvale::guest::input::shapes {

// The contact cache of a Class563: its entry ring and count.
struct ContactCacheHead {
  be<u32> head;
  be<u32> count;
};
GUEST_SIZE(ContactCacheHead, 8);
GUEST_OFFSET(ContactCacheHead, head, 0);
GUEST_OFFSET(ContactCacheHead, count, 4);

// A contact record of Class563.
struct Class563Record {
  be<u32> words[28];
};
GUEST_SIZE(Class563Record, 112);
GUEST_OFFSET(Class563Record, words, 0);

struct Class563 {
  u8 pad0[4];
  be<u32> owner;
  be<u32> a;
  be<u32> b;
  u8 flag_bytes[4];
  be<float> float20;
  be<u32> word24;
  be<float> float28;
  be<u32> word32;
  be<float> float36;
  be<u32> word40;
  be<u32> word44;
  be<u32> holder;
  u8 pad52[12];
  Class563Record records[16];
  be<u32> record_count;
  be<u32> tail_words[7];
  be<float> vector[4];
  be<u16> flags;
  u8 pad1906[166];
  ContactCacheHead cache;
};
GUEST_OFFSET(Class563, owner, 4);
GUEST_OFFSET(Class563, a, 8);
GUEST_OFFSET(Class563, b, 12);
GUEST_OFFSET(Class563, flag_bytes, 16);
GUEST_OFFSET(Class563, float20, 20);
GUEST_OFFSET(Class563, word24, 24);
GUEST_OFFSET(Class563, float28, 28);
GUEST_OFFSET(Class563, word32, 32);
GUEST_OFFSET(Class563, float36, 36);
GUEST_OFFSET(Class563, word40, 40);
GUEST_OFFSET(Class563, word44, 44);
GUEST_OFFSET(Class563, holder, 48);
GUEST_OFFSET(Class563, records, 64);
GUEST_OFFSET(Class563, record_count, 1856);
GUEST_OFFSET(Class563, tail_words, 1860);
GUEST_OFFSET(Class563, vector, 1888);
GUEST_OFFSET(Class563, flags, 1904);
GUEST_OFFSET(Class563, cache, 2072);

namespace class563 {
inline constexpr u32 kMaxRecords = 16;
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

// An entry of the contact cache.
struct ContactCacheEntry {
  be<float> vector_a[4];
  be<float> vector_b[4];
  be<u32> words[6];
  u8 state;
  u8 byte57;
  u8 pad58[2];
  be<u32> next;
};
GUEST_SIZE(ContactCacheEntry, 64);
GUEST_OFFSET(ContactCacheEntry, vector_a, 0);
GUEST_OFFSET(ContactCacheEntry, vector_b, 16);
GUEST_OFFSET(ContactCacheEntry, words, 32);
GUEST_OFFSET(ContactCacheEntry, state, 56);
GUEST_OFFSET(ContactCacheEntry, byte57, 57);
GUEST_OFFSET(ContactCacheEntry, next, 60);

namespace contact_cache {
inline constexpr u32 kCapacity = 16;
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
