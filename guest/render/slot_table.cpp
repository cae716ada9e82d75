// The slot table of a Class45 node: numbered slots, each a ring of slot
// records (one per attached object, newest first, the head the one in
// force). Attaching an object makes it the slot's head; releasing a slot
// frees its ring.
#include <algorithm>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/slot_records.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

// The fields of the owning node that the table uses.
struct SlotTableOwner {
  u8 node[370];
  be<u16> flags;
  u8 unknown_372[120];
  be<u32> slot0_targets;  // pointer array, for slot 0 only
  u8 unknown_496[4];
  u8 slot0_target_index;  // 0xFF = none
  u8 unknown_501[3];
  be<u32> slots;  // counted array of SlotEntry
};
GUEST_OFFSET(SlotTableOwner, flags, 370);
GUEST_OFFSET(SlotTableOwner, slot0_targets, 492);
GUEST_OFFSET(SlotTableOwner, slot0_target_index, 500);
GUEST_OFFSET(SlotTableOwner, slots, 504);

inline constexpr u16 kSlotsChanged = 0x0010;
inline constexpr u8 kNoTarget = 0xFF;

struct SlotEntry {
  be<u32> head;  // SlotRecord, 0 = empty
  be<float> level;
  be<float> refresh;  // above zero: the paired handles are resolved again on attach
  u8 attach_count;    // wraps at 256
  u8 unused_13[3];
};
GUEST_OFFSET(SlotEntry, refresh, 8);
GUEST_OFFSET(SlotEntry, attach_count, 12);
GUEST_SIZE(SlotEntry, 16);

// The fields of an attached object.
struct AttachedObject {
  u8 head[96];
  be<u32> elements;     // its count sizes the record's element array
  u8 unknown_100[12];
  be<u32> on_head;      // objects run when it becomes the head
  u8 unknown_116[12];
  be<u32> on_leaving;   // objects run when it stops being the head
  u8 unknown_132[20];
  u8 attach_flags;
};
GUEST_OFFSET(AttachedObject, elements, 96);
GUEST_OFFSET(AttachedObject, on_head, 112);
GUEST_OFFSET(AttachedObject, on_leaving, 128);
GUEST_OFFSET(AttachedObject, attach_flags, 152);

inline constexpr u8 kAttachOnce = 0x01;

inline constexpr u32 kRecordAllocSlot = 4;

// Runs each object of a counted array (virtual slot 13 with the owner); with
// an entry and a record it stops once the record is no longer the head.
void RunObjects(Guest& g, u32 owner, u32 array, u32 entry, u32 record) {
  g.Call(guest::objects::routine::CopyValueArrays, owner, static_cast<s32>(core::CountedArrayCount(g, array)), array,
         entry, record);
}

void FreeRecord(Guest& g, u32 record) {
  g.Call(guest::core::routine::FreeCountedArray, record + offsetof(SlotRecord, elements));
  g.Call(guest::core::routine::FreeToOwningHeap, record);
}

}  // namespace

