// The table of flagged entries: accessors, calls on one entry, and the
// suspension and resumption of every entry on the pending ring, as a whole or
// by category with a nesting count per category.
#include "guest/core/ring.h"
#include "guest/objects/objects_internal.h"
#include "guest/core/title_data.h"

namespace corvale::guest::objects {

namespace {

using PendingLinks = core::FieldLinks<&FlaggedEntry::next, &FlaggedEntry::previous>;

u32 Controller(u32 entry) { return entry + offsetof(FlaggedEntry, controller); }

// The entry at an index, or 0 for an index outside the table.
u32 EntryAt(Guest& g, s32 index) {
  if (index < 0 || static_cast<u32>(index) >= g.Read<u32>(guest::core::title::kVoiceCount)) return 0;
  return g.Read<u32>(guest::core::title::kFlaggedEntries) + static_cast<u32>(index) * sizeof(FlaggedEntry);
}

template <class Argument>
void CallEntry(Guest& g, s32 index, u32 slot, Argument argument) {
  if (const u32 entry = EntryAt(g, index)) g.CallVirtual(Controller(entry), slot, argument);
}

// Calls a controller slot of every entry on the pending ring; reserved
// entries only when `reserved_too`.
void CallPending(Guest& g, u32 slot, s32 argument, bool reserved_too) {
  core::RingWalk(g, guest::core::title::kPendingRingHead, PendingLinks{}, [&](u32 entry) {
    if (reserved_too || (g.At<FlaggedEntry>(entry).flags & kEntryReserved) == 0) {
      g.CallVirtual(Controller(entry), slot, argument);
    }
    return true;
  });
}

// Calls every entry with the category, then moves the category's count (all
// 32 for -1) by `step`. A category that has no count slot counts nothing.
void ChangeCategory(Guest& g, u32 slot, s32 category, u32 step) {
  CallPending(g, slot, category, true);
  u32 first = 0;
  u32 end = 0;
  if (category == kAllCategories) {
    end = kCategoryCount;
  } else if (category >= 0 && static_cast<u32>(category) < kCategoryCount) {
    first = static_cast<u32>(category);
    end = first + 1;
  } else if (category != kNoCategoryCount) {
    QEL_LOG(g_objects_log, qel::log::kWarning, "guest.objects: category {} has no suspension count", category);
  }
  for (u32 c = first; c < end; ++c) {
    const u32 count = guest::core::title::kSuspensionTable + c * kSuspensionSlotSize + kSuspensionCount;
    g.Write<u32>(count, g.Read<u32>(count) + step);
  }
}

}  // namespace

u32 FlaggedEntryTable::GetCount(Guest& g) { return g.Read<u32>(guest::core::title::kVoiceCount); }
GUEST_FUNCTION(0x820A3E98, FlaggedEntryTable::GetCount);

u32 FlaggedEntryTable::GetEntry(Guest& g, s32 index) { return EntryAt(g, index); }
GUEST_FUNCTION(0x820A3EA8, FlaggedEntryTable::GetEntry);

void FlaggedEntryTable::ApplyEntry(Guest& g, s32 index) { CallEntry(g, index, kSlotApply, 0u); }
GUEST_FUNCTION(0x820A3EC0, FlaggedEntryTable::ApplyEntry);

void FlaggedEntryTable::SuspendEntry(Guest& g, s32 index) { CallEntry(g, index, kSlotSuspend, kAllCategories); }
GUEST_FUNCTION(0x820A3EE8, FlaggedEntryTable::SuspendEntry);

void FlaggedEntryTable::ResumeEntry(Guest& g, s32 index) { CallEntry(g, index, kSlotResume, kAllCategories); }
GUEST_FUNCTION(0x820A3F10, FlaggedEntryTable::ResumeEntry);

void FlaggedEntry::Apply(Guest& g, u32 entry, u32 value) { g.CallVirtual(Controller(entry), kSlotApply, value); }
GUEST_FUNCTION(0x820A3E80, FlaggedEntry::Apply);

// The all-suspended flag is a switch: one ResumeAll ends any number of
// SuspendAll calls.
void FlaggedEntryTable::SuspendAll(Guest& g) {
  CallPending(g, kSlotSuspend, kAllCategories, false);
  g.Write<u8>(guest::core::title::kAllSuspended, 1);
}
GUEST_FUNCTION(0x820A3F38, FlaggedEntryTable::SuspendAll);

void FlaggedEntryTable::ResumeAll(Guest& g) {
  CallPending(g, kSlotResume, kAllCategories, false);
  g.Write<u8>(guest::core::title::kAllSuspended, 0);
}
GUEST_FUNCTION(0x820A3FB8, FlaggedEntryTable::ResumeAll);

void FlaggedEntryTable::SuspendCategory(Guest& g, s32 category) { ChangeCategory(g, kSlotSuspend, category, 1); }
GUEST_FUNCTION(0x820A4038, FlaggedEntryTable::SuspendCategory);

void FlaggedEntryTable::ResumeCategory(Guest& g, s32 category) {
  ChangeCategory(g, kSlotResume, category, 0xFFFFFFFFu);
}
GUEST_FUNCTION(0x820A40F0, FlaggedEntryTable::ResumeCategory);

}  // namespace corvale::guest::objects
