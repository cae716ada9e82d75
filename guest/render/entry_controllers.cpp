// Entry controllers: records that drive a flagged entry from the state of
// their target object (named by the owner's handle) and of the global slot
// table, and the helpers on those target objects.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/fp.h"
#include "guest/objects/objects.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

struct EntryController {
  be<u32> vtable;
  u8 pad4[4];
  be<u32> entry;  // the driven flagged entry
  be<u32> owner;  // its +52 handle names the target
  be<s32> state;
  be<s32> limit;
  be<s32> counter;
  be<s32> counter_reset;
  u8 pad32[4];
  be<s32> member_index;  // also the group bit of the member levels
  u8 pad40[12];
  be<u32> handle;  // the controller's own handle
  be<s32> slot;    // into the slot table, negative for none
  be<u32> count;
  be<s32> cached_level;  // negative: not yet computed
  be<float> param_a;
  be<float> param_b;
};
GUEST_OFFSET(EntryController, entry, 8);
GUEST_OFFSET(EntryController, owner, 12);
GUEST_OFFSET(EntryController, state, 16);
GUEST_OFFSET(EntryController, limit, 20);
GUEST_OFFSET(EntryController, counter, 24);
GUEST_OFFSET(EntryController, counter_reset, 28);
GUEST_OFFSET(EntryController, member_index, 36);
GUEST_OFFSET(EntryController, handle, 52);
GUEST_OFFSET(EntryController, slot, 56);
GUEST_OFFSET(EntryController, count, 60);
GUEST_OFFSET(EntryController, cached_level, 64);
GUEST_OFFSET(EntryController, param_a, 68);
GUEST_OFFSET(EntryController, param_b, 72);

inline constexpr u32 kSlotStop = 4;
inline constexpr u32 kSlotRestart = 11;
inline constexpr u32 kOwnerHandle = 52;

// Of the target: kind, float pair and vector array; of a member: its flags,
// own floats and vectors.
inline constexpr u32 kTargetKind = 92;
inline constexpr u32 kTargetParamA = 124;
inline constexpr u32 kTargetParamB = 128;
inline constexpr u32 kTargetVectors = 140;
inline constexpr u32 kMemberFlags = 16;
inline constexpr u32 kMemberOwnVectors = 0x1;
inline constexpr u32 kMemberOwnA = 0x2;
inline constexpr u32 kMemberOwnB = 0x4;
inline constexpr u32 kMemberParamA = 32;
inline constexpr u32 kMemberParamB = 36;
inline constexpr u32 kMemberVectors = 44;
inline constexpr u32 kVectorSize = 16;

// The flagged entry's bits that the controller sets.
inline constexpr u16 kEntryStartOption = 0x0100;
inline constexpr u16 kEntryReady = 0x0440;
inline constexpr u16 kEntryReadyWithOption = 0x0010;
inline constexpr u16 kEntryReadySeen = 0x0400;
// Of a slot-table object's word +8.
inline constexpr u32 kSlotObjectReady = 0x4;
inline constexpr u32 kSlotObjectEnded = 0x8;
inline constexpr u32 kSlotSize = 8;

EntryController& Of(Guest& g, u32 controller) { return g.At(Ptr<EntryController>(controller)); }

u32 TargetOf(Guest& g, u32 controller) {
  const u32 owner = Of(g, controller).owner;
  return owner == 0 ? 0 : core::ResolveHandle(g, g.Read<u32>(owner + kOwnerHandle));
}

// The object in the controller's slot of the slot table, 0 for none.
u32 SlotObject(Guest& g, s32 slot) {
  return g.Read<u32>(g.Read<u32>(guest::core::title::kSlotTable) + kSlotSize * static_cast<u32>(slot) + 4);
}

}  // namespace

