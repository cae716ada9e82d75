// Timed elements: construction with their four phase slots, destruction and
// the member visit; at run time: starting and stopping, the tick that fires the
// progress or expiry action, the per-frame pass over the running table and
// the stop of every running element that lives in a heap going away.
//
// The running table holds at most kRunningCapacity elements; an element
// enters it once (kEnteredTable) and leaves it at the table's compaction once
// it no longer runs.
#include <cstddef>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/app/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/members.h"
#include "guest/script/elements/float_firing.h"
#include "guest/script/elements/list_holders.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

inline constexpr u32 kRunningCapacity = 200;

// TimedElement fields.
inline constexpr u32 kStartSlot = 88;
inline constexpr u32 kProgressSlot = 116;
inline constexpr u32 kStopSlot = 144;
inline constexpr u32 kExpirySlot = 172;
inline constexpr u32 kFlags = 200;
inline constexpr u32 kElapsed = 204;
inline constexpr u32 kDuration = 208;
inline constexpr u32 kRunning = 0x1;
inline constexpr u32 kRestartOnExpiry = 0x2;
inline constexpr u32 kEnteredTable = 0x8;

constexpr u32 kTable = guest::script::title::kFlaggedObjectArray;
constexpr u32 kCount = guest::script::title::kFlaggedObjectCount;

// Ticks as the float the actions are given: the product with the title's
// tick factor in double precision, rounded once to single.
float Ticks(Guest& g, s32 ticks) {
  return static_cast<float>(static_cast<double>(ticks) * static_cast<double>(g.Read<float>(guest::core::title::kTickScale)));
}

void Fire(Guest& g, u32 element, u32 slot, float a, float b, float c, float d) { FireFloatHolder(g, element + slot, element, a, b, c, d); }

float D0(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

u32 Flags(Guest& g, u32 element) { return g.Read<u32>(element + kFlags); }

// A phase slot: an object-list holder, then the phase action (vtable, two
// words).
inline constexpr u32 kSlots[] = {kStartSlot, kProgressSlot, kStopSlot, kExpirySlot};

}  // namespace

// (this, owner) -> this: idle, with empty slots.
u32 ConstructTimedElement(Guest& g, u32 element, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, element, owner);
  g.Write<u32>(element, guest::script::title::kTimedElementVtable);
  const u32 actions[] = {guest::script::title::kStartActionVtable, guest::script::title::kProgressActionVtable,
                         guest::script::title::kStopActionVtable, guest::script::title::kExpiryActionVtable};
  for (u32 i = 0; i < 4; ++i) {
    const u32 slot = element + kSlots[i];
    ConstructListHolder(g, slot, element);
    const u32 action[] = {actions[i], 0, 0};
    for (u32 w = 0; w < 3; ++w) g.Write<u32>(slot + kListHolderSize + 4 * w, action[w]);
  }
  for (const u32 at : {kFlags, kElapsed, kDuration}) g.Write<u32>(element + at, 0);
  return element;
}
GUEST_FUNCTION(0x821A6418, ConstructTimedElement);

// The slots' holders go last to first, then the managed-object base.
void DestroyTimedElementBody(Guest& g, u32 element) {
  g.Write<u32>(element, guest::script::title::kTimedElementVtable);
  for (const u32 slot : {kExpirySlot, kStopSlot, kProgressSlot, kStartSlot}) {
    g.Call(guest::script::routine::ListHolderDestroy, element + slot);
  }
  g.Call(guest::core::routine::ManagedObjectDestroy, element);
}
GUEST_FUNCTION(0x821A6700, DestroyTimedElementBody);

// The visit: the flagging self report, then the four slots' holders, each
// reported when its category is in the mask and otherwise visited.
namespace {
constexpr members::Member Holder(u32 offset) { return {.offset = offset, .kind = members::Kind::kRecord, .width = kListHolderSize}; }
}  // namespace
GUEST_MEMBER_TABLE(kTimedElementMembers, {.size = 212, .vtable = guest::script::title::kTimedElementVtable, .head = 88,
                                          .members = {{Holder(kStartSlot), Holder(kProgressSlot), Holder(kStopSlot),
                                                       Holder(kExpirySlot), {kFlags, members::Kind::kU32},
                                                       {kElapsed, members::Kind::kU32}, {kDuration, members::Kind::kU32}}}});
GUEST_MEMBER_VISIT(0x821A6510, kTimedElementMembers, {.flag_self = true});

