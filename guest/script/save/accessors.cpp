// Small accessors of the save block: handle resolution through counted
// arrays, slot-table checks, selector steps and the selector resolution
// against the current evaluation frame.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/script/save/save.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::save {

namespace {

// Reads guest memory at fixed offsets for the save code; several lookups end in a handle, which
// Resolve turns into an object address or 0. The slot checks walk fixed-size records behind the
// table's header and read a state word before they use a record's handle. ResolveSelector takes
// its word from the selector itself or from a record of the current script frame. No result is
// kept between calls, so each answer holds only for the guest state at that moment.
constexpr u32 kSlotCount = 32;
constexpr u32 kSlotRecords = 48;
constexpr u32 kSlotRecordSize = 576;
constexpr s32 kSlotReady = 4;

// The object a handle names: its table slot's object when that object still
// carries the whole handle, else 0.
u32 Resolve(Guest& g, u32 handle) {
  // The low 16 bits pick the table slot and the whole handle is then compared with the object's
  // word at +68. Handle 0x00030005 reads slot 5; if the object there carries 0x00040005, the
  // handle is stale and the result is 0.
  if (handle == 0) return 0;
  const u32 index = handle & 0xFFFF;
  if (index >= core::kHandleSlots) return 0;
  const u32 object = g.Read<u32>(guest::core::title::kHandleTable + 4 * index);
  return object != 0 && g.Read<u32>(object + 68) == handle ? object : 0;
}

}  // namespace

u32 CountTargetEntries(Guest& g, u32 object) {
  const u32 target = Resolve(g, g.Read<u32>(object + 88));
  return target == 0 ? 0 : core::CountedArrayCount(g, g.Read<u32>(target + 124));
}
GUEST_FUNCTION(0x821717D8, CountTargetEntries);

// A table without slots names no object (the last record would be -1).
u8 IsLastSlotObject(Guest& g, u32 table, u32 object) {
  const u32 count = g.Read<u32>(table + kSlotCount);
  if (count == 0) return 0;
  // The count is known to be at least 1 here. With 3 slots the last record starts at table + 48 +
  // 2 * 576, which is table + 1200.
  const u32 record = table + kSlotRecords + (count - 1) * kSlotRecordSize;
  if (g.Read<s32>(record) < kSlotReady) return 0;
  return Resolve(g, g.Read<u32>(record + 160)) == object ? 1 : 0;
}
GUEST_FUNCTION(0x82171000, IsLastSlotObject);

u8 SlotsAgreeWithFirst(Guest& g, u32 table) {
  const s32 count = g.Read<s32>(table + kSlotCount);
  if (count < 2) return 1;
  const u32 first = table + kSlotRecords;
  // The last record is left out: with 3 slots, records 0 and 1 are checked. Record 0 trivially
  // equals itself, so for it only the state test matters, and with 2 slots that is the whole
  // check.
  for (s32 i = 0; i <= count - 2; ++i) {
    const u32 record = first + static_cast<u32>(i) * kSlotRecordSize;
    if (g.Read<s32>(record) < kSlotReady || g.Read<u32>(record + 160) != g.Read<u32>(first + 160) ||
        g.Read<u32>(record + 164) != g.Read<u32>(first + 164)) {
      return 0;
    }
  }
  return 1;
}
GUEST_FUNCTION(0x82172AB8, SlotsAgreeWithFirst);

// The count here is the whole word before the data.
s32 FindWordIndexAt84(Guest& g, u32 object, u32 value) {
  const u32 words = g.Read<u32>(object + 84);
  // Must precede the count read, which would otherwise use the address 4 below 0. When the value
  // occurs twice, the lower index is returned.
  if (words == 0) return -1;
  const u32 count = g.Read<u32>(words - 4);
  for (u32 i = 0; i < count; ++i) {
    if (g.Read<u32>(words + 4 * i) == value) return static_cast<s32>(i);
  }
  return -1;
}
GUEST_FUNCTION(0x82171210, FindWordIndexAt84);

