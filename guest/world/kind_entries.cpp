// The kind-entry table: its entry array and two writers, the dirty-region
// list with its box merging, a body's region mark, and the copy and merge of
// the source records the effect runtime hands to the table.
#include <cmath>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/world/collision_bodies.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

namespace constant {
inline constexpr u32 kZero = guest::core::title::kFloatZero;
inline constexpr u32 kHalf = guest::core::title::kFloatHalf;               // one title constant, two uses
inline constexpr u32 kRegionMargin = guest::core::title::kCubeNear;        // one title constant, two uses
inline constexpr u32 kLarge = guest::core::title::kBoxEmptyMin;            // one title constant, two uses
inline constexpr u32 kRatioThreshold = guest::core::title::kFloatEpsilon;  // one title constant, two uses
inline constexpr u32 kMergeRatio = guest::core::title::kShapeInverseMass;  // one title constant, two uses
inline constexpr u32 kFullWaste = guest::core::title::kLogScale;           // one title constant, two uses
}  // namespace constant

constexpr s32 kEntryCapacity = 1024;

float Title(Guest& g, u32 address) { return g.Read<float>(address); }

// A refused add: disabled, full, or a count that is not one the table can
// hold (negative).
bool Refuses(const KindEntryTable& t) { return t.enabled == 0 || t.entry_count < 0 || t.entry_count >= kEntryCapacity; }

u32 EntryAt(u32 table, s32 index) {
  return table + offsetof(KindEntryTable, entries) + static_cast<u32>(index) * sizeof(KindEntry);
}

}  // namespace

// void KindEntry::Init(KindEntry* entry, s32 kind, u32 word, const
// KindSourceRecord* source, u16 tag).
void KindEntryInit(Guest& g, u32 entry, s32 kind, u32 word, u32 source, u16 tag) {
  KindEntry& e = g.At(Ptr<KindEntry>(entry));
  const KindSourceRecord& s = g.At(Ptr<KindSourceRecord>(source));
  e.kind = static_cast<u32>(kind);
  e.mode = s.mode;
  for (u32 i = 0; i < 4; ++i) e.references[i] = s.references[i];
  e.word = word;
  e.source_word = s.word_40;
  std::memcpy(&e.vector_a, &s.vector_a, 32);
  e.tag = tag;
  switch (u32{e.mode}) {
    case 1:
    case 5:
      e.value = s.value_36;
      break;
    case 2:
      e.value = s.value_88;
      break;
    case 3:
      e.value = s.value_84;
      break;
    case 4: {
      e.value = s.value_36;
      const u16 flags = s.flags;
      e.tag = static_cast<u16>(((flags >> 7) & 1) | ((flags >> 7) & 2));
      break;
    }
    default:
      e.value = Title(g, constant::kZero);
      break;
  }
  e.value_68 = s.value_92;
  e.value_72 = s.value_96;
  e.value_76 = s.value_32;
}
GUEST_FUNCTION(0x820CC540, KindEntryInit);

// s32 KindEntryTable::Add(KindEntryTable* t, s32 kind, u32 word,
// KindSourceRecord* source, u16 tag): the new index, or -1 (disabled, full or
// a negative count); a refused add leaves the source's flags alone.
s32 KindEntryTableAdd(Guest& g, u32 table, s32 kind, u32 word, u32 source, u16 tag) {
  KindEntryTable& t = g.At(Ptr<KindEntryTable>(table));
  if (Refuses(t)) return -1;
  KindSourceRecord& s = g.At(Ptr<KindSourceRecord>(source));
  if (kind == 1 || kind == 4) s.flags = static_cast<u16>(s.flags | KindSourceRecord::kKindA);
  if (kind == 3 || kind == 4) s.flags = static_cast<u16>(s.flags | KindSourceRecord::kKindB);
  const s32 index = t.entry_count;
  g.Call(routine::KindEntryInit, EntryAt(table, index), kind, word, source, tag);
  t.entry_count = index + 1;
  return index;
}
GUEST_FUNCTION(0x820CC630, KindEntryTableAdd);

// s32 KindEntryTable::AddKind5(KindEntryTable* t, u32 word, const
// KindFiveRecord* record).
s32 KindEntryTableAddKind5(Guest& g, u32 table, u32 word, u32 record) {
  KindEntryTable& t = g.At(Ptr<KindEntryTable>(table));
  if (Refuses(t)) return -1;
  const s32 index = t.entry_count;
  KindEntry& e = g.At(Ptr<KindEntry>(EntryAt(table, index)));
  const KindFiveRecord& r = g.At(Ptr<KindFiveRecord>(record));
  e.kind = 5;
  e.mode = 0;
  for (u32 i = 0; i < 4; ++i) e.references[i] = r.words[i];
  e.word = word;
  e.source_word = r.words[4];
  std::memcpy(&e.vector_a, &r.vector_a, 32);
  e.tag = 0;
  const float zero = Title(g, constant::kZero);
  e.value = zero;
  e.value_68 = zero;
  e.value_72 = zero;
  e.value_76 = zero;
  t.entry_count = index + 1;
  return index;
}
GUEST_FUNCTION(0x820CC6D0, KindEntryTableAddKind5);

