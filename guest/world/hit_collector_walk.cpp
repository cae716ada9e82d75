// The walk of a spatial query's hit collector for an observer (its records,
// and each new object's or object part's frame), the exclusion set that hides
// objects and parts from it, and the part descriptor lookup.
#include <algorithm>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/world/contact_solving.h"
#include "guest/objects/routines.h"

namespace corvale::guest::world {

namespace {

using H = HitCollectorLayout;

// Virtual slot numbers: the first two are called on the observer, the third on the hit object
// itself.
constexpr u32 kTakeRecord = 1, kTakeFrame = 2, kBeforeFrame = 26;

// Both walks call this in their loop condition, so the count is read again before each record and
// a change made during a callback takes effect at once. The cap keeps the index inside the fixed
// record list.
u32 Clamped(Guest& g, u32 count_word, u32 capacity) {
  return CapCount(g.Read<u32>(count_word), capacity, [] {
    GUEST_LOG_ONCE(kWarning, "corvale: a hit collector's count passes its record lists; the count was clamped");
  });
}

}  // namespace

// Flag bit 0x1 skips the first list and 0x2 the second. The flags are read once, so a callback
// that changes them does not affect the walk under way.
void VisitHitCollector(Guest& g, u32 observer) {
  const u32 collector = g.Read<u32>(observer + offsetof(HitObserver, collector));
  if (collector == 0) return;
  const u32 flags = g.Read<u32>(observer + offsetof(HitObserver, flags));
  if ((flags & 0x1) == 0) {
    // Only neighbouring records share a frame: objects A, A, B, A give the frames A, B, A. A
    // record with a null object is still passed on, without a frame, and ends the run.
    u32 last = 0;
    for (u32 k = 0; k < Clamped(g, collector + offsetof(HitCollector, first_count), H::kFirstCapacity); ++k) {
      const u32 record = collector + offsetof(HitCollector, first) + sizeof(HitRecord) * k;
      const u32 object = g.Read<u32>(record);
      if (object != last) {
        last = object;
        if (object != 0) {
          if ((g.Read<u8>(object + u32{offsetof(HitObject, flags)}) & 0x04) != 0) g.CallVirtual(object, kBeforeFrame);
          g.CallVirtual(observer, kTakeFrame, object + u32{offsetof(HitObject, matrix)});
        }
      }
      g.CallVirtual(observer, kTakeRecord, record);
    }
  }
  if ((flags & 0x2) == 0) {
    GuestFrame frame(g, 80);
    const u32 matrix = frame.Locals(), excluded_part = matrix + 64;
    u32 last = 0;
    // A part number is read as 16 bits, so -1 equals none and the first record kept counts as a
    // new part.
    s32 last_part = -1;
    for (u32 k = 0; k < Clamped(g, collector + offsetof(HitCollector, second_count), H::kSecondCapacity); ++k) {
      const u32 record = collector + offsetof(HitCollector, second) + sizeof(HitRecord) * k;
      const u32 object = g.Read<u32>(record);
      // The exclusion set is the binding table the query's ignore check
      // searches.
      if (g.Call(guest::objects::routine::BindingTableFind, observer + offsetof(HitObserver, exclusions), object, excluded_part) == 1) continue;
      const s32 part = g.Read<u16>(record + offsetof(HitRecord, tag));
      // A find result of 1 hides the whole object; otherwise only the part named by this word is
      // hidden. Skipped records leave `last` and `last_part` alone, so a run continues across them
      // without a second frame.
      if (part == g.Read<s32>(excluded_part)) continue;
      if (object != last || part != last_part) {
        const u32 parts = object != 0 ? g.Read<u32>(object + offsetof(HitObject, parts)) : 0;
        if (parts != 0) {
          // The observer gets the address of a local copy, which the next new part overwrites, so
          // it holds this matrix only during the call.
          std::memmove(g.Host(matrix), g.Host(parts + H::kPartSize * static_cast<u32>(part)), 64);
          g.CallVirtual(observer, kTakeFrame, matrix);
        }
        last = object;
        last_part = part;
      }
      g.CallVirtual(observer, kTakeRecord, record);
    }
  }
}

// The table object's slot 21 answers the 8-byte descriptor through a result
// address given after the object (r4), the key following (r5).
void LookupPartDescriptor(Guest& g, u32 out, u32 owner, s32 index) {
  constexpr u32 kModel = 16, kDefaultPart = 56, kModelFlags = 248, kTableForm = 0x400, kTable = 240, kParts = 264;
  constexpr u32 kPartArray = 232, kPartRecordSize = 24, kPartKey = 22;
  constexpr u32 kPartAt = 14, kPartKeyOf = 16, kDescriptorOf = 21;
  // Cleared first, so that each early return below leaves a zero descriptor.
  g.Write<u32>(out, 0);
  g.Write<u32>(out + 4, 0);
  if (owner == 0) return;
  const u32 model = g.Read<u32>(owner + kModel);
  const u32 parts = g.Read<u32>(model + kParts);
  if (parts == 0) return;
  u32 key;
  // Only the table form uses `index`; the other form asks for the owner's default part whatever
  // index was given.
  if ((g.Read<u32>(model + kModelFlags) & kTableForm) != 0) {
    if (index < 0) index = g.Read<s32>(owner + kDefaultPart);
    const u32 array = g.Read<u32>(parts + kPartArray);
    // The default part may itself be negative, so the sign is tested again before the unsigned
    // compare. Index 2 then reads its key at byte 2 * 24 + 22 = 70 of the array.
    if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, array)) return;
    key = g.Read<u16>(array + kPartRecordSize * static_cast<u32>(index) + kPartKey);
  } else {
    const u32 part = g.CallVirtual<u32>(parts, kPartAt, g.Read<u32>(owner + kDefaultPart));
    if (part == 0) return;
    key = g.CallVirtual<u32>(part, kPartKeyOf);
  }
  // The descriptor is built in a zeroed local pair, so a callee that writes nothing yields zeros,
  // and `out` changes only after the call returns.
  GuestFrame frame(g, 16);
  const u32 result = frame.Locals();
  g.Write<u32>(result, 0);
  g.Write<u32>(result + 4, 0);
  g.CallVirtual(g.Read<u32>(model + kTable), kDescriptorOf, result, key);
  g.Write<u32>(out, g.Read<u32>(result));
  g.Write<u32>(out + 4, g.Read<u32>(result + 4));
}

}  // namespace corvale::guest::world
