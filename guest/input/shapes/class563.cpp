// Class563: construction, copy, reset, the record step, the contact cache and
// the accessors.
#include "guest/input/shapes/class563.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/varargs.h"
#include "guest/math/vector_unit.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::shapes {

namespace {

namespace c = class563;
namespace pr = pair_record;
namespace cc = contact_cache;

constexpr u32 kAllocSlot = 4;
// Slot 26 is called on a body to fill one of the step's vectors, slot 60 delivers a notification,
// and slots 61 and 71 run in that order on the holder at the end of a reset.
constexpr u32 kBodyStateSlot = 26, kNotifySlot = 60, kAfterResetSlots[] = {61, 71};

// Arguments past the eighth: the caller's r1 + the save area, one 8-byte
// slot each (the word in its low half). `k` = 0 is the ninth argument.
u32 StackedArgument(Guest& g, unsigned k) { return g.Read<u32>(g.ctx.r1.u32 + kParameterSaveOffset + 64 + 8 * k + 4); }
// The callee finds these values with StackedArgument's sum, taken from this frame's stack pointer,
// so the two offsets must stay equal. The 64 skips the eight register slots: for `k` = 2 the word
// lands 84 bytes into the save area, the low half of the slot at 80.
void PutStackedArgument(Guest& g, const GuestFrame& frame, unsigned k, u32 value) {
  g.Write<u32>(frame.StackPointer() + kParameterSaveOffset + 64 + 8 * k + 4, value);
}
// Room at the start of a frame's locals for the stacked arguments of calls.
constexpr u32 kStackedRoom = 32;

float C(Guest& g, u32 address) { return g.Read<float>(address); }

// Gives 0 when no allocator is installed; each caller tests the result before writing to the
// block.
u32 AllocObjectBlock(Guest& g, u32 size, u32 alignment) {
  const u32 allocator = g.Read<u32>(guest::core::title::kContactRecordAllocator);
  if (allocator == 0) return 0;
  return g.CallVirtual<u32>(allocator, kAllocSlot, size, alignment);
}

// Does not touch the object words at +80 and +84. The step reads through the first of them without
// a test, so it has to be filled in before the count covers the record.
void InitRecord(Guest& g, u32 record) {
  const float zero = C(g, guest::core::title::kFloatZero);
  g.Write<float>(record + pr::kFloat0, C(g, guest::core::title::kBoxEmptyMin));
  for (const u32 at : {16u, 20u, 24u, 32u, 36u}) g.Write<float>(record + at, zero);
  g.Write<float>(record + pr::kFloat40, C(g, guest::core::title::kFloatOne));
  g.Write<s32>(record + 48, -1);
  g.Write<s32>(record + 52, -1);
  for (u32 at = 56; at <= 72; at += 4) g.Write<u32>(record + at, 0);
  // Covers the four words +88 to +100, the key that the step hands to LookupPairRecord.
  for (u32 at = pr::kMemberA; at < pr::kMemberB + 8; at += 4) g.Write<u32>(record + at, 0);
}

}  // namespace

// Overwrites the storage without reading it, so calling it on a live object would lose the holder
// block at +48. The holder starts at 0; Class563Reset allocates one.
u32 Class563Construct(Guest& g, u32 object, u32 owner) {
  const float zero = C(g, guest::core::title::kFloatZero), one = C(g, guest::core::title::kFloatOne);
  g.Write<u32>(object, guest::input::title::kVtable_82005F48);
  g.Write<u32>(object + offsetof(Class563, owner), owner);
  g.Write<u32>(object + offsetof(Class563, a), 0);
  g.Write<u32>(object + offsetof(Class563, b), 0);
  g.Write<u32>(object + offsetof(Class563, flag_bytes), 0);
  g.Write<float>(object + offsetof(Class563, float20), one);
  g.Write<u32>(object + offsetof(Class563, word24), 0);
  g.Write<float>(object + offsetof(Class563, float28), one);
  g.Write<u32>(object + offsetof(Class563, word40), 0);
  g.Write<u32>(object + offsetof(Class563, word44), 0);
  g.Write<u32>(object + offsetof(Class563, holder), 0);
  // Records lie back to back from +64 in steps of 112 bytes: record 2 starts at +288, and the last
  // ends at +1856, where the count begins.
  for (u32 i = 0; i < c::kMaxRecords; ++i) InitRecord(g, object + offsetof(Class563, records) + sizeof(Class563Record) * i);
  // Five words, +1856 to +1872: the count and the first four tail words. Class563Assign copies the
  // same 20 bytes, so the two ranges belong together.
  for (u32 at = offsetof(Class563, record_count); at <= offsetof(Class563, tail_words) + 12; at += 4) g.Write<u32>(object + at, 0);
  g.Write<float>(object + offsetof(Class563, vector), zero);
  g.Write<float>(object + offsetof(Class563, vector) + 4, zero);
  g.Write<float>(object + offsetof(Class563, vector) + 8, C(g, guest::core::title::kFloatMinusOne));
  g.Write<u16>(object + offsetof(Class563, flags), c::kInitialFlags);
  return object;
}
GUEST_FUNCTION(0x82116880, Class563Construct);