namespace {

struct Box {
  float min[3], max[3];
};

Box ReadBox(Guest& g, u32 at) {
  Box b{};
  for (u32 l = 0; l < 3; ++l) {
    b.min[l] = g.Read<float>(at + 4 * l);
    b.max[l] = g.Read<float>(at + 16 + 4 * l);
  }
  return b;
}

bool Empty(const Box& b) { return b.max[0] < b.min[0] && b.max[1] < b.min[1] && b.max[2] < b.min[2]; }

// (Ey x Ez) x Ex, rounded after each product.
float Volume(float ex, float ey, float ez) {
  const float yz = ey * ez;
  return yz * ex;
}
float Volume(const Box& b) { return Volume(b.max[0] - b.min[0], b.max[1] - b.min[1], b.max[2] - b.min[2]); }

}  // namespace

// void KindEntryTable::AddDirtyBox(KindEntryTable* t, const AxisBox* box):
// merges the box into the region that wastes least, or stores it in a free or
// new slot; with 32 regions held a costly box is dropped. The scan covers at
// most 32 slots whatever the stored count (a negative count as 0; logged).
void KindEntryTableAddDirtyBox(Guest& g, u32 table, u32 box) {
  KindEntryTable& t = g.At(Ptr<KindEntryTable>(table));
  objects::physics::DirtyRegionList& list = t.dirty;
  if (t.enabled == 0 || list.suspended > 0) return;
  const Box b = ReadBox(g, box);
  if (Empty(b)) return;
  s32 count = list.count;
  if (count < 0 || count > objects::physics::DirtyRegionList::kCapacity) {
    GUEST_LOG_ONCE(kWarning, "corvale: a dirty-region count of {} is outside 0..32; scanned as clamped", count);
    count = count < 0 ? 0 : objects::physics::DirtyRegionList::kCapacity;
  }
  const float volume_b = Volume(b);
  const float large = Title(g, constant::kLarge);
  float best_ratio = large, best_waste = large;
  s32 best_ratio_index = -1, best_waste_index = -1, free_index = -1;
  const s32 flush = list.flush_index;
  const u32 regions = table + offsetof(KindEntryTable, dirty) + offsetof(objects::physics::DirtyRegionList, regions);
  auto region = [&](s32 i) { return regions + static_cast<u32>(i) * sizeof(DirtyRegion); };
  GuestFrame frame(g, 64);
  const u32 scratch = frame.Locals();
  for (s32 i = 0; i < count; ++i) {
    if (i <= flush) continue;
    if (list.regions[i].active == 0) {
      free_index = i;
      continue;
    }
    if (g.Call(guest::math::routine::BoxesOverlap, region(i), box) == 2) return;
    std::memcpy(g.Host(scratch), g.Host(region(i)), 32);
    g.Call(guest::math::routine::BoxUnion, scratch, box);
    const Box u = ReadBox(g, scratch);
    std::memcpy(g.Host(scratch), g.Host(region(i)), 32);
    g.Call(guest::math::routine::BoxIntersect, scratch, box);
    const Box in = ReadBox(g, scratch);
    const Box r = ReadBox(g, region(i));
    float volume_i;
    if (Empty(in)) {
      const float zero = Title(g, constant::kZero);
      volume_i = Volume(zero, zero, zero);
    } else {
      volume_i = Volume(in);
    }
    const float volume_u = Volume(u), volume_r = Volume(r);
    float waste = volume_u - volume_b;
    waste = waste - volume_r;
    waste = waste + volume_i;
    const float m = volume_r > volume_b ? volume_r : volume_b;
    const float ratio = std::fabs(m) > Title(g, constant::kRatioThreshold) ? waste / m : large;
    if (ratio < best_ratio) {
      best_ratio = ratio;
      best_ratio_index = i;
    }
    if (waste < best_waste) {
      best_waste = waste;
      best_waste_index = i;
    }
  }
  auto store = [&](s32 i) {
    std::memcpy(g.Host(region(i)), g.Host(box), 32);
    list.regions[i].active = 1;
  };
  s32 changed;
  if (best_ratio_index >= 0 && best_ratio < Title(g, constant::kMergeRatio)) {
    g.Call(guest::math::routine::BoxUnion, region(best_ratio_index), box);
    changed = best_ratio_index;
  } else if (free_index >= 0) {
    store(free_index);
    changed = free_index;
  } else if (count < objects::physics::DirtyRegionList::kCapacity) {
    store(count);
    changed = count;
    count = count + 1;
    list.count = count;
  } else {
    if (best_waste_index < 0 || !(best_waste < Title(g, constant::kFullWaste))) return;  // dropped
    g.Call(guest::math::routine::BoxUnion, region(best_waste_index), box);
    changed = best_waste_index;
  }
  for (s32 i = 0; i < count; ++i) {
    if (i != changed && g.Call(guest::math::routine::BoxesOverlap, region(changed), region(i)) == 2) {
      list.regions[i].active = 0;
    }
  }
}
GUEST_FUNCTION(0x820CC798, KindEntryTableAddDirtyBox);

