// Pending record chains: a world object's circular chain of records, each
// tying a source object (timing settings and receiver lists) to a target and
// counting time. A pass steps every record: an active record pushes a
// weighted value to the receivers that the target's id table selects; the
// end of a period tells the target (repeating records); a used-up record is
// unlinked, the target told, and the record freed.
//
// Records are allocated from the world's record heap and freed to their
// owning heap. A pass handles at most kPassCapacity records and refuses to
// start while another pass over the same chain runs.
#include <array>

#include "guest/core/memory.h"
#include "guest/core/ring.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

inline constexpr u32 kPassCapacity = 200;

// Chain header, embedded in its owner (world objects: +524).
inline constexpr u32 kChainOfObject = 524;
inline constexpr u32 kChainFlags = 0;
inline constexpr u32 kChainFirst = 4;
inline constexpr u32 kPassRunning = 0x1;

// Pending record, 32 bytes.
inline constexpr u32 kRecordSize = 32;
inline constexpr u32 kFlags = 0;
inline constexpr u32 kSource = 4;  // handle
inline constexpr u32 kElapsed = 8;
inline constexpr u32 kKey = 12;
inline constexpr u32 kRemaining = 16;
inline constexpr u32 kTarget = 20;
inline constexpr u32 kPrev = 24;
inline constexpr u32 kNext = 28;
inline constexpr u32 kCountDown = 0x1;   // the count drops once per step
inline constexpr u32 kReportEnd = 0x2;   // the count-down's end is reported once

// Source object.
inline constexpr u32 kSourceFlags = 88;
inline constexpr u32 kRepeating = 0x1;
inline constexpr u32 kPeriod = 92;
inline constexpr u32 kChannels = 100;
// Channel record: the id looked up in the target's table, its receivers.
inline constexpr u32 kChannelId = 8;
inline constexpr u32 kReceivers = 12;

// Step results.
inline constexpr u32 kCountEnded = 0x1;
inline constexpr u32 kPeriodElapsed = 0x2;
inline constexpr u32 kRecordEnded = 0x4;

// The world's record heap.
inline constexpr u32 kRecordHeapOfWorld = 5628;

inline constexpr u32 kSlotReceive = 17;
inline constexpr u32 kSlotNotify = 20;
inline constexpr u32 kCodeRemoved = 14;
inline constexpr u32 kCodePeriodElapsed = 49;
inline constexpr u32 kCodeSuperseded = 50;

// Takes `record` out of the chain when both its links are set; the first
// record moves on to its next, and to 0 when it was the only one.
void Unlink(Guest& g, u32 chain, u32 record) {
  guest::core::RingUnlink(g, chain + kChainFirst, record, guest::core::OffsetLinks<kNext, kPrev>{});
}

// Calls the record's target's slot 20 with its source handle, its key and the
// world's entry reference of `code`.
void Notify(Guest& g, u32 record, u32 code) {
  GuestFrame frame(g, 8);
  const u32 reference = g.Call(guest::script::routine::AttachWorldPrimaryObject, frame.Locals(),
                               g.Read<u32>(guest::core::title::kCurrentSession), code);
  g.CallVirtual(g.Read<u32>(record + kTarget), kSlotNotify, g.Read<u32>(record + kSource), g.Read<u32>(record + kKey),
                reference);
}

// Frees the record a collected slot still holds and clears the slot.
void FreeSlot(Guest& g, u32& slot) {
  if (slot == 0) return;
  g.Call(guest::core::routine::FreeToOwningHeap, slot);
  slot = 0;
}

}  // namespace

// () -> a zeroed record from the world's record heap, or 0.
u32 AllocatePendingRecord(Guest& g) {
  const u32 heap = g.Read<u32>(guest::core::title::kCurrentSession) + kRecordHeapOfWorld;
  GuestFrame frame(g, sizeof(core::ScopeSuspendGuard));
  const auto guard = Ptr<core::ScopeSuspendGuard>(frame.Locals());
  g.Call(guest::core::routine::ScopeSuspendGuardConstruct, guard, Ptr<core::Heap>(heap));
  const u32 allocator = g.Read<u32>(heap + offsetof(core::Heap, arena));
  const u32 record = g.CallVirtual<u32>(allocator, 4, kRecordSize, 0u, 0u, 0xFFFFFFFFu);
  if (record != 0) {
    for (u32 at = 0; at < kRecordSize; at += 4) g.Write<u32>(record + at, 0);
  }
  g.Call(guest::core::routine::ScopeSuspendGuardDestroy, guard);
  return record;
}
GUEST_FUNCTION(0x8217E5C8, AllocatePendingRecord);