// Copies chosen ranges and not the whole object, so the destination keeps its own method table,
// owner and contact cache.
u32 Class563Assign(Guest& g, u32 destination, u32 source) {
  const auto copy = [&](u32 at, u32 size) { std::memmove(g.Host(destination + at), g.Host(source + at), size); };
  copy(offsetof(Class563, a), 8);
  copy(offsetof(Class563, flag_bytes), 4);
  copy(offsetof(Class563, float20), 12);
  // The holder at +48 stays the destination's own: each reset frees the
  // holder it finds, so a shared one would be freed twice.
  copy(offsetof(Class563, word32), 16);
  // All sixteen slots are copied, whatever the source's count says.
  for (u32 i = 0; i < c::kMaxRecords; ++i) {
    const u32 at = offsetof(Class563, records) + sizeof(Class563Record) * i;
    math::Call(g, guest::world::routine::ContactArrayEntryCopy, destination + at, source + at);
  }
  copy(offsetof(Class563, record_count), 20);
  copy(offsetof(Class563, vector), 16);
  copy(offsetof(Class563, flags), 2);
  return destination;
}
GUEST_FUNCTION(0x82116AC0, Class563Assign);

// Renews the holder block first, on every call, and only then decides whether the rest can be
// reset. If a linked object or a's array is absent, the count, vector and flags stay as they were
// and the two closing virtual calls do not happen.
void Class563Reset(Guest& g, u32 object) {
  if (const u32 holder = g.Read<u32>(object + offsetof(Class563, holder)); holder != 0) {
    // FreeObjectArray works through the holder, so it has to run before the holder block itself is
    // freed.
    math::Call(g, guest::world::routine::FreeObjectArray, holder);
    math::Call(g, guest::core::routine::FreeToOwningHeap, holder);
    g.Write<u32>(object + offsetof(Class563, holder), 0);
  }
  // A holder is a single word that starts at 0. If the allocation fails the field becomes 0, and
  // the next reset skips the freeing step.
  const u32 holder = AllocObjectBlock(g, 4, 0);
  if (holder != 0) g.Write<u32>(holder, 0);
  g.Write<u32>(object + offsetof(Class563, holder), holder);

  const u32 a = g.Read<u32>(object + offsetof(Class563, a)), b = g.Read<u32>(object + offsetof(Class563, b));
  if (a == 0 || b == 0) return;
  const u32 array = g.Read<u32>(a + 8);
  // The word just before the array's data has to be nonzero too; a zero there ends the reset just
  // as a missing array does.
  if (array == 0 || g.Read<u32>(array - 4) == 0) return;
  const float zero = C(g, guest::core::title::kFloatZero);
  g.Write<u32>(object + offsetof(Class563, word32), g.Read<u32>(a + 16));
  g.Write<float>(object + offsetof(Class563, float36), zero);
  g.Write<u32>(object + offsetof(Class563, word40), 0);
  g.Write<u32>(object + offsetof(Class563, word44), 0);
  g.Write<u32>(object + offsetof(Class563, record_count), 0);
  g.Write<float>(object + offsetof(Class563, vector), zero);
  g.Write<u32>(object + offsetof(Class563, vector) + 4, g.Read<u32>(a + 20));
  g.Write<float>(object + offsetof(Class563, vector) + 8, C(g, guest::core::title::kFloatMinusOne));
  g.Write<u16>(object + offsetof(Class563, flags), c::kInitialFlags);
  g.Write<float>(object + offsetof(Class563, float28), C(g, guest::core::title::kFloatOne));
  // These calls come last, so the first already finds the count at 0 and the flags at their
  // starting value.
  g.CallVirtual(object, kAfterResetSlots[0], 0u);
  g.CallVirtual(object, kAfterResetSlots[1]);
}
GUEST_FUNCTION(0x82116BB0, Class563Reset);