u32 ResolveHandleInNestedTable(Guest& g, u32 object, s32 i, s32 j) {
  const u32 outer = g.Read<u32>(object + 180);
  // The sign is tested before the cast, and both indexes are bounded by their own array, since
  // inner arrays can differ in length.
  if (i < 0 || static_cast<u32>(i) >= core::CountedArrayCount(g, outer)) return 0;
  const u32 inner = g.Read<u32>(outer + 4 * static_cast<u32>(i));
  if (j < 0 || static_cast<u32>(j) >= core::CountedArrayCount(g, inner)) return 0;
  return Resolve(g, g.Read<u32>(inner + 4 * static_cast<u32>(j)));
}
GUEST_FUNCTION(0x82173B78, ResolveHandleInNestedTable);

u32 ApplySelectorStep(Guest& g, u32, u32 kind, u32 object) {
  // Kind 1 yields the stored word as it is, while kind 2 goes through Resolve and can yield 0.
  // Other kinds hand the object back unchanged.
  if (kind == 1) return g.Read<u32>(object + 780);
  if (kind == 2) return Resolve(g, g.Read<u32>(object + 760));
  return object;
}
GUEST_FUNCTION(0x82173C20, ApplySelectorStep);

u32 ResolveHandleAt8(Guest& g, u32 object) { return Resolve(g, g.Read<u32>(object + 8)); }
GUEST_FUNCTION(0x82174500, ResolveHandleAt8);

void DetachFromCineManagers(Guest& g, u32 node) {
  // Both entries are visited even after a match, because the same node can be held by both
  // managers.
  for (u32 i = 0; i < 2; ++i) {
    const u32 manager = g.Read<u32>(guest::core::title::kCineManagers + 4 * i);
    if (manager == 0 || g.Read<u32>(manager + 248) != node) continue;
    g.Write<u8>(manager + 254, 1);
    g.Write<u8>(manager + 253, 1);
    g.Write<u32>(manager + 248, 0);
  }
}
GUEST_FUNCTION(0x82173578, DetachFromCineManagers);

u32 DrawWithLocalContext(Guest& g, u32 a, u32 b, u32 c, u32 d) {
  constexpr u32 kGroups = 5504;
  constexpr u32 kGroupSize = 208;
  GuestFrame frame(g, kGroups + 4 * kGroupSize);
  const u32 context = frame.Locals();
  g.Write<u32>(context + 5316, 0);
  for (u32 group = 0; group < 4; ++group) {
    // Group 1 starts at 5504 + 208 = 5712. The word at +16 of each group is skipped and is not set
    // here.
    for (const u32 offset : {0u, 4u, 8u, 12u, 20u, 24u}) g.Write<u32>(context + kGroups + group * kGroupSize + offset, 0);
  }
  // The argument order changes: a is passed after c, not first.
  return g.CallAt<u32>(AddressOf(guest::render::routine::DrawTextBlock), context, b, c, a, d);
}
GUEST_FUNCTION(0x82173440, DrawWithLocalContext);

u32 ResolveSelector(Guest& g, u32 selector) {
  const u8 kind = g.Read<u8>(selector);
  if (kind == 0 || kind > 11) return 0;
  // Handled before the frame lookup, so a kind 7 selector resolves even when no script frame is
  // active.
  if (kind == 7) return Resolve(g, g.Read<u32>(selector + 4));
  const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  if (frame == 0) return 0;
  if (kind <= 4) {
    const u32 record = g.Read<u32>(frame + 12);
    // Kinds 1 to 4 map to words 0 to 3, so kind 3 reads record + 8.
    return record == 0 ? 0 : g.Read<u32>(record + 4 * (kind - 1));
  }
  const u32 record = g.Read<u32>(frame + 16);
  if (record == 0) return 0;
  if (kind <= 6) return g.Read<u32>(record + 44 + 4 * (kind - 5));
  // Kinds 8 to 11 read +52 to +64, directly after the two words of kinds 5 and 6; kind 10 reads
  // +60.
  return g.Read<u32>(record + 52 + 4 * (kind - 8));
}
GUEST_FUNCTION(0x821745F8, ResolveSelector);

}  // namespace corvale::guest::script::save