// (chain, source handle, target, key, count): a record for a live source and
// a target. Records of the same target and key stop counting down; the new
// record goes after the last record of the target whose key is at least
// `key`, else at the end of the chain.
void AddPendingRecord(Guest& g, u32 chain, u32 handle, u32 target, u32 key, s32 count) {
  if (handle == 0 || core::ResolveHandle(g, handle) == 0 || target == 0) return;
  u32 point = 0;
  const u32 first = g.Read<u32>(chain + kChainFirst);
  const bool whole = WalkRing(g, first, kNext, [&](u32 record) {
    if (g.Read<u32>(record + kTarget) != target) return true;
    const s32 its_key = g.Read<s32>(record + kKey);
    if (its_key == static_cast<s32>(key)) g.Write<u32>(record + kFlags, g.Read<u32>(record + kFlags) & ~kCountDown);
    if (its_key >= static_cast<s32>(key)) point = record;
    return true;
  });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: a pending record chain walk stopped at its bound (a broken chain)");
  const u32 record = g.Call(guest::script::routine::AllocatePendingRecord);
  if (record == 0) return;
  g.Write<u32>(record + kFlags, kCountDown | kReportEnd);
  g.Write<u32>(record + kSource, handle);
  g.Write<u32>(record + kElapsed, 0);
  g.Write<u32>(record + kKey, key);
  g.Write<u32>(record + kTarget, target);
  g.Write<s32>(record + kRemaining, first != 0 ? count : 0);
  if (point == 0 && first == 0) {
    g.Write<u32>(chain + kChainFirst, record);
    g.Write<u32>(record + kPrev, record);
    g.Write<u32>(record + kNext, record);
    return;
  }
  // After the insertion point, or before the first record (the chain's end).
  const u32 prev = point != 0 ? point : g.Read<u32>(first + kPrev);
  const u32 next = g.Read<u32>(prev + kNext);
  g.Write<u32>(record + kPrev, prev);
  g.Write<u32>(record + kNext, next);
  g.Write<u32>(prev + kNext, record);
  g.Write<u32>(next + kPrev, record);
}
GUEST_FUNCTION(0x8217E668, AddPendingRecord);

// (chain, target, key, collected slots, number of slots): the records of the
// first `n` slots with that target and key leave the chain, tell their
// target (code 50) and are freed, their slots cleared.
void RemoveMatchingPendingRecords(Guest& g, u32 chain, u32 target, u32 key, u32 slots, s32 n) {
  for (s32 i = 0; i < n; ++i) {
    const u32 slot = slots + 4 * static_cast<u32>(i);
    const u32 record = g.Read<u32>(slot);
    if (record == 0 || g.Read<u32>(record + kTarget) != target || g.Read<u32>(record + kKey) != key) continue;
    Unlink(g, chain, record);
    Notify(g, record, kCodeSuperseded);
    u32 held = g.Read<u32>(slot);
    FreeSlot(g, held);
    g.Write<u32>(slot, held);
  }
}
GUEST_FUNCTION(0x8217E7B8, RemoveMatchingPendingRecords);

// (chain): every record unlinked and freed; the busy bit stays as it is.
void ClearPendingChain(Guest& g, u32 chain) {
  for (u32 first = g.Read<u32>(chain + kChainFirst); first != 0; first = g.Read<u32>(chain + kChainFirst)) {
    Unlink(g, chain, first);
    g.Call(guest::core::routine::FreeToOwningHeap, first);
    // A record without links stays first; the title would free it again for
    // ever. The chain ends at it instead.
    if (g.Read<u32>(chain + kChainFirst) == first) {
      GUEST_LOG_ONCE(kWarning, "corvale: a pending record without chain links ended the release of its chain");
      g.Write<u32>(chain + kChainFirst, 0);
    }
  }
}
GUEST_FUNCTION(0x8217E520, ClearPendingChain);