namespace {

// The constraint descriptor handed to the solver: a zero first word, the
// pair entry's words +8..+20, its eight bytes +24, its floats +36..+44, its
// +32 float scaled, and a zero word.
constexpr u32 kDescriptorSize = 48;
// The source is taken in two blocks because the float at +32 lies between them and needs scaling:
// +8..+31 goes to +4..+27, +36..+47 to +28..+39, and the scaled float follows at +40.
void BuildDescriptor(Guest& g, u32 out, u32 entry) {
  g.Write<u32>(out, 0);
  std::memmove(g.Host(out + 4), g.Host(entry + 8), 16 + 8);
  std::memmove(g.Host(out + 28), g.Host(entry + 36), 12);
  g.Write<float>(out + 40, g.Read<float>(entry + 32) * C(g, guest::input::title::kFrictionScale));
  g.Write<u32>(out + 44, 0);
}

// The limit through one object when its flag asks for it.
float LimitThrough(Guest& g, u32 object, float limit) {
  // Without the flag the pointer chain is not followed. With it, every link from the body down
  // must be valid, as none is tested. The limit can only go down: 5 against a stored 3 gives 3,
  // against a stored 8 it stays 5.
  if ((g.Read<u32>(object + offsetof(PairedShape, flags)) & paired::kLimited) == 0) return limit;
  const u32 body = g.Read<u32>(object + offsetof(PairedShape, body));
  const u32 holder = g.Read<u32>(g.Read<u32>(body + 12) + 240);
  return std::min(limit, g.Read<float>(holder + 124));
}

// The event record of a notification: +0 the object told, +4 the other
// object, +8 the solver result, +12..+24 the pair entry's words +8..+20,
// +32 the negated normal.
constexpr u32 kEventSize = 48;
// Writes all 48 bytes, the zero word at +28 included, so a buffer reused for the next record
// carries nothing over from the last.
void BuildEvent(Guest& g, u32 out, u32 first, u32 second, u32 result, u32 entry, Vec128 negated_normal) {
  g.Write<u32>(out, first);
  g.Write<u32>(out + 4, second);
  g.Write<u32>(out + 8, result);
  std::memmove(g.Host(out + 12), g.Host(entry + 8), 16);
  g.Write<u32>(out + 28, 0);
  math::Store(g, out + 32, negated_normal);
}

}  // namespace

