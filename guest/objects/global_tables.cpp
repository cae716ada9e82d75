// Routines over fixed global tables and small records: slot searches, two
// bounded record tables, the binding lookup through a node's link chain, the
// wrap-or-clamp index, an ordering predicate, a state word and slot ring
// under their own critical sections, and a few one-line field operations.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

#include "guest/objects/objects_engine.h"
#include "guest/objects/objects_internal.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

s32 FindFreeTableSlot(Guest& g) {
  const u32 params = g.Read<u32>(guest::core::title::kCameraSettings);
  const s32 start = params != 0 ? g.Read<s32>(params + kTitleParamsFirstFreeSlot) : kDefaultFirstFreeSlot;
  const s32 count = g.Read<s32>(globals::kSlotTableCount);
  const u32 table = g.Read<u32>(guest::core::title::kSlotTable);
  for (s32 i = start; i < count; ++i) {
    if (g.Read<u32>(table + 8 * static_cast<u32>(i) + 4) == 0) return i;
  }
  return -1;
}
GUEST_FUNCTION(0x8209FDB0, FindFreeTableSlot);

// Slots 0 and 1 are never handed out.
s32 AllocSlot80(Guest& g) {
  for (u32 i = kFirstSlot80; i < kSlot80Count; ++i) {
    const u32 slot = guest::core::title::kSubmixChannelRecords + kSlot80Size * i;
    if (g.Read<u8>(slot) == 0) {
      g.Write<u8>(slot, 1);
      return static_cast<s32>(i);
    }
  }
  return -1;
}
GUEST_FUNCTION(0x8209FE18, AllocSlot80);

// A pair that is not in the tables answers 0, as a match at index 0 does.
u32 FindKeyPairIndex(Guest& g, u32 first, u32 second) {
  for (u32 i = 0; i < kKeyPairCount; ++i) {
    if (g.Read<u32>(guest::objects::title::kFirstKeys + 4 * i) == first && g.Read<u32>(guest::objects::title::kSecondKeys + 4 * i) == second) {
      return i;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x820A1A40, FindKeyPairIndex);

void RecordTables::Append(Guest& g, u32 tables, u32 source, u8 use_a) {
  auto& t = g.At<RecordTables>(tables);
  const bool a = use_a != 0;
  const u32 count = a ? t.count_a : t.count_b;
  if (count >= (a ? kCapacityA : kCapacityB)) return;
  u8* slot = a ? t.a[count] : t.b[count];
  std::memmove(slot, g.Host(source), kRecordSize);
  if (a) {
    t.count_a = count + 1;
  } else {
    t.count_b = count + 1;
  }
}
GUEST_FUNCTION(0x820A1758, RecordTables::Append);

// A link chain that loops ends after kLinkWalkLimit steps as if it had ended
// without a match.
u32 BindingTable::Find(Guest& g, u32 table, u32 node, u32 out) {
  if (out != 0) g.Write<u32>(out, kNoValue);
  const s32 count = g.Read<s32>(table + kCount);
  for (s32 i = 0; i < count; ++i) {
    const auto& entry = g.At<BindingEntry>(table + sizeof(BindingEntry) * static_cast<u32>(i));
    const u32 object = entry.object;
    if (entry.direct == 0) return object == node ? 1 : 0;
    u32 x = node;
    u32 steps = 0;
    for (; x != 0 && steps < kLinkWalkLimit; ++steps, x = g.At<SpatialNode>(x).link) {
      if (x != object) continue;
      const u32 value = entry.value;
      if (value == kNoValue) return 1;
      if (out == 0) return 1;
      g.Write<u32>(out, value);
      return 0;
    }
    if (x != 0) {
      QEL_LOG(g_objects_log, qel::log::kError, "guest.objects: the link chain of node {:08X} loops; binding not found",
              node);
    }
  }
  return 0;
}
GUEST_FUNCTION(0x820A17F8, BindingTable::Find);

// The remainder keeps the sign of the index; the divide follows the guest's
// rule (a zero length answers 0 before any divide).
s32 WrapOrClampIndex(Guest& g, u32 out, u32 sequence, s32 index) {
  const s32 n = g.Read<s32>(sequence + kSequenceLength);
  s32 r;
  if (g.Read<u8>(sequence + kSequenceWraps) != 0) {
    r = n == 0 ? 0 : static_cast<s32>(static_cast<u32>(index) - DivideWord(index, n) * static_cast<u32>(n));
  } else {
    r = index < n ? index : n;
  }
  g.Write<s32>(out, r);
  return r;
}
GUEST_FUNCTION(0x820A0D80, WrapOrClampIndex);

// Also the record order of the platform front end's sorts: one body.
u32 FiveKeyLess(Guest& g, u32 a, u32 b) {
  for (const u32 offset : {16u, 20u, 24u, 56u, 60u}) {
    const u32 x = g.Read<u32>(a + offset), y = g.Read<u32>(b + offset);
    if (x != y) return x < y ? 1 : 0;
  }
  return 0;
}
GUEST_FUNCTION(0x820A1140, FiveKeyLess);

void LockedState::SetDone(Guest& g, u32 object) {
  CriticalSectionHold hold(g, object + offsetof(LockedState, section));
  g.Write<u32>(object + offsetof(LockedState, state), kDone);
}
GUEST_FUNCTION(0x820A05D0, LockedState::SetDone);

// Also the environment slot record's initialisation: one body.
void LockedState::Reset(Guest& g, u32 object) {
  CriticalSectionHold hold(g, object + offsetof(LockedState, section));
  g.Write<u32>(object + offsetof(LockedState, state), 0);
}
GUEST_FUNCTION(0x820A0620, LockedState::Reset);

// Also the environment slot record's state: one body.
u32 LockedState::Get(Guest& g, u32 object) {
  CriticalSectionHold hold(g, object + offsetof(LockedState, section));
  return g.Read<u32>(object + offsetof(LockedState, state));
}
GUEST_FUNCTION(0x820A0670, LockedState::Get);

// The index is read again under the section of the entry it named; the word
// is that of the index read the second time.
u32 SlotRing::CurrentIsEmpty(Guest& g, u32 object) {
  const u32 entered = g.At<SlotRing>(object).current;
  CriticalSectionHold hold(g, EntrySection(Entry(object, entered)));
  const u32 current = g.At<SlotRing>(object).current;
  return g.Read<u32>(Entry(object, current)) == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820A06C0, SlotRing::CurrentIsEmpty);

u32 ElementSizeForKind(Guest& g, u32 kind, u32 flags) {
  if (kind == 0) return 2;
  g.Write<u16>(flags, g.Read<u16>(flags) | kElementSizeFlag);
  static constexpr u32 kSizes[] = {2, 2, 8, 4, 32, 16};
  return kind < std::size(kSizes) ? kSizes[kind] : 8;
}
GUEST_FUNCTION(0x820A08D8, ElementSizeForKind);

void ClearFlagBit3(Guest& g, u32 word) { g.Write<u32>(word, g.Read<u32>(word) & ~0x8u); }
GUEST_FUNCTION(0x820A0520, ClearFlagBit3);

void ClearWords12To20(Guest& g, u32 object) {
  for (const u32 offset : {12u, 16u, 20u}) g.Write<u32>(object + offset, 0);
}
GUEST_FUNCTION(0x820A23C8, ClearWords12To20);

}  // namespace corvale::guest::objects
