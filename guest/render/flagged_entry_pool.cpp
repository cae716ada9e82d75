// The pool of flagged entries and the pending ring: each 320-byte entry owns
// a playback tree through the root node embedded at +200 and ten float
// channels moving toward their targets; the entries whose tree plays are
// linked into the pending ring, which the per-frame pass walks with the
// frame's listener matrices.
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/input/title_data.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

using objects::FlaggedEntry;
using PendingLinks = core::FieldLinks<&FlaggedEntry::next, &FlaggedEntry::previous>;

inline constexpr u16 kPending = 0x0001;
inline constexpr u16 kFirstAdvance = 0x0002;
inline constexpr u16 kAllocated = 0x0004;
inline constexpr u16 kStartOption = 0x0100;
// Start clears 0x0010, 0x0040, 0x0100, 0x0200 and 0x0400.
inline constexpr u16 kStartKeeps = 0xF8AF;
inline constexpr u16 kNoId = 0xFFFF;
inline constexpr u32 kChannels = 10;

// The root node's virtual slots.
inline constexpr u32 kSlotUpdate = 2;
inline constexpr u32 kSlotSet = 3;
inline constexpr u32 kSlotStop = 4;
inline constexpr u32 kSlotApplyFrame = 5;
inline constexpr u32 kSlotSuspend = 6;
inline constexpr u32 kSlotResume = 7;
inline constexpr s32 kAnyCategory = -1;

// Of the owning object: its float defaults, durations, options and category.
inline constexpr u32 kOwnerDefaults = 108;   // counted f32 array
inline constexpr u32 kOwnerDurations = 112;  // counted s32 array
inline constexpr u32 kOwnerOptions = 88;
inline constexpr u32 kOwnerCategory = 92;
inline constexpr u32 kOwnsNoCategoryValue = 0x8;

// The 60-byte category records.
inline constexpr u32 kCategorySize = 60;
inline constexpr u32 kCategoryValue = 52;

// The frame parameters that the pass hands every root.
inline constexpr u32 kFrameParamsSize = 184;
inline constexpr u32 kFrameGain = 0;
inline constexpr u32 kFrameCategoryValue = 8;
inline constexpr u32 kFrameNoCategoryValue = 156;
inline constexpr u32 kFrameSourceChannels = 2;

u32 Root(u32 entry) { return entry + u32{offsetof(FlaggedEntry, controller)}; }
u32 RootOwner(const Guest& g, u32 entry) { return g.Read<u32>(Root(entry) + 12); }
s32 RootState(const Guest& g, u32 entry) { return g.Read<s32>(Root(entry) + 16); }

s32 PoolCount(const Guest& g) { return g.Read<s32>(guest::core::title::kVoiceCount); }
u32 EntryAt(const Guest& g, s32 index) {
  return g.Read<u32>(guest::core::title::kFlaggedEntries) + static_cast<u32>(index) * u32{sizeof(FlaggedEntry)};
}
// The pool's size as a bound on walks of the pending ring.
u32 PoolBound(const Guest& g) { return PoolCount(g) > 0 ? static_cast<u32>(PoolCount(g)) : 0; }

u32 OwnerOf(const Guest& g, u32 entry) { return core::ResolveHandle(g, g.At(Ptr<FlaggedEntry>(entry)).owner); }

// The category record of an index, 0 outside 0..31.
u32 CategoryRecord(s32 index) {
  if (index < 0 || static_cast<u32>(index) >= objects::kCategoryCount) return 0;
  return guest::core::title::kSuspensionTable + kCategorySize * static_cast<u32>(index);
}

// Visits every allocated entry owned by `object`; the count is read again
// after every visit, since a node call may change the pool.
template <class Visit>
void ForEachOwnedEntry(Guest& g, u32 object, Visit visit) {
  for (s32 i = 0; i < PoolCount(g); ++i) {
    const u32 entry = EntryAt(g, i);
    if ((g.At(Ptr<FlaggedEntry>(entry)).flags & kAllocated) == 0) continue;
    if (OwnerOf(g, entry) == object) visit(entry);
  }
}

// The pending ring from the head, each record's next link read before the
// visit. It ends when the ring is empty after a visit, when it has come round
// (the saved next record is the head), at a zero link, and after as many
// records as the pool holds, so a damaged ring ends too.
template <class Visit>
void WalkPending(Guest& g, Visit visit) {
  const u32 bound = PoolBound(g);
  u32 entry = g.Read<u32>(guest::core::title::kPendingRingHead);
  for (u32 seen = 0; entry != 0 && seen < bound; ++seen) {
    const u32 next = g.At(Ptr<FlaggedEntry>(entry)).next;
    visit(entry);
    const u32 head = g.Read<u32>(guest::core::title::kPendingRingHead);
    if (head == 0 || next == head) return;
    entry = next;
  }
  if (entry != 0 && bound != 0) GUEST_LOG_ONCE(kWarning, "corvale: the pending ring runs past the pool's {} records", bound);
}

}  // namespace