// Each record's bodies fill two vectors, its pair entry gives the descriptor, its objects give the
// limit, and the solver's result goes into the events of those objects whose flag asks for one.
void Class563StepRecords(Guest& g, u32 object, u32 solver_context, float step) {
  // The buffers live in the guest frame because the called routines take guest addresses. Each
  // size is a multiple of 16, so all share the alignment of the first: record at +32, vectors at
  // +144 and +160, descriptor at +176, events at +224 and +272.
  GuestFrame frame(g, kStackedRoom + sizeof(Class563Record) + 32 + kDescriptorSize + 2 * kEventSize);
  const u32 record = frame.Locals() + kStackedRoom, vector_a = record + sizeof(Class563Record), vector_b = vector_a + 16,
            descriptor = vector_b + 16, event = descriptor + kDescriptorSize, swapped = event + kEventSize;
  const float zero = C(g, guest::core::title::kFloatZero), one = C(g, guest::core::title::kFloatOne);
  // The record array holds sixteen; a larger count goes no further.
  for (u32 i = 0; i < std::min(g.Read<u32>(object + offsetof(Class563, record_count)), c::kMaxRecords); ++i) {
    // Works on a copy, so the vectors passed on below stay fixed even if a called method changes
    // the record array. The count, by contrast, is read again on each pass.
    math::Call(g, guest::world::routine::ContactArrayEntryCopy, record, object + u32{offsetof(Class563, records)} + sizeof(Class563Record) * i);
    const u32 a = g.Read<u32>(record + pr::kObjectA), b = g.Read<u32>(record + pr::kObjectB);
    // With no second object the second vector stays zero, and the difference below is the first
    // vector alone.
    math::Store(g, vector_a, math::Splat(zero));
    math::Store(g, vector_b, math::Splat(zero));
    g.CallVirtual(g.Read<u32>(a + u32{offsetof(PairedShape, body)}), kBodyStateSlot, u32{g.Read<u8>(a + u32{offsetof(PairedShape, state_byte)})},
                  record + pr::kVector16, vector_a);
    if (b != 0)
      g.CallVirtual(g.Read<u32>(b + u32{offsetof(PairedShape, body)}), kBodyStateSlot, u32{g.Read<u8>(b + u32{offsetof(PairedShape, state_byte)})},
                    record + pr::kNormal, vector_b);
    math::Scalar(g);

    const Vec128 d = math::Sub(g, math::Load(g, vector_a), math::Load(g, vector_b));
    const Vec128 negated = math::Xor(math::Load(g, record + pr::kNormal), math::Load(g, guest::core::title::kSignMask));
    const float length = static_cast<float>(std::sqrt(static_cast<double>(math::Dot3(g, d, d))));
    const float q = math::Dot3(g, d, negated);
    math::Scalar(g);
    // For d = (3, 0, 4) and a normal of (0, 0, -1), the length is 5, q is 4 and the ratio 0.8. At
    // or below the threshold the ratio is 1, which avoids dividing by a length near zero.
    const float ratio = length > C(g, guest::core::title::kFloatEpsilon) ? std::fabs(q / length) : one;

    const u32 entry = math::Call<u32>(g, AddressOf(guest::input::routine::LookupPairRecord), g.Read<u32>(record + pr::kMemberA),
                                      g.Read<u32>(record + pr::kMemberA + 4), g.Read<u32>(record + pr::kMemberB),
                                      g.Read<u32>(record + pr::kMemberB + 4), 0u);
    // The descriptor and the events both draw on the entry, so without one the record gets neither
    // a solver call nor notifications in this step.
    if (entry == 0) continue;
    BuildDescriptor(g, descriptor, entry);

    float limit = C(g, guest::input::title::kDefaultLimit);
    limit = LimitThrough(g, a, limit);
    if (b != 0) limit = LimitThrough(g, b, limit);

    // The solver context through the limit take the eight register positions, the two floats
    // included, so these are arguments nine to eleven and must be in place before the call.
    PutStackedArgument(g, frame, 0, 0);
    PutStackedArgument(g, frame, 1, 0);
    PutStackedArgument(g, frame, 2, 1);
    const u32 result = math::Call<u32>(g, guest::world::routine::BuildContactNormalRow, solver_context, a, b, descriptor,
                                       record + pr::kNormal, record + pr::kVector16, step, limit);

    if ((g.Read<u32>(a + offsetof(PairedShape, flags)) & paired::kNotify) != 0) {
      BuildEvent(g, event, a, b, result, entry, negated);
      g.CallVirtual(object, kNotifySlot, event, q, ratio);
      math::Scalar(g);
    }
    // The second event swaps the two objects but carries the same normal, q and ratio as the
    // first.
    if (b != 0 && (g.Read<u32>(b + offsetof(PairedShape, flags)) & paired::kNotify) != 0) {
      BuildEvent(g, swapped, b, a, result, entry, negated);
      g.CallVirtual(g.Read<u32>(b + u32{offsetof(PairedShape, body)}), kNotifySlot, swapped, q, ratio);
      math::Scalar(g);
    }
  }
}
GUEST_FUNCTION(0x82116CF8, Class563StepRecords);

// ---- Contact cache ------------------------------------------------------------

namespace {

// Leaves the state byte and the next link to the caller, so refilling an entry already in the list
// does not unlink it.
void FillEntry(Guest& g, u32 entry, u32 vector_a, u32 vector_b, const u32 (&words)[6], u8 byte57) {
  math::Store(g, entry + offsetof(ContactCacheEntry, vector_a), math::Load(g, vector_a));
  math::Store(g, entry + offsetof(ContactCacheEntry, vector_b), math::Load(g, vector_b));
  for (u32 k = 0; k < 6; ++k) g.Write<u32>(entry + offsetof(ContactCacheEntry, words) + 4 * k, words[k]);
  g.Write<u8>(entry + offsetof(ContactCacheEntry, byte57), byte57);
}

// The search comes before the capacity test, so a known key is refreshed even in a full cache. A
// new key is dropped silently at sixteen entries or when the allocation fails.
void CacheAdd(Guest& g, u32 cache, u32 vector_a, u32 vector_b, const u32 (&w)[6], u8 state, u8 byte57) {
  const u32 found = math::Call<u32>(g, AddressOf(guest::world::routine::TouchListFind), cache, w[0], w[1], w[2], w[3], w[4], w[5]);
  if (found != 0) {
    FillEntry(g, found, vector_a, vector_b, w, byte57);
    // Clears bits 1 and 2, then sets bit 1 and keeps the rest: 0x05 becomes 0x03. The state passed
    // in counts only for new entries.
    g.Write<u8>(found + offsetof(ContactCacheEntry, state), static_cast<u8>((g.Read<u8>(found + offsetof(ContactCacheEntry, state)) & cc::kKeepMask) | cc::kRefreshed));
    return;
  }
  const u32 count = g.Read<u32>(cache + offsetof(ContactCacheHead, count));
  if (count >= cc::kCapacity) return;
  const u32 entry = AllocObjectBlock(g, sizeof(ContactCacheEntry), 16);
  if (entry == 0) return;
  FillEntry(g, entry, vector_a, vector_b, w, byte57);
  g.Write<u8>(entry + offsetof(ContactCacheEntry, state), state);
  // Pushes at the front, so the old head has to be saved as the next link before the head is
  // overwritten.
  g.Write<u32>(entry + offsetof(ContactCacheEntry, next), g.Read<u32>(cache + offsetof(ContactCacheHead, head)));
  g.Write<u32>(cache + offsetof(ContactCacheHead, head), entry);
  g.Write<u32>(cache + offsetof(ContactCacheHead, count), count + 1);
}

}  // namespace

