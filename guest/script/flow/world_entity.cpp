// The world entity's state switch, the tick it passes down its tree, its
// attachment entries, the tag-pair tests against its definition and the grid
// lookup.
#include <smmintrin.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

// The tick times the scale, rounded to f32 and truncated toward zero; NaN
// and products outside the s32 range saturate.
s32 ScaledTick(s32 tick, float scale) {
  const float product = static_cast<float>(tick) * scale;
  const s32 truncated = _mm_cvttss_si32(_mm_set_ss(product));
  if (truncated != std::numeric_limits<s32>::min()) [[likely]] return truncated;
  return SaturatingIndex(product);
}

WorldObject& Entity(Guest& g, u32 entity) { return g.At(Ptr<WorldObject>(entity)); }

// Element i of a counted pointer array whose whole count word is its length
// (read as signed), or 0 past it.
u32 ListElement(const Guest& g, u32 list, s32 i) {
  if (i < 0 || i >= static_cast<s32>(CountedArrayWord(g, list))) return 0;
  return g.Read<u32>(list + 4 * static_cast<u32>(i));
}
s32 ListLength(const Guest& g, u32 list) { return static_cast<s32>(CountedArrayWord(g, list)); }

u32 Definition(Guest& g, u32 entity) { return core::ResolveHandle(g, Entity(g, entity).attached); }

bool PairsEqual(Guest& g, u32 a, u32 b) {
  const TagPair& x = g.At(Ptr<TagPair>(a));
  const TagPair& y = g.At(Ptr<TagPair>(b));
  return x.first == y.first && x.second == y.second;
}

// The definition's tag list, or 0 for the early "false" of both tests.
u32 TagList(Guest& g, u32 entity, s32 count) {
  if (count == 0) return 0;
  const u32 definition = Definition(g, entity);
  if (definition == 0) return 0;
  const u32 list = g.At(Ptr<EntityDefinition>(definition)).tag_pairs;
  return CountedArrayCount(g, list) != 0 ? list : 0;
}

}  // namespace

constinit thread_local detail::ChildStack detail::child_stack{};

void detail::GrowChildStack() {
  ChildStack& s = child_stack;
  const size_t capacity = s.capacity == 0 ? 4096 : 2 * s.capacity;
  u32* data = new u32[capacity];
  std::copy(s.data, s.data + s.size, data);
  delete[] s.data;
  s.data = data;
  s.capacity = capacity;
}

void detail::LogChildDepthBound() {
  GUEST_LOG_ONCE(kWarning, "corvale: an entity tree walk stopped at its depth bound (a parent cycle or a broken ring)");
}

// (entity, index): leaves the current state and enters the state at index; a
// negative index selects none. The same index, an index past the list or a
// null state there changes nothing.
void SelectState(Guest& g, u32 entity, s32 index) {
  const s32 current = Entity(g, entity).selected_child;
  if (index == current) return;
  const u32 states = Entity(g, entity).child_records;
  const s32 count = ListLength(g, states);
  if (index >= count) return;
  if (index >= 0 && ListElement(g, states, index) == 0) return;
  // A null state at the current index is passed over, not called.
  if (const u32 old = ListElement(g, states, current); old != 0) g.CallVirtual(old, kSlotStateLeave);
  Entity(g, entity).selected_child = static_cast<s8>(index);
  const s32 stored = Entity(g, entity).selected_child;
  if (stored >= 0) {
    if (const u32 state = ListElement(g, Entity(g, entity).child_records, stored); state != 0) {
      g.CallVirtual(state, kSlotStateEnter);
    }
  }
}
GUEST_FUNCTION(0x8218ACB0, SelectState);

// (entity, tick): the tick times the entity's scale reaches its state (a
// top-level entity only) and every flagged child still parented here, which
// scales it again. The children are taken before any of them runs.
void PropagateTick(Guest& g, u32 entity, s32 tick) {
  // Every word is read before the flag store; only the state's tick calls
  // out, and the child link is read again after it.
  WorldObject& e = Entity(g, entity);
  const u32 flags = e.flags;
  const float scale = e.time_scale;
  const u32 state = ListElement(g, e.child_records, e.selected_child);
  const u32 parent = e.parent;
  u32 first = e.first_child;
  e.flags = flags & ~kEntityTickedMark;
  const s32 scaled = ScaledTick(tick, scale);
  if (state != 0 && parent == 0) {
    g.CallVirtual(state, kSlotStateTick, static_cast<u32>(scaled));
    first = Entity(g, entity).first_child;
  }
  if (first == 0) return;
  const ChildRing children(g, entity);
  for (u32 i = 0; i < children.size(); ++i) {
    WorldObject& child = Entity(g, children[i]);
    if (child.parent != entity || (child.flags & kEntityPropagates) == 0) continue;
    if (child.first_child == 0) {
      // A child without children: its state does not tick (it has a
      // parent), so clearing its mark is all its tick does.
      child.flags = child.flags & ~kEntityTickedMark;
    } else {
      PropagateTick(g, children[i], scaled);
    }
  }
}