// The sized form reads no word of its own (the flag word and the duration go
// to the trace hook); the slots load themselves.
GUEST_MEMBER_SIZED_PASS(0x8217D0F8, kTimedElementMembers,
                        {.version = 1, .base = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                         .steps = {{{kFlags, members::Sized::kTrace}, {kDuration, members::Sized::kTrace},
                                    {kStartSlot, members::Sized::kRecord}, {kProgressSlot, members::Sized::kRecord},
                                    {kStopSlot, members::Sized::kRecord}, {kExpirySlot, members::Sized::kRecord}}}});

// (element, stream, heap) -> whether the version-1 chunk was read: the flag
// word and the duration as stored, then each slot in the heap that holds it.
u32 TimedElementLoad(Guest& g, u32 element, u32 stream, u32 heap) {
  members::VersionedLoad load(g, element, stream,
                              {.base = AddressOf(guest::core::routine::LoadNameAndFlags), .base_takes_heap = true}, heap);
  if (load.accepted()) {
    load.U32(kFlags);
    load.U32(kDuration);
    for (const u32 slot : kSlots) load.SubObject(slot);
  }
  return load.Close();
}
GUEST_FUNCTION(0x8217D1C8, TimedElementLoad);

void SetTimedElementRunning(Guest& g, u32 element, u32 run, u32 restart) {
  if (static_cast<u8>(run) == 0) {
    if ((Flags(g, element) & kRunning) == 0) return;
    Fire(g, element, kStopSlot, D0(g), D0(g), D0(g), D0(g));
    g.Write<u32>(element + kFlags, Flags(g, element) & ~kRunning);
    return;
  }
  if (static_cast<u8>(restart) != 0) g.Write<s32>(element + kElapsed, 0);
  if ((Flags(g, element) & kEnteredTable) == 0) {
    const u32 count = g.Read<u32>(kCount);
    if (count >= kRunningCapacity) return;  // full: not started
    g.Write<u32>(kTable + 4 * count, element);
    g.Write<u32>(kCount, count + 1);
    g.Write<u32>(element + kFlags, Flags(g, element) | kEnteredTable);
  }
  if ((Flags(g, element) & kRunning) != 0) return;
  g.Write<u32>(element + kFlags, Flags(g, element) | kRunning);
  const s32 elapsed = g.Read<s32>(element + kElapsed), duration = g.Read<s32>(element + kDuration);
  Fire(g, element, kStartSlot, Ticks(g, elapsed), Ticks(g, duration), D0(g), D0(g));
}
GUEST_FUNCTION(0x8217D320, SetTimedElementRunning);

void TickTimedElement(Guest& g, u32 element, s32 delta) {
  if (delta == 0) return;
  const s32 elapsed = static_cast<s32>(static_cast<u32>(g.Read<s32>(element + kElapsed)) + static_cast<u32>(delta));
  g.Write<s32>(element + kElapsed, elapsed);
  const s32 duration = g.Read<s32>(element + kDuration);
  if (duration < elapsed) {
    if ((Flags(g, element) & kRestartOnExpiry) == 0) {
      g.Call(guest::script::routine::SetTimedElementRunning, element, 0u, 0u);
    } else {
      g.Write<s32>(element + kElapsed, 0);
    }
    Fire(g, element, kExpirySlot, D0(g), Ticks(g, g.Read<s32>(element + kDuration)), D0(g), D0(g));
    return;
  }
  Fire(g, element, kProgressSlot, Ticks(g, elapsed), Ticks(g, duration), D0(g), D0(g));
}
GUEST_FUNCTION(0x8217D548, TickTimedElement);

// The count is read again after every entry: a tick may start others, which
// are ticked in the same pass.
void TickRunningTimedElements(Guest& g, s32 delta) {
  for (s32 i = 0; i < g.Read<s32>(kCount); ++i) {
    const u32 element = g.Read<u32>(kTable + 4 * static_cast<u32>(i));
    if ((Flags(g, element) & kRunning) != 0) g.Call(guest::script::routine::TickTimedElement, element, delta);
  }
  g.Call(guest::script::routine::CompactFlaggedObjects);
}
GUEST_FUNCTION(0x821A6760, TickRunningTimedElements);

void StopTimedElementsInHeap(Guest& g, u32 heap) {
  const u32 arena = g.Read<u32>(heap + offsetof(core::Heap, arena));
  for (s32 i = 0; i < g.Read<s32>(kCount); ++i) {
    const u32 element = g.Read<u32>(kTable + 4 * static_cast<u32>(i));
    if (g.Call(guest::core::routine::HeapArenaContainsPointer, arena, element)) g.Call(guest::script::routine::SetTimedElementRunning, element, 0u, 0u);
  }
  g.Call(guest::script::routine::CompactFlaggedObjects);
}
GUEST_FUNCTION(0x8217D4D0, StopTimedElementsInHeap);

}  // namespace corvale::guest::script::elements