void ContactCacheAdd(Guest& g, u32 cache, u32 vector_a, u32 vector_b, u32 w0, u32 w1, u32 w2, u32 w3, u32 w4) {
  // The cache, the two vectors and five key words fill the eight registers, which makes the sixth
  // key word the first stacked one.
  const u32 words[6] = {w0, w1, w2, w3, w4, StackedArgument(g, 0)};
  const u8 state = static_cast<u8>(StackedArgument(g, 1)), byte57 = static_cast<u8>(StackedArgument(g, 2));
  CacheAdd(g, cache, vector_a, vector_b, words, state, byte57);
}
GUEST_FUNCTION(0x82116100, ContactCacheAdd);

// (object, first vector, second vector, six key words, byte 57, the object
// whose +253 byte gives the state); the last three come on the stack.
void Class563AddContact(Guest& g, u32 object, u32 vector_a, u32 vector_b, u32 w0, u32 w1, u32 w2, u32 w3,
                        u32 w4) {
  const u32 words[6] = {w0, w1, w2, w3, w4, StackedArgument(g, 0)};
  const u8 byte57 = static_cast<u8>(StackedArgument(g, 1));
  const u32 named = StackedArgument(g, 2);
  // With no named object the state is 0xFF. Either value is used only if the key is new to the
  // cache.
  const u8 state = named == 0 ? 0xFF : g.Read<u8>(named + offsetof(PairedShape, cache_byte));
  CacheAdd(g, object + offsetof(Class563, cache), vector_a, vector_b, words, state, byte57);
}
GUEST_FUNCTION(0x82116818, Class563AddContact);

// ---- Accessors -------------------------------------------------------------------

namespace {

void GetVector(Guest& g, u32 object, u32 out) { std::memmove(g.Host(out), g.Host(object + offsetof(Class563, vector)), 16); }
void SetVector(Guest& g, u32 object, u32 from) { std::memmove(g.Host(object + offsetof(Class563, vector)), g.Host(from), 16); }
template <u16 kBit>
u32 GetFlag(Guest& g, u32 object) {
  return (g.Read<u16>(object + offsetof(Class563, flags)) & kBit) != 0 ? 1 : 0;
}
template <u16 kBit>
void SetFlag(Guest& g, u32 object, u32 on) {
  const u16 flags = g.Read<u16>(object + offsetof(Class563, flags));
  // Only the low byte of `on` counts, so 0x100 switches the bit off. From flags 0x0004, switching
  // kFlag4 on gives 0x0014, and off again gives 0x0004.
  g.Write<u16>(object + offsetof(Class563, flags), static_cast<u16>((on & 0xFF) != 0 ? flags | kBit : flags & ~kBit));
}
// Writes three floats only; the word at out + 12 keeps its contents.
void ZeroVectorOut(Guest& g, u32, u32, u32 out) {
  const float zero = C(g, guest::core::title::kFloatZero);
  for (u32 k = 0; k < 3; ++k) g.Write<float>(out + 4 * k, zero);
}

}  // namespace

GUEST_FUNCTION(0x82116A80, GetVector);
GUEST_FUNCTION(0x82116980, SetVector);
GUEST_FUNCTION(0x82116990, GetFlag<c::kFlag6>);
GUEST_FUNCTION(0x821169A0, GetFlag<c::kFlag4>);
GUEST_FUNCTION(0x821169E8, GetFlag<c::kFlag3>);
GUEST_FUNCTION(0x821169B0, SetFlag<c::kFlag4>);
GUEST_FUNCTION(0x821169F8, SetFlag<c::kFlag3>);
GUEST_FUNCTION(0x82115BD8, ZeroVectorOut);

}  // namespace corvale::guest::input::shapes