// (controller): marks the entry ready once its slot object is, telling the
// callback; then stops the controller when its own handle is dead, or, with
// a slot and no count, when the slot object is gone or has ended.
void EntryControllerUpdate(Guest& g, u32 controller) {
  const u32 entry = Of(g, controller).entry;
  const s32 slot = Of(g, controller).slot;
  const u16 flags = g.At(Ptr<objects::FlaggedEntry>(entry)).flags;
  if ((flags & kEntryReadySeen) == 0 && slot >= 0) {
    const u32 object = SlotObject(g, slot);
    if (object != 0 && (g.Read<u32>(object + 8) & kSlotObjectReady) != 0) {
      const u32 set = kEntryReady | ((flags & kEntryStartOption) != 0 ? kEntryReadyWithOption : 0);
      g.Call(guest::render::routine::FlaggedEntryChangeFlags, entry, set, 0u);
      const objects::FlaggedEntry& e = g.At(Ptr<objects::FlaggedEntry>(entry));
      if (const u32 callback = e.callback) {
        const u32 a = e.user_a, b = e.user_b;
        const u32 member = g.Call(guest::render::routine::GetLeafTemplate, controller);
        g.CallAt(callback, 0u, member, a, b);
      }
    }
  }
  if (core::ResolveHandle(g, Of(g, controller).handle) == 0) {
    g.CallVirtual(controller, kSlotStop, 1u);
    return;
  }
  if (Of(g, controller).slot < 0 || Of(g, controller).count != 0) return;
  const u32 object = SlotObject(g, Of(g, controller).slot);
  if (object == 0 || (g.Read<u32>(object + 8) & kSlotObjectEnded) != 0) g.CallVirtual(controller, kSlotStop, 1u);
}
GUEST_FUNCTION(0x820BD500, EntryControllerUpdate);

// (controller): once the counter reaches its limit the controller runs
// again from its reset value with the target's float pair (or the member's
// own), and is told so through slot 11. With no member there are no member
// flags.
void EntryControllerRestart(Guest& g, u32 controller) {
  if (Of(g, controller).counter < Of(g, controller).limit) return;
  Of(g, controller).state = 2;
  Of(g, controller).counter = Of(g, controller).counter_reset;
  const u32 member = g.Call(guest::render::routine::GetLeafTemplate, controller);
  if (const u32 target = TargetOf(g, controller)) {
    Of(g, controller).param_a = g.Read<float>(target + kTargetParamA);
    Of(g, controller).param_b = g.Read<float>(target + kTargetParamB);
  }
  const u32 member_flags = member == 0 ? 0 : g.Read<u32>(member + kMemberFlags);
  if ((member_flags & kMemberOwnA) != 0) Of(g, controller).param_a = g.Read<float>(member + kMemberParamA);
  if ((member_flags & kMemberOwnB) != 0) Of(g, controller).param_b = g.Read<float>(member + kMemberParamB);
  g.CallVirtual(controller, kSlotRestart);
}
GUEST_FUNCTION(0x820BD428, EntryControllerRestart);

// (controller, index, destination): the member's own vector when it has
// them, else the target's; the zero vector without a member or for an index
// outside the array it reads (the member's own array is counted like every
// array of the title's classes).
void EntryControllerGetVectorParam(Guest& g, u32 controller, s32 index, u32 destination) {
  u32 vectors = 0;
  if (const u32 member = g.Call(guest::render::routine::GetLeafTemplate, controller)) {
    if ((g.Read<u32>(member + kMemberFlags) & kMemberOwnVectors) != 0) {
      vectors = g.Read<u32>(member + kMemberVectors);
    } else if (const u32 target = TargetOf(g, controller)) {
      vectors = g.Read<u32>(target + kTargetVectors);
    }
  }
  const bool in_range = vectors != 0 && index >= 0 && static_cast<u32>(index) < core::CountedArrayCount(g, vectors);
  const u32 source = in_range ? vectors + kVectorSize * static_cast<u32>(index) : 0;
  for (u32 i = 0; i < kVectorSize; i += 4) g.Write<u32>(destination + i, source == 0 ? 0u : g.Read<u32>(source + i));
}
GUEST_FUNCTION(0x820BD660, EntryControllerGetVectorParam);

// (node, category or -1): one suspension more of a node whose parent's
// source is of the category (any source for -1); the same routine counts a
// controller's target matches. A node with no parent or a dead source
// counts nothing.
void PlaybackNodeChangeSuspension(Guest& g, u32 node, s32 category, s32 step) {
  if (Of(g, node).owner == 0) return;
  const u32 source = TargetOf(g, node);
  if (source == 0) return;
  if (category != -1 && g.Read<s32>(source + kTargetKind) != category) return;
  Of(g, node).count = Of(g, node).count + static_cast<u32>(step);
}
void PlaybackNodeSuspend(Guest& g, u32 node, s32 category) { PlaybackNodeChangeSuspension(g, node, category, 1); }
GUEST_FUNCTION(0x820BDA40, PlaybackNodeSuspend);
void PlaybackNodeResume(Guest& g, u32 node, s32 category) { PlaybackNodeChangeSuspension(g, node, category, -1); }
GUEST_FUNCTION(0x820BDAA8, PlaybackNodeResume);