// (entry, set, clear): new flags = (old | set) & ~clear. Pending turning on
// links the entry at the ring's tail; turning off stops the tree at once,
// unlinks the entry (when it is linked), forgets the callback and clears
// the allocated bit.
void FlaggedEntryChangeFlags(Guest& g, u32 entry, u32 set, u32 clear) {
  FlaggedEntry& e = g.At(Ptr<FlaggedEntry>(entry));
  const u16 old = e.flags;
  const u16 now = static_cast<u16>((old | set) & ~clear);
  if (now == old) return;
  e.flags = now;
  if ((~old & now & kPending) != 0) {
    core::RingInsertTail(g, guest::core::title::kPendingRingHead, entry, PendingLinks{});
  } else if ((old & ~now & kPending) != 0) {
    g.CallVirtual(Root(entry), kSlotStop, 1u);
    core::RingUnlink(g, guest::core::title::kPendingRingHead, entry, PendingLinks{});
    FlaggedEntry& after = g.At(Ptr<FlaggedEntry>(entry));
    after.callback = 0;
    after.flags = static_cast<u16>(after.flags & ~kAllocated);
  }
}
GUEST_FUNCTION(0x820BC3E8, FlaggedEntryChangeFlags);

// (entry, handle, id, -, option byte, value): stops the tree and forgets the
// id; with a live owner the channels start at the owner's defaults (the
// title's zero past them), the flags take the option, and the root is set
// with the value and started.
void FlaggedEntryStart(Guest& g, u32 entry, u32 handle, u32 id, u32, u8 option, float value) {
  g.CallVirtual(Root(entry), kSlotStop, 1u);
  g.At(Ptr<FlaggedEntry>(entry)).id = kNoId;
  const u32 owner = core::ResolveHandle(g, handle);
  if (owner == 0) return;
  const u32 defaults = g.Read<u32>(owner + kOwnerDefaults);
  const u32 count = core::CountedArrayCount(g, defaults);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  FlaggedEntry& e = g.At(Ptr<FlaggedEntry>(entry));
  for (u32 i = 0; i < kChannels; ++i) {
    const float v = i < count ? g.Read<float>(defaults + 4 * i) : zero;
    e.values[i] = v;
    e.targets[i] = v;
    e.rates[i] = zero;
  }
  e.flags = static_cast<u16>((e.flags & kStartKeeps) | (option != 0 ? kStartOption : 0));
  e.id = static_cast<u16>(id);
  e.owner = handle;
  g.CallVirtual(Root(entry), kSlotSet, value);
  g.CallVirtual(Root(entry), kSlotUpdate, 0u);
  FlaggedEntry& started = g.At(Ptr<FlaggedEntry>(entry));
  started.flags = static_cast<u16>(started.flags | kFirstAdvance);
}
GUEST_FUNCTION(0x820BC658, FlaggedEntryStart);

// (entry): stops the tree, leaves the pending ring when linked, resets the
// root to the node base (out of its owner group) and the entry to the root
// class.
void FlaggedEntryDestroyBody(Guest& g, u32 entry) {
  g.At(Ptr<FlaggedEntry>(entry)).vtable = guest::input::title::kNodeVtable;
  g.CallVirtual(Root(entry), kSlotStop, 1u);
  core::RingUnlink(g, guest::core::title::kPendingRingHead, entry, PendingLinks{});
  g.Write<u32>(Root(entry), guest::objects::title::kTimedNodeVtable);
  if (const u32 group = RootOwner(g, entry)) g.Call(guest::objects::routine::RemoveFromRing56, group, Root(entry));
  g.At(Ptr<FlaggedEntry>(entry)).vtable = guest::core::title::kRootVtable;
}
GUEST_FUNCTION(0x820BC1E0, FlaggedEntryDestroyBody);

// (entry or array, flags): bit 1 the array form (the count 16 bytes before
// the first element, elements destroyed last to first), bit 0 frees; answers
// the block.
u32 FlaggedEntryDeletingDestructor(Guest& g, u32 entry, u32 flags) {
  if ((flags & 2) == 0) {
    FlaggedEntryDestroyBody(g, entry);
    if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, entry);
    return entry;
  }
  const u32 block = entry - 16;
  for (u32 i = g.Read<u32>(block); i > 0; --i) FlaggedEntryDestroyBody(g, entry + (i - 1) * u32{sizeof(FlaggedEntry)});
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, block);
  return block;
}
GUEST_FUNCTION(0x820BC360, FlaggedEntryDeletingDestructor);