// (entity, index, a..f): stores b, c and d in the entry, applies its float
// record and, with the entity's flag 0x200, marks it pending.
void ConfigureAttachment(Guest& g, u32 entity, s32 index, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) {
  const u32 entry = ListElement(g, Entity(g, entity).float_records, index);
  if (entry == 0) {
    if (index >= 0 && index < ListLength(g, Entity(g, entity).float_records)) {
      GUEST_LOG_ONCE(kWarning, "corvale: an attachment configuration named a null entry");
    }
    return;
  }
  AttachmentEntry& at = g.At(Ptr<AttachmentEntry>(entry));
  at.word_b = b;
  at.word_c = c;
  at.word_d = d;
  // The float record's start takes (entry, a, index, b, f) in its first five
  // places and reads its value from f1, which passes through unchanged; d and
  // e, its sixth and seventh places, it does not read.
  static_cast<void>(e);
  const u32 index16 = static_cast<u32>(static_cast<s32>(static_cast<s16>(index)));
  g.Call(guest::render::routine::ApplyFlaggedFloatRecord, entry, a, index16, b, static_cast<u8>(f), static_cast<float>(g.ctx.f[1]));
  if ((Entity(g, entity).flags & kEntityAttachmentsPending) != 0) {
    g.Call(guest::render::routine::FlaggedEntryChangeFlags, entry, 1u, 0u);
  }
}
// Declared ForwardToScene: the cue actions and the scene-entry binding op
// configure an attachment through it. Its eight words and the start value
// in f1 are one more argument than a typed body takes, so its guest entry
// reads the registers itself.
void ConfigureAttachmentEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  ConfigureAttachment(g, ctx.r3.u32, static_cast<s32>(ctx.r4.u32), ctx.r5.u32, ctx.r6.u32, ctx.r7.u32, ctx.r8.u32, ctx.r9.u32,
                      ctx.r10.u32);
}
GUEST_FUNCTION(0x8218AD90, ConfigureAttachmentEntry);

// (entity, index): with the entity's flag 0x1, resets the float record of a
// non-null entry.
void ResetAttachment(Guest& g, u32 entity, s32 index) {
  if ((Entity(g, entity).flags & kEntityPropagates) == 0) return;
  if (const u32 entry = ListElement(g, Entity(g, entity).float_records, index); entry != 0) {
    g.CallVirtual(entry + offsetof(AttachmentEntry, record), kSlotRecordReset, 0u);
  }
}
// Declared ResetSceneEntry, with the index as a word.
void ResetSceneEntry(Guest& g, u32 entity, u32 index) { ResetAttachment(g, entity, static_cast<s32>(index)); }
GUEST_FUNCTION(0x8218AE40, ResetSceneEntry);

// (entity, index) -> whether the definition marks attachment index. The
// definition is taken from its handle's slot without the generation test;
// no definition (a zero handle or an empty slot), or an index past its
// description array, answers false.
bool IsAttachmentFlagged(Guest& g, u32 entity, s32 index) {
  if (index < 0 || index >= ListLength(g, Entity(g, entity).float_records)) return false;
  const u32 definition = SlotObject(g, Entity(g, entity).attached);
  if (definition == 0) return false;
  const u32 infos = g.At(Ptr<EntityDefinition>(definition)).attachment_infos;
  if (infos == 0 || static_cast<u32>(index) >= CountedArrayCount(g, infos)) return false;
  const u32 info = g.Read<u32>(infos + 4 * static_cast<u32>(index));
  return info != 0 && (g.At(Ptr<AttachmentInfo>(info)).flags & kAttachmentFlagged) != 0;
}
GUEST_FUNCTION(0x8218AE98, IsAttachmentFlagged);

// (entity, count, pairs) -> whether a pair of the definition's tag list is
// among the given ones. Count 0, a negative count, no definition or an
// empty list answer false.
bool HasAnyTagPair(Guest& g, u32 entity, s32 count, u32 pairs) {
  const u32 list = TagList(g, entity, count);
  for (u32 i = 0; list != 0 && i < CountedArrayCount(g, list); ++i) {
    for (s32 m = 0; m < count; ++m) {
      if (PairsEqual(g, list + 8 * i, pairs + 8 * static_cast<u32>(m))) return true;
    }
  }
  return false;
}
GUEST_FUNCTION(0x8218A9F0, HasAnyTagPair);

// (entity, count, pairs) -> whether as many definition pairs as given pairs
// are among the given ones (a pair the definition holds twice counts twice).
// The same early answers as HasAnyTagPair: count 0 is false here, where a
// reading of "every listed pair is found" would make it true; the trigger and
// script filters that call this test a non-empty list only.
bool HasAllTagPairs(Guest& g, u32 entity, s32 count, u32 pairs) {
  const u32 list = TagList(g, entity, count);
  s32 matches = 0;
  for (u32 i = 0; list != 0 && i < CountedArrayCount(g, list); ++i) {
    for (s32 m = 0; m < count; ++m) {
      if (PairsEqual(g, list + 8 * i, pairs + 8 * static_cast<u32>(m))) {
        ++matches;
        break;
      }
    }
    if (matches == count) return true;
  }
  return false;
}
GUEST_FUNCTION(0x8218AAE0, HasAllTagPairs);

// (entity, row, column) -> the live object of the grid cell, else the live
// definition, else 0; negative indices give 0. A missing grid or row falls
// back to the definition as an empty cell does.
u32 GetGridObject(Guest& g, u32 entity, u32 row, u32 column) {
  if (static_cast<s32>(row) < 0 || static_cast<s32>(column) < 0) return 0;
  const u32 grid = g.At(Ptr<EntityLinks>(entity)).grid;
  const u32 cells = grid != 0 ? g.Read<u32>(grid + 4 * row) : 0;
  if (cells != 0) {
    if (const u32 object = core::ResolveHandle(g, g.Read<u32>(cells + 4 * column)); object != 0) return object;
  }
  return Definition(g, entity);
}
GUEST_FUNCTION(0x8218ABE8, GetGridObject);

}  // namespace corvale::guest::script::flow
