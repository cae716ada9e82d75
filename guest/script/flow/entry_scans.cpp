// The entry scan of a holder's scan record and its leaf steps (see
// entry_scans.h).
#include "guest/script/flow/entry_scans.h"

#include <algorithm>
#include <cstddef>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/kit/handles.h"
#include "guest/script/flow/world.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/keys/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace sr = ::corvale::guest::script::routine;

constexpr u32 kGroupItems = 116;

u32 RecordOf(const Guest& g, u32 holder) { return g.Read<u32>(holder + offsetof(SlotListOwner, slot_list)); }

// The owner's element at `slot` evaluated for (holder, second) with default
// floats; the result is not used.
void RunElement(Guest& g, u32 element, u32 holder, u32 second) {
  GuestFrame frame(g, HookArguments::kSize);
  const HookArguments args = HookArguments::Default(g, frame.Locals(), holder, second);
  g.Call(sr::EvaluateFloatElement, element, args.context, args.params);
}

bool IsLeafItem(Guest& g, u32 object) {
  return (g.Call(guest::core::routine::IsKindOf, object, g.Call(guest::script::keys::routine::Class717GetType)) & 0xFF) != 0;
}

// The step at the end of the leaf items (or of a refusal): the owner's test
// element, then the marker -1. An owner that is gone evaluates nothing.
void EndStep(Guest& g, u32 holder, u32 record, u32 owner, bool remove_entry) {
  if (owner != 0) RunElement(g, owner + kOwnerTestElement, holder, g.Call(sr::ResolveSelectedSlotObject, holder));
  if (remove_entry) {
    EntryScanRecordRemoveEntry(g, holder, g.At(Ptr<SlotList>(record)).selected);
    g.Write<s32>(record + kScanDurationCopy, 0);
    g.Write<s32>(record + kScanDuration, 0);
  }
  g.Write<s32>(record + kScanMarker, -1);
}

}  // namespace

void ScanEntriesOfHolder(Guest& g, u32 holder) {
  const u32 record = RecordOf(g, holder);
  if (record == 0) return;
  const u32 owner = handles::Resolve(g, g.Read<u32>(record + kScanOwner));
  if (owner == 0) return;
  g.Write<u32>(record + kScanMarker, g.Read<u32>(record + kScanMarkerReset));
  ScanEntries(g, owner, holder);
}
GUEST_FUNCTION(0x8223CF70, ScanEntriesOfHolder);

void ScanEntries(Guest& g, u32 owner, u32 holder) {
  const u32 record = RecordOf(g, holder);
  if (record == 0) return;
  const auto list = [&]() -> SlotList& { return g.At(Ptr<SlotList>(record)); };
  const s8 n = list().count;
  if (n <= 0) return;
  list().running = 0;
  list().position = 0;
  // The count byte may say up to 127; the record holds twelve entries.
  const s32 entries = std::min<s32>(n, kSlotListEntries);
  // The owner judges an entry as the root of a selector tree: an entry that
  // scores nothing is passed over, and taking one pushes its chosen path.
  const float no_result = g.Read<float>(guest::core::title::kFloatMinusOne);
  for (s32 i = 0; i < entries; ++i) {
    const u32 entry = handles::Resolve(g, list().words[i]);
    if (entry == 0) continue;
    if (IsLeafItem(g, entry)) return;
    list().selected = static_cast<s8>(i);
    const float value = g.Call(sr::EvaluateSelectorScore, owner, holder, u32{list().words[i]});
    RunElement(g, owner + kOwnerTestElement, holder, handles::Resolve(g, list().handles[i]));
    if (value == no_result) continue;  // an unordered comparison counts as different
    g.Call(sr::PushSelectorPath, owner, holder, u32{list().words[i]});
    RunElement(g, owner + kOwnerTakeElement, holder, handles::Resolve(g, list().handles[i]));
    g.Call(sr::FinishEntryScan, holder);
    return;
  }
}

void FinishEntryScan(Guest& g, u32 holder) {
  const u32 record = RecordOf(g, holder);
  if (record == 0) return;
  const u32 owner = handles::Resolve(g, g.Read<u32>(record + kScanOwner));
  // A leaf whose duration comes out 0 is skipped for the next one: each skip
  // takes one position, so the loop ends at the end of the leaf items.
  for (;;) {
    const s16 position = g.At(Ptr<SlotList>(record)).position;
    GuestFrame frame(g, 8);
    g.Write<u32>(frame.Locals(), 0);
    FindNthLeafItem(g, holder, position, frame.Locals(), 1);
    const u32 leaf = g.Read<u32>(frame.Locals());
    // The count is of every item of the named groups, leaves or not, while
    // the search meets leaves only: a position below the count that finds
    // no leaf is the end of the list too.
    if (static_cast<s64>(CountLeafItems(g, holder)) <= position || leaf == 0) {
      EndStep(g, holder, record, owner, true);
      return;
    }
    if ((g.CallVirtual<u32>(leaf, kLeafApplies, holder) & 0xFF) == 0) {
      EndStep(g, holder, record, owner, false);
      return;
    }
    float r = 0;
    {
      GuestFrame args_frame(g, HookArguments::kSize);
      const HookArguments args =
          HookArguments::Default(g, args_frame.Locals(), holder, g.Call(sr::ResolveSelectedSlotObject, holder));
      r = g.Call(sr::EvaluateFloatElement, leaf + kLeafElement, args.context, args.params);
    }
    // The frames per second of game time times the value, in single
    // precision, then truncated.
    const float product = static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency)) * r;
    const s32 ticks = static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(product)));
    if (g.Read<s32>(record + kScanMarker) < 0) return;
    g.At(Ptr<SlotList>(record)).position = static_cast<s16>(position + 1);
    s32 duration = ticks;
    if (ticks <= 0) {
      if (g.Read<u8>(leaf + kLeafHasFixedTicks) == 0) continue;
      duration = g.Read<s32>(leaf + kLeafFixedTicks);
    }
    g.Write<s32>(record + kScanDurationCopy, duration);
    g.Write<s32>(record + kScanDuration, duration);
    return;
  }
}
GUEST_FUNCTION(0x82236A20, FinishEntryScan);

u32 CountLeafItems(Guest& g, u32 holder) {
  const u32 record = RecordOf(g, holder);
  const s32 groups = std::min<s32>(g.At(Ptr<SlotList>(record)).running, static_cast<s32>(kLeafSearchGroups));
  u32 total = 0;
  for (s32 k = 0; k < groups; ++k) {
    if (const u32 group = handles::Resolve(g, g.At(Ptr<SlotList>(record)).groups[k])) {
      total += CountedArrayCount(g, g.Read<u32>(group + kGroupItems));
    }
  }
  return total;
}

void EntryScanRecordRemoveEntry(Guest& g, u32 holder, s8 index) {
  const u32 record = RecordOf(g, holder);
  if (record == 0) return;
  SlotList& list = g.At(Ptr<SlotList>(record));
  const s32 count = std::min<s32>(list.count, kSlotListEntries);
  if (index < 0 || index >= count) return;
  for (s32 i = index; i + 1 < count; ++i) {
    list.words[i] = u32{list.words[i + 1]};
    list.handles[i] = u32{list.handles[i + 1]};
    list.bytes[i] = list.bytes[i + 1];
  }
  list.count = static_cast<s8>(list.count - 1);
  if (list.selected > index) list.selected = static_cast<s8>(list.selected - 1);
}

}  // namespace corvale::guest::script::flow