// void MarkBodyRegionDirty(CollisionBody* body): wakes the bodies linked to it
// and records its grown bounds as a dirty region. A body without a shape
// marks nothing.
void MarkBodyRegionDirty(Guest& g, u32 body) {
  const u32 table = g.Read<u32>(guest::core::title::kGlobalContext);
  if (g.At(Ptr<KindEntryTable>(table)).enabled == 0) return;
  const CollisionBody& b = g.At(Ptr<CollisionBody>(body));
  if ((b.flags & BodyFlags::kNoDirtyRegion) != 0) return;
  g.Call(guest::objects::routine::RigidBodyNotifyAllContacts, body, 1u);
  const u32 shape = g.At(Ptr<CollisionBody>(body)).shape;
  if (shape == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a body without a shape marks no dirty region");
    return;
  }
  GuestFrame frame(g, 32);
  const u32 box = frame.Locals();
  g.CallVirtual(shape, BodyFlags::kBoundsSlot, box, body);
  const float margin = Title(g, constant::kRegionMargin);
  for (u32 l = 0; l < 3; ++l) {
    g.Write<float>(box + 4 * l, g.Read<float>(box + 4 * l) - margin);
    g.Write<float>(box + 16 + 4 * l, g.Read<float>(box + 16 + 4 * l) + margin);
  }
  g.Call(routine::KindEntryTableAddDirtyBox, table, box);
}
GUEST_FUNCTION(0x820CD2B8, MarkBodyRegionDirty);

// void KindSourceRecord::CopyFrom(KindSourceRecord* to, const
// KindSourceRecord* from): all 116 bytes, ring links included.
void KindSourceRecordCopyFrom(Guest& g, u32 to, u32 from) {
  std::memmove(g.Host(to), g.Host(from), KindSourceRecord::kSize);
}
GUEST_FUNCTION(0x820CECF0, KindSourceRecordCopyFrom);

// void KindSourceRecord::MergeFrom(KindSourceRecord* a, const
// KindSourceRecord* b): folds b into a (averages, sums and the larger +36).
void KindSourceRecordMergeFrom(Guest& g, u32 a_record, u32 b_record) {
  KindSourceRecord& a = g.At(Ptr<KindSourceRecord>(a_record));
  const KindSourceRecord& b = g.At(Ptr<KindSourceRecord>(b_record));
  if ((b.flags & KindSourceRecord::kHasValue36) != 0) {
    if (float{b.value_36} > float{a.value_36}) a.value_36 = b.value_36;
    a.flags = static_cast<u16>(a.flags | KindSourceRecord::kHasValue36);
  }
  const float half = Title(g, constant::kHalf);
  a.value_84 = (float{a.value_84} + float{b.value_84}) * half;
  a.value_88 = (float{a.value_88} + float{b.value_88}) * half;
  a.value_92 = float{a.value_92} + float{b.value_92};
  a.value_96 = float{a.value_96} + float{b.value_96};
  for (u32 l = 0; l < 4; ++l) {
    const u32 at_a = a_record + offsetof(KindSourceRecord, vector_a) + 4 * l;
    const u32 at_b = b_record + offsetof(KindSourceRecord, vector_a) + 4 * l;
    g.Write<float>(at_a, (g.Read<float>(at_a) + g.Read<float>(at_b)) * half);
  }
}
GUEST_FUNCTION(0x820CD8B0, KindSourceRecordMergeFrom);

// u32 TestIndexedEntryFlag(Owner* o): 1 when the element at o +40 of the
// counted array ((o +8) +8) exists and has bit 0x1 of its +48.
u32 TestIndexedEntryFlag(Guest& g, u32 owner) {
  const s32 index = g.Read<s32>(owner + 40);
  const u32 array = g.Read<u32>(g.Read<u32>(owner + 8) + 8);
  if (array == 0 || index < 0 || index >= static_cast<s32>(core::CountedArrayCount(g, array))) return 0;
  const u32 element = g.Read<u32>(array + 4 * static_cast<u32>(index));
  return element != 0 && (g.Read<u32>(element + 48) & 1) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820CEDC0, TestIndexedEntryFlag);

}  // namespace corvale::guest::world