// () the index of the first free entry, now allocated; -1 when none is. The
// count is configured before the pool's block exists: without a block there
// is no entry to give.
s32 FlaggedEntryPoolAcquire(Guest& g) {
  for (s32 i = 0; i < PoolCount(g) && g.Read<u32>(guest::core::title::kFlaggedEntries) != 0; ++i) {
    const u32 entry = EntryAt(g, i);
    if ((g.At(Ptr<FlaggedEntry>(entry)).flags & kAllocated) != 0) continue;
    FlaggedEntryChangeFlags(g, entry, kAllocated, 0);
    return i;
  }
  return -1;
}
GUEST_FUNCTION(0x820BCD20, FlaggedEntryPoolAcquire);

// () clears the pending bit of the head until the ring is empty; a head that
// stays in place (a damaged ring) ends it.
void ClearPendingFlagList(Guest& g) {
  for (u32 head = g.Read<u32>(guest::core::title::kPendingRingHead); head != 0;) {
    FlaggedEntryChangeFlags(g, head, 0, kPending);
    const u32 now = g.Read<u32>(guest::core::title::kPendingRingHead);
    if (now == head) {
      GUEST_LOG_ONCE(kError, "corvale: pending entry {:08X} does not leave its ring", head);
      return;
    }
    head = now;
  }
}
GUEST_FUNCTION(0x820BCD98, ClearPendingFlagList);

// (heap): every pending entry whose owner lies in the heap's arena leaves
// the ring. The entries are collected first, so the unlinking does not
// disturb the walk.
void FlaggedEntryPoolClearPendingInArena(Guest& g, u32 heap) {
  const u32 arena = g.Read<u32>(heap + classes::kHeapArenaOffset);
  std::vector<u32> inside;
  inside.reserve(PoolBound(g));
  WalkPending(g, [&](u32 entry) {
    const u32 owner = OwnerOf(g, entry);
    if (owner != 0 && g.Call(guest::core::routine::HeapArenaContainsPointer, Ptr<core::HeapArena>(arena), owner)) {
      inside.push_back(entry);
    }
  });
  for (const u32 entry : inside) FlaggedEntryChangeFlags(g, entry, 0, kPending);
}
GUEST_FUNCTION(0x820BCDE0, FlaggedEntryPoolClearPendingInArena);

void FlaggedEntryPoolStopForObject(Guest& g, u32 object) {
  ForEachOwnedEntry(g, object, [&](u32 entry) { g.CallVirtual(Root(entry), kSlotStop, 0u); });
}
GUEST_FUNCTION(0x820BC8B0, FlaggedEntryPoolStopForObject);

void FlaggedEntryPoolSuspendForObject(Guest& g, u32 object) {
  ForEachOwnedEntry(g, object, [&](u32 entry) { g.CallVirtual(Root(entry), kSlotSuspend, kAnyCategory); });
}
GUEST_FUNCTION(0x820BC960, FlaggedEntryPoolSuspendForObject);

void FlaggedEntryPoolResumeForObject(Guest& g, u32 object) {
  ForEachOwnedEntry(g, object, [&](u32 entry) { g.CallVirtual(Root(entry), kSlotResume, kAnyCategory); });
}
GUEST_FUNCTION(0x820BCA10, FlaggedEntryPoolResumeForObject);

// (entry, channel, value): the channel's new target, and the rate that
// reaches it in the owner's duration for the channel (the title's default
// duration without one, or for a zero one).
void FlaggedEntrySetChannelTarget(Guest& g, u32 entry, s32 channel, float value) {
  if (channel < 0 || static_cast<u32>(channel) >= kChannels) return;
  const u32 i = static_cast<u32>(channel);
  g.At(Ptr<FlaggedEntry>(entry)).targets[i] = value;
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  float duration = g.Read<float>(guest::core::title::kFloatHalf);
  if (const u32 owner = OwnerOf(g, entry)) {
    const u32 durations = g.Read<u32>(owner + kOwnerDurations);
    if (durations != 0 && i < core::CountedArrayCount(g, durations)) {
      const float d = static_cast<float>(g.Read<s32>(durations + 4 * i)) * g.Read<float>(guest::core::title::kTickScale);
      if (d != zero) duration = d;
    }
  }
  FlaggedEntry& e = g.At(Ptr<FlaggedEntry>(entry));
  e.rates[i] = (value - e.values[i]) / duration;
}
GUEST_FUNCTION(0x820BC7C8, FlaggedEntrySetChannelTarget);

