// The collision work pool: pair records from either end of one array, body
// records bound to their objects, link records, and the per-step reset.
#include <cstddef>
#include <cstring>

#include <smmintrin.h>

#include "guest/objects/physics/physics.h"

namespace corvale::guest::objects::physics {

namespace {

constexpr u32 kPairs = offsetof(TwoEndedRecordPool, pairs);
constexpr u32 kPairsEnd = kPairs + sizeof(PairRecord) * TwoEndedRecordPool::kPairCapacity;
constexpr u32 kFront = offsetof(TwoEndedRecordPool, front_count);
constexpr u32 kBack = offsetof(TwoEndedRecordPool, back_count);
constexpr u32 kBodyCount = offsetof(TwoEndedRecordPool, body_count);
constexpr u32 kBodies = offsetof(TwoEndedRecordPool, bodies);
constexpr u32 kLinkFlag = offsetof(TwoEndedRecordPool, link_flag);
constexpr u32 kLinkCount = offsetof(TwoEndedRecordPool, link_count);
constexpr u32 kLinks = offsetof(TwoEndedRecordPool, links);

// The object's body record this step: the one it holds, else a new record
// bound to it; 0 when the body array is full.
u32 BodyFor(Guest& g, u32 pool, u32 object) {
  const u32 held = g.Read<u32>(object + offsetof(RigidBody, body));
  if (held != 0) return held;
  const u32 count = g.Read<u32>(pool + kBodyCount);
  if (count >= TwoEndedRecordPool::kBodyCapacity) return 0;
  const u32 record = pool + kBodies + sizeof(BodyRecord) * count;
  g.Write<u32>(pool + kBodyCount, count + 1);
  g.Write<u32>(record + offsetof(BodyRecord, object), object);
  g.Write<u32>(object + offsetof(RigidBody, body), record);
  g.Write<u8>(record + offsetof(BodyRecord, loaded), 0);
  return record;
}

// The body's 80-byte state between its object and its record: read whole,
// then written, as five 16-byte moves; the solver loads and stores every body
// each step, and a library call or a string move costs more than the moves.
void CopyState(u8* to, const u8* from) {
  const auto* in = reinterpret_cast<const __m128i*>(from);
  auto* out = reinterpret_cast<__m128i*>(to);
  const __m128i v0 = _mm_loadu_si128(in), v1 = _mm_loadu_si128(in + 1), v2 = _mm_loadu_si128(in + 2),
                v3 = _mm_loadu_si128(in + 3), v4 = _mm_loadu_si128(in + 4);
  _mm_storeu_si128(out, v0);
  _mm_storeu_si128(out + 1, v1);
  _mm_storeu_si128(out + 2, v2);
  _mm_storeu_si128(out + 3, v3);
  _mm_storeu_si128(out + 4, v4);
}

// A body record cleared as six 16-byte stores, written out: as a loop or a
// library call it becomes a string store, whose start-up costs more.
void ClearBody(u8* record) {
  static_assert(sizeof(BodyRecord) == 6 * 16);
  auto* out = reinterpret_cast<__m128i*>(record);
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(out, zero);
  _mm_storeu_si128(out + 1, zero);
  _mm_storeu_si128(out + 2, zero);
  _mm_storeu_si128(out + 3, zero);
  _mm_storeu_si128(out + 4, zero);
  _mm_storeu_si128(out + 5, zero);
}

}  // namespace

u32 TwoEndedRecordPool::Alloc(Guest& g, u32 pool, bool from_back) {
  const u32 front = g.Read<u32>(pool + kFront), back = g.Read<u32>(pool + kBack);
  if (front + back >= kPairCapacity) return 0;
  if (from_back) {
    g.Write<u32>(pool + kBack, back + 1);
    return pool + kPairsEnd - sizeof(PairRecord) * (back + 1);
  }
  g.Write<u32>(pool + kFront, front + 1);
  return pool + kPairs + sizeof(PairRecord) * front;
}
GUEST_FUNCTION(0x820A6768, TwoEndedRecordPool::Alloc);

// The pair's body word is stored before the answer, 0 included.
bool TwoEndedRecordPool::AttachBodies(Guest& g, u32 pool, u32 pair, u32 first, u32 second) {
  const u32 a = BodyFor(g, pool, first);
  g.Write<u32>(pair + offsetof(PairRecord, first_body), a);
  if (a == 0) return false;
  const u32 b = second == 0 ? 0 : BodyFor(g, pool, second);
  g.Write<u32>(pair + offsetof(PairRecord, second_body), b);
  return second == 0 || b != 0;
}
GUEST_FUNCTION(0x820A6680, TwoEndedRecordPool::AttachBodies);

u32 TwoEndedRecordPool::AllocLink(Guest& g, u32 pool) {
  const u32 count = g.Read<u32>(pool + kLinkCount);
  if (count >= kLinkCapacity) return 0;
  const u32 link = pool + kLinks + sizeof(LinkRecord) * count;
  g.Write<u32>(link + 0, 0);
  g.Write<u32>(link + 4, 0);
  g.Write<u32>(link + 8, 0);
  g.Write<u8>(link + offsetof(LinkRecord, made), 1);
  g.Write<u32>(pool + kLinkCount, count + 1);
  return link;
}
GUEST_FUNCTION(0x820A65F0, TwoEndedRecordPool::AllocLink);

void TwoEndedRecordPool::LoadBody(Guest& g, u32 record) {
  const u32 object = g.Read<u32>(record + offsetof(BodyRecord, object));
  CopyState(g.Host(record), g.Host(object + offsetof(RigidBody, velocity)));
  g.Write<u32>(record + offsetof(BodyRecord, flags), g.Read<u32>(object + offsetof(RigidBody, flags)));
  g.Write<u8>(record + offsetof(BodyRecord, loaded), 1);
  g.Write<u32>(object + offsetof(RigidBody, body), record);
}
GUEST_FUNCTION(0x820A6038, TwoEndedRecordPool::LoadBody);

void TwoEndedRecordPool::StoreBody(Guest& g, u32 record) {
  const u32 object = g.Read<u32>(record + offsetof(BodyRecord, object));
  CopyState(g.Host(object + offsetof(RigidBody, velocity)), g.Host(record));
  g.Write<u32>(object + offsetof(RigidBody, body), 0);
  g.Write<u8>(record + offsetof(BodyRecord, loaded), 0);
}
GUEST_FUNCTION(0x820A60B0, TwoEndedRecordPool::StoreBody);

// The pair counts are left alone: the pair binder returns them to 0.
void TwoEndedRecordPool::Reset(Guest& g, u32 pool) {
  const u32 count = g.Read<u32>(pool + kBodyCount);
  // Each record is cleared right after its write-back, while it is in the
  // cache, and only the records past the count are cleared afterwards: the
  // same memory as clearing the whole array at the end, as an object never
  // lies inside its pool's body array. A count past the array keeps the
  // write-backs first and one clear of the array.
  const bool clear_each = count <= kBodyCapacity;
  for (u32 i = 0; i < count; ++i) {
    const u32 record = pool + kBodies + sizeof(BodyRecord) * i;
    const u32 object = g.Read<u32>(record + offsetof(BodyRecord, object));
    if ((g.Read<u32>(object + offsetof(RigidBody, flags)) & RigidBodyFlag::kMoves) != 0) {
      if (clear_each) {
        CopyState(g.Host(object + offsetof(RigidBody, velocity)), g.Host(record));
      } else {
        StoreBody(g, record);
      }
    }
    g.Write<u32>(object + offsetof(RigidBody, body), 0);
    if (clear_each) ClearBody(g.Host(record));
  }
  g.Write<u32>(pool + kBodyCount, 0);
  const u32 cleared = clear_each ? count : 0;
  std::memset(g.Host(pool + kBodies + sizeof(BodyRecord) * cleared), 0,
              sizeof(BodyRecord) * (kBodyCapacity - cleared));
  if (g.Read<u8>(pool + kLinkFlag) != 0) g.Write<u32>(pool + kLinkCount, 0);
}
GUEST_FUNCTION(0x820A6898, TwoEndedRecordPool::Reset);

}  // namespace corvale::guest::objects::physics