// (record, delta) -> what the pass must do (kCountEnded, kPeriodElapsed,
// kRecordEnded). The weighted value goes to the receivers first, the step
// follows.
u32 StepPendingRecord(Guest& g, u32 record, s32 delta) {
  const u32 source = core::ResolveHandle(g, g.Read<u32>(record + kSource));
  if (source == 0) return kRecordEnded;
  const u32 repeating = g.Read<u32>(source + kSourceFlags) & kRepeating;
  const s32 period = g.Read<s32>(source + kPeriod);
  const s32 count = g.Read<s32>(record + kRemaining);
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  // The quotient of the exact count, rounded once to single.
  const float weight = count > 0 ? static_cast<float>(static_cast<double>(one) / static_cast<double>(count)) : one;
  const u32 channels = g.Read<u32>(source + kChannels);
  const u32 channel_count = CountedArrayCount(g, channels);
  for (u32 c = 0; c < channel_count; ++c) {
    const u32 channel = g.Read<u32>(channels + 4 * c);
    if (channel == 0) continue;
    const u32 entry = g.Call(guest::script::routine::IdTableFind, g.Read<u32>(record + kTarget), g.Read<u32>(channel + kChannelId));
    if (entry == 0) continue;
    const u32 receivers = g.Read<u32>(channel + kReceivers);
    const u32 receiver_count = CountedArrayCount(g, receivers);
    for (u32 r = 0; r < receiver_count; ++r) {
      const u32 receiver = g.Read<u32>(receivers + 4 * r);
      if (receiver == 0) continue;
      // The fourth argument position carries nothing; it is passed as 0.
      g.CallVirtual(receiver, kSlotReceive, g.Read<s32>(record + kElapsed), period, repeating, 0u, entry, weight);
    }
  }
  u32 result = 0;
  const u32 flags = g.Read<u32>(record + kFlags);
  if (count > 0 && (flags & kCountDown) != 0) g.Write<s32>(record + kRemaining, count - 1);
  if (g.Read<s32>(record + kRemaining) == 0 && (flags & kReportEnd) != 0) {
    g.Write<u32>(record + kFlags, flags & ~kReportEnd);
    result = kCountEnded;
  }
  const s32 elapsed = static_cast<s32>(g.Read<u32>(record + kElapsed) + static_cast<u32>(delta));
  g.Write<s32>(record + kElapsed, elapsed);
  if (elapsed >= period) {
    if (repeating != 0) {
      result |= kPeriodElapsed;
      g.Write<s32>(record + kElapsed, static_cast<s32>(static_cast<u32>(elapsed) - static_cast<u32>(period)));
    } else if (g.Read<s32>(record + kRemaining) == 0) {
      result |= kRecordEnded;
    }
  }
  return result;
}
GUEST_FUNCTION(0x821A7198, StepPendingRecord);

// (chain, delta): one step of at most kPassCapacity records, taken from the
// chain before the first step; refused while a pass over the chain runs.
void RunPendingPass(Guest& g, u32 chain, s32 delta) {
  const u32 flags = g.Read<u32>(chain + kChainFlags);
  if ((flags & kPassRunning) != 0) return;
  // An empty chain has nothing to collect or step: its flags would end as
  // they are, and the frame for the collected slots is not needed.
  if (g.Read<u32>(chain + kChainFirst) == 0) return;
  g.Write<u32>(chain + kChainFlags, flags | kPassRunning);
  // The collected slots live on the guest stack: RemoveMatching clears them.
  GuestFrame frame(g, 4 * kPassCapacity);
  const u32 slots = frame.Locals();
  u32 collected = 0;
  const u32 first = g.Read<u32>(chain + kChainFirst);
  for (u32 record = first; record != 0 && collected < kPassCapacity;) {
    g.Write<u32>(slots + 4 * collected++, record);
    record = g.Read<u32>(record + kNext);
    if (record == first) break;
  }
  for (u32 i = 0; i < collected; ++i) {
    const u32 slot = slots + 4 * i;
    const u32 record = g.Read<u32>(slot);
    if (record == 0) continue;
    const u32 step = g.Call(guest::script::routine::StepPendingRecord, record, delta);
    if ((step & kCountEnded) != 0) {
      g.Call(guest::script::routine::RemoveMatchingPendingRecords, chain, g.Read<u32>(record + kTarget),
             g.Read<u32>(record + kKey), slots, static_cast<s32>(i));
    }
    if ((step & kRecordEnded) != 0) {
      Unlink(g, chain, record);
      Notify(g, record, kCodeRemoved);
      u32 held = g.Read<u32>(slot);
      FreeSlot(g, held);
      g.Write<u32>(slot, held);
    } else if ((step & kPeriodElapsed) != 0) {
      Notify(g, record, kCodePeriodElapsed);
    }
  }
  g.Write<u32>(chain + kChainFlags, g.Read<u32>(chain + kChainFlags) & ~kPassRunning);
}
GUEST_FUNCTION(0x821A73A0, RunPendingPass);

// (object, source handle, target, key, count): a record for a live source
// on the object's chain, then a pass with no time elapsed.
void QueueAndRunPending(Guest& g, u32 object, u32 handle, u32 target, u32 key, s32 count) {
  if (handle == 0 || core::ResolveHandle(g, handle) == 0) return;
  g.Call(guest::script::routine::AddPendingRecord, object + kChainOfObject, handle, target, key, count);
  g.Call(guest::script::routine::RunPendingPass, object + kChainOfObject, 0);
}
GUEST_FUNCTION(0x821A7880, QueueAndRunPending);

}  // namespace corvale::guest::script::elements