// (owner, slot n, handle h, f1 weight w) -> 1 when the object is attached
// (or, attached at most once, already is the slot's head); 0 for a dead
// handle, a slot out of range or a failed allocation, the table unchanged.
u8 SlotTableAttach(Guest& g, u32 owner, s32 n, u32 handle, float weight) {
  if (handle == 0) return 0;
  const u32 object = core::ResolveHandle(g, handle);
  if (object == 0) return 0;
  const u32 slots = g.At<SlotTableOwner>(owner).slots;
  if (n < 0 || static_cast<u32>(n) >= core::CountedArrayCount(g, slots)) return 0;
  const u32 entry = slots + sizeof(SlotEntry) * static_cast<u32>(n);
  const u32 head_at = entry + offsetof(SlotEntry, head);
  auto& o = g.At<AttachedObject>(object);

  if (const u32 head = g.Read<u32>(head_at); head != 0 && (o.attach_flags & kAttachOnce) != 0) {
    if (core::ResolveHandle(g, g.At<SlotRecord>(head).handle) == object) return 1;
  }

  const u32 allocator = g.Read<u32>(guest::core::title::kObjectHeap);
  const u32 record = allocator != 0 ? g.CallVirtual<u32>(allocator, kRecordAllocSlot, u32{sizeof(SlotRecord)}, 0u, 0u, -1) : 0;
  if (record == 0) return 0;
  g.Call(guest::effects::routine::SlotRecordConstruct, record);
  {
    GuestFrame frame(g, 16);
    const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
    for (u32 k = 0; k < 3; ++k) g.Write<u32>(frame.Locals() + 4 * k, zero);
    const s32 count = static_cast<s32>(core::CountedArrayCount(g, g.At<AttachedObject>(object).elements));
    if (g.Call(guest::render::routine::Array12Resize, record + offsetof(SlotRecord, elements), count, frame.Locals()) == 0) {
      FreeRecord(g, record);
      return 0;
    }
  }

  // The slot's evaluation: a count A and a value B for the new record.
  // Its body takes (new handle, head record, f1 slot 0's head weight, out A,
  // out B, out float), the order its translation reads them in.
  s32 count_a = 0;
  u32 value_b = 0;
  {
    GuestFrame frame(g, 16);
    const u32 out_a = frame.Locals(), out_b = out_a + 4, out_float = out_a + 8;
    g.Write<u32>(out_a, 0);
    g.Write<u32>(out_b, 0);
    const u32 slot0_head = g.Read<u32>(slots);
    EnterScalarFloatMode(g.ctx);
    const float slot0_weight = slot0_head != 0 ? g.At<SlotRecord>(slot0_head).weight.value()
                                               : g.Read<float>(guest::core::title::kFloatZero);
    g.Call(guest::world::routine::KeyPairTrackResolve, handle, g.Read<u32>(head_at), slot0_weight, out_a, out_b,
           out_float);
    count_a = g.Read<s32>(out_a);
    value_b = g.Read<u32>(out_b);
  }

  EnterScalarFloatMode(g.ctx);
  const float c0 = g.Read<float>(guest::core::title::kFloatZero);
  const float c1 = g.Read<float>(guest::core::title::kFloatOne);
  if (g.At<SlotEntry>(entry).refresh.value() > c0) {
    g.Call(guest::world::routine::FadeEntrySetSwitchLayer, owner, n, u8{1}, n == 0 ? 0 : count_a);
  }
  if (n == 0) {
    const auto& w = g.At<SlotTableOwner>(owner);
    if (const u8 index = w.slot0_target_index; index != kNoTarget) {
      if (const u32 target = g.Read<u32>(w.slot0_targets + 4u * index); target != 0) {
        const u8 flags = g.At<AttachedObject>(object).attach_flags;
        g.Write<u8>(target + 17, (flags >> 2) & 1);
        g.Write<u8>(target + 16, (flags >> 3) & 1);
      }
    }
  }

  auto& e = g.At<SlotEntry>(entry);
  e.attach_count = static_cast<u8>(e.attach_count + 1);
  g.At<SlotTableOwner>(owner).flags |= kSlotsChanged;
  auto& r = g.At<SlotRecord>(record);
  r.handle = handle;
  EnterScalarFloatMode(g.ctx);
  // The weight kept is the one given, held to at most c1 (a fresh record's
  // own weight is c0, which would make the test meaningless).
  r.weight = weight > c0 ? std::min(weight, c1) : c0;
  r.start = count_a <= 0 ? c1 : c0;
  r.rate = count_a <= 0 ? c0 : c1 / static_cast<float>(count_a);
  r.value = value_b;

  const u32 previous_head = g.Read<u32>(head_at);
  core::RingInsertTail(g, head_at, record, SlotRingLinks{});
  g.Write<u32>(head_at, record);

  if (previous_head != 0) {
    auto& p = g.At<SlotRecord>(previous_head);
    if ((p.flags & kRecordLeft) == 0 && (p.flags & kRecordHead) != 0) {
      p.flags = p.flags | kRecordLeftMarks;
      if (const u32 left = core::ResolveHandle(g, p.handle); left != 0) {
        RunObjects(g, owner, g.At<AttachedObject>(left).on_leaving, 0, 0);
      }
    }
  }
  g.At<SlotRecord>(record).flags = g.At<SlotRecord>(record).flags | kRecordHead;
  RunObjects(g, owner, g.At<AttachedObject>(object).on_head, entry, record);
  if (g.Read<u32>(head_at) == record) return 1;
  core::RingUnlink(g, head_at, record, SlotRingLinks{});
  FreeRecord(g, record);
  return 1;
}
GUEST_FUNCTION(0x8213C1A8, SlotTableAttach);

// (owner, slot n): frees the slot's ring and resets the entry.
void SlotTableRelease(Guest& g, u32 owner, u32 n) {
  g.At<SlotTableOwner>(owner).flags |= kSlotsChanged;
  const u32 entry = g.At<SlotTableOwner>(owner).slots + sizeof(SlotEntry) * n;
  g.Call(guest::effects::routine::ReleaseSlotRing, owner, entry, g.Read<u32>(entry));
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(entry, 0);
  g.Write<u32>(entry + 4, zero);
  g.Write<u32>(entry + 8, zero);
  g.Write<u8>(entry + 12, 0);
}
GUEST_FUNCTION(0x8213C680, SlotTableRelease);

}  // namespace corvale::guest::render