namespace {
inline constexpr u32 kTargetMembers = 116;  // counted array of member records
inline constexpr u32 kTargetElements = 96;  // counted array of element objects
inline constexpr u32 kTargetFlags = 88;
inline constexpr u32 kTargetNotified = 136;
inline constexpr u32 kMemberHandle = 8;
inline constexpr u32 kMemberGroups = 12;
inline constexpr u32 kObjectFlags = 88;
inline constexpr u32 kObjectMode = 92;
inline constexpr u32 kObjectPhase = 96;
inline constexpr u32 kObjectLinked = 104;
inline constexpr u32 kLinkedFloats = 88;
inline constexpr u32 kSlotNotify = 6;
inline constexpr u32 kGroupBits = 32;

// Visits the non-null words of a counted array, its pointer and count read
// again before each word.
template <class Visit>
void ForEachWord(Guest& g, u32 holder, Visit visit) {
  for (u32 i = 0;; ++i) {
    const u32 array = g.Read<u32>(holder);
    if (array == 0 || i >= core::CountedArrayCount(g, array)) return;
    if (const u32 word = g.Read<u32>(array + 4 * i)) visit(word);
  }
}
}  // namespace

// (result, controller): the largest level among the target's members of the
// controller's group, cached in the controller. A group bit of 32 or more
// selects no member; the level conversion saturates.
void EntryControllerGetMaxMemberLevel(Guest& g, u32 result, u32 controller) {
  const s32 cached = Of(g, controller).cached_level;
  EnterScalarFloatMode(g.ctx);
  if (!(static_cast<float>(cached) * g.Read<float>(guest::core::title::kTickScale) < g.Read<float>(guest::core::title::kFloatZero))) {
    g.Write<s32>(result, cached);
    return;
  }
  const u32 target = TargetOf(g, controller);
  if (target == 0) {
    g.Write<s32>(result, 0);
    return;
  }
  const u32 bit = static_cast<u32>(Of(g, controller).member_index);
  s32 best = 0;
  ForEachWord(g, target + kTargetMembers, [&](u32 member) {
    if (bit >= kGroupBits || ((g.Read<u32>(member + kMemberGroups) >> bit) & 1) == 0) return;
    const u32 object = core::ResolveHandle(g, g.Read<u32>(member + kMemberHandle));
    if (object == 0) return;
    const u32 linked = core::ResolveHandle(g, g.Read<u32>(object + kObjectLinked));
    if (linked == 0) return;
    if ((g.Read<u32>(object + kObjectFlags) & 0x2) == 0 || g.Read<s32>(object + kObjectMode) != 1 ||
        g.Read<s32>(object + kObjectPhase) != 0) {
      return;
    }
    const float last = g.Call(guest::render::routine::GetLastArrayFloat, linked + kLinkedFloats);
    const float scaled = static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency)) * last;
    const s32 level = static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(scaled)));
    if (level > best) best = level;
  });
  Of(g, controller).cached_level = best;
  g.Write<s32>(result, best);
}
GUEST_FUNCTION(0x820BD728, EntryControllerGetMaxMemberLevel);

// (target, argument): every element and every live member object is told
// through its slot 6; a member object of kind 2 marks the target.
void TargetObjectNotifyAll(Guest& g, u32 target, u32 argument) {
  ForEachWord(g, target + kTargetElements, [&](u32 element) { g.CallVirtual(element, kSlotNotify, argument, 1u); });
  ForEachWord(g, target + kTargetMembers, [&](u32 member) {
    const u32 object = core::ResolveHandle(g, g.Read<u32>(member + kMemberHandle));
    if (object == 0) return;
    g.CallVirtual(object, kSlotNotify, argument, 1u);
    if (g.Read<s32>(object + kTargetKind) == 2) g.Write<u32>(target + kTargetFlags, g.Read<u32>(target + kTargetFlags) | 0x80000000u);
  });
  g.Write<s32>(target + kTargetNotified, -1);
}
GUEST_FUNCTION(0x820BE7E8, TargetObjectNotifyAll);

}  // namespace corvale::guest::render