// (index, channel, value): as above for the entry at a pool index; an index
// from a script outside the pool does nothing.
void FlaggedEntryPoolSetChannelTargetAt(Guest& g, s32 index, s32 channel, float value) {
  if (index < 0 || index >= PoolCount(g)) {
    GUEST_LOG_ONCE(kWarning, "corvale: channel target for entry {} outside the pool of {}", index, PoolCount(g));
    return;
  }
  FlaggedEntrySetChannelTarget(g, EntryAt(g, index), channel, value);
}
GUEST_FUNCTION(0x820BCAC0, FlaggedEntryPoolSetChannelTargetAt);

void FlaggedEntryPoolSetChannelTargetForObject(Guest& g, u32 object, s32 channel, float value) {
  ForEachOwnedEntry(g, object, [&](u32 entry) { FlaggedEntrySetChannelTarget(g, entry, channel, value); });
}
GUEST_FUNCTION(0x820BCAD8, FlaggedEntryPoolSetChannelTargetForObject);

// (entry, ticks): moves the ten channels by the elapsed game time (nothing
// on the first advance after a start, which still snaps), updates the tree,
// and takes a tree that has stopped off the pending ring.
void FlaggedEntryAdvanceChannels(Guest& g, u32 entry, s32 ticks) {
  if (ticks == 0 || (g.At(Ptr<FlaggedEntry>(entry)).flags & kPending) == 0) return;
  {
    FlaggedEntry& e = g.At(Ptr<FlaggedEntry>(entry));
    if ((e.flags & kFirstAdvance) != 0) {
      e.flags = static_cast<u16>(e.flags & ~kFirstAdvance);
      ticks = 0;
    }
    EnterScalarFloatMode(g.ctx);
    const float dt = static_cast<float>(static_cast<double>(ticks) * g.Read<float>(guest::core::title::kTickScale));
    const float zero = g.Read<float>(guest::core::title::kFloatZero);
    for (u32 i = 0; i < kChannels; ++i) {
      const float rate = e.rates[i];
      const float target = e.targets[i];
      const float v = static_cast<float>(MultiplyAddSingle(dt, rate, e.values[i]));
      e.values[i] = v;
      // Reached or passed in its direction of motion; NaN compares false.
      if ((v > target) == (rate > zero)) {
        e.values[i] = target;
        e.rates[i] = zero;
      }
    }
  }
  g.CallVirtual(Root(entry), kSlotUpdate, ticks);
  if (RootState(g, entry) == 0) FlaggedEntryChangeFlags(g, entry, 0, kPending);
}
GUEST_FUNCTION(0x820BCB78, FlaggedEntryAdvanceChannels);

// (listener count, listener matrices): each pending entry whose owner is
// gone stops at once; the others get the frame parameters of their owner's
// category. An owner's category outside 0..31 gives the gain one and no
// category value.
void FlaggedEntryPoolUpdatePending(Guest& g, s32 listeners, u32 matrices) {
  GuestFrame frame(g, kFrameParamsSize);
  const u32 params = frame.Locals();
  WalkPending(g, [&](u32 entry) {
    const u32 owner = OwnerOf(g, entry);
    if (owner == 0) {
      g.CallVirtual(Root(entry), kSlotStop, 1u);
      return;
    }
    const s32 index = g.Read<s32>(owner + kOwnerCategory);
    const u32 category = CategoryRecord(index);
    g.Call(guest::objects::routine::CoefficientTableInit, params, kFrameSourceChannels);
    if (category == 0) {
      GUEST_LOG_ONCE(kWarning, "corvale: playback owner {:08X} has category {}, outside the 32", owner, index);
    } else {
      g.Write<float>(params + kFrameGain, g.Call(guest::objects::routine::CombinedGainOfThree, category));
    }
    const bool opts_out = (g.Read<u32>(owner + kOwnerOptions) & kOwnsNoCategoryValue) != 0;
    if (!opts_out && category != 0) {
      g.Write<float>(params + kFrameCategoryValue, g.Read<float>(category + kCategoryValue));
    }
    g.Write<s32>(params + kFrameNoCategoryValue, opts_out ? 1 : 0);
    g.CallVirtual(Root(entry), kSlotApplyFrame, listeners, matrices, params);
  });
}
GUEST_FUNCTION(0x820BC528, FlaggedEntryPoolUpdatePending);

}  // namespace corvale::guest::render
