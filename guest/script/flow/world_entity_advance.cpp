// The world entity's spawn from a definition, its advance by one world step
// and the motion trigger update of its motion record.
#include <smmintrin.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/key_tracks.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/handles.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/world.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/flow/world_entity_neighbours.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

namespace sr = ::corvale::guest::script::routine;
using W = WorldObject;

constexpr u32 kNode = offsetof(W, part);
constexpr u32 kTimeAt = 160, kFadeTimerAt = 164, kFadeLengthAt = 168;  // the rate is time_scale (+172)
constexpr u32 kPlayersAt = offsetof(W, node_links);
constexpr u32 kDriversAt = offsetof(W, companions), kSpawnOwnerAt = offsetof(W, word760);
constexpr u32 kSubFollows = 0x1;       // byte +52 of the selected element
constexpr u32 kPlayerFade = 276;       // float of an attached player
constexpr u32 kDrivenUntil = 52;       // s32 of an owner's per-player record
constexpr u32 kOwnerPlayerRecords = 100, kOwnerEvents = 116, kEventTime = 8;
constexpr u32 kEntryIndex = 10, kEntryTransform = 16;
constexpr u16 kEntryNotifyOn = 0x20, kEntryNotifyOff = 0x10;
constexpr u32 kPlayerRecordSize = 68, kPlayerRecords = 8, kPlayerActive = 52;
constexpr u32 kMotionEnabled = 0x1;

// Virtual slots.
constexpr u32 kSlotNodeAdvance = 30, kSlotNodeEntryTransform = 37, kSlotDriverAdvance = 14;

// State flag bits.
constexpr u32 kEffective = 0x1, kActive = 0x200, kFading = 0xC00, kLateUpdate = 0x80000;

// Definition fields the spawn reads.
constexpr u32 kDefinitionName = 8, kDefinitionScopeSize = 92, kDefinitionIdKind = 264;
constexpr u32 kSeededIds = 2;
constexpr u32 kSessionEntityHeap = 5628;
constexpr s32 kEntityUpdateLimit = 1000;

// Motion record fields.
constexpr u32 kMotionFlags = 96, kMotionProgress = 180, kMotionCompletion = 196, kMotionPoked = 200, kMotionSpeed = 212;
constexpr u32 kMotionNotComplete = 0x1, kMotionHold = 0x200;
constexpr u32 kEventMotionDone = 16;

// The fade factor last handed to the node, a field WorldObject leaves
// unnamed.
struct EntityFade {
  u8 pad0[452];
  be<float> factor;
};
GUEST_OFFSET(EntityFade, factor, 452);

// The element at index i of a counted array, 0 past its count.
u32 ElementOf(const Guest& g, u32 data, u32 i) { return i < CountedArrayCount(g, data) ? g.Read<u32>(data + 4 * i) : 0; }

// Single-precision ticks, truncated and saturated; NaN the lowest integer.
// The truncation answers the lowest integer for NaN and for values out of
// range on either side; only the high side differs.
s32 ToTicks(float ticks) {
  const s32 truncated = _mm_cvttss_si32(_mm_set_ss(ticks));
  if (truncated != std::numeric_limits<s32>::min()) [[likely]] return truncated;
  return ticks >= 2147483648.0f ? std::numeric_limits<s32>::max() : truncated;
}

// Unequal, or either NaN.
bool Differs(float a, float b) { return !(a == b); }

}  // namespace

// ---------------------------------------------------------------------------
// Spawn

u32 WorldEntitySpawn(Guest& g, u32 definition, u32 id_pair, u32 ref, u32 group, u32 owner_handle) {
  if (g.Read<s32>(guest::script::title::kWorldObjectCount) >= kEntityUpdateLimit) return 0;
  // No entity is made while the world entity's table is not known.
  if (!guest::classes::MakesObjects(guest::script::title::kClass140Vtable, "Class140")) return 0;
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  if (session == 0) return 0;  // no session: no heap to spawn in
  const u32 heap = session + kSessionEntityHeap;
  GuestFrame frame(g, sizeof(core::HeapScope) + 8);
  const Ptr<core::HeapScope> scope(frame.Locals());
  const u32 ref_copy = frame.Locals() + sizeof(core::HeapScope);
  g.Call(guest::core::routine::HeapScopeBegin, scope, Ptr<core::Heap>(heap), g.Read<u32>(definition + kDefinitionScopeSize));
  const auto leave = [&](u32 result) {
    g.Call(guest::core::routine::CallHeapArenaSlot7, scope);
    return result;
  };
  if (g[scope].block == 0) return leave(0);
  const u32 arena = g.Read<u32>(heap + guest::classes::kHeapArenaOffset);
  const u32 memory = arena != 0 ? g.CallVirtual<u32>(arena, guest::classes::kArenaAllocSlot, kEntitySize, kEntityAlignment, 0u, 0u) : 0;
  if (memory == 0) return leave(0);
  const u32 entity = WorldEntityConstruct(g, memory, definition);
  const u32 first = g.Read<u32>(id_pair), second = g.Read<u32>(id_pair + 4);
  W& e = g.At(Ptr<W>(entity));
  if (first != 0 || second != 0) {
    e.id_a = first;
    e.id_b = second;
  } else {
    const bool seeded = g.Read<u32>(definition + kDefinitionIdKind) == kSeededIds;
    e.id_a = seeded ? g.Call(guest::core::routine::RandomInt) : g.Call(guest::core::routine::RandomIntUnseeded);
    e.id_b = seeded ? g.Call(guest::core::routine::RandomInt) : g.Call(guest::core::routine::RandomIntUnseeded);
  }
  const u32 named = handles::Resolve(g, owner_handle);
  g.Write<u32>(entity + kSpawnOwnerAt, named != 0 ? g.Read<u32>(named + offsetof(W, own_handle)) : 0);
  if ((g.Call(guest::core::routine::HandleTableRegister, entity) & 0xFF) == 0) {
    leave(0);
    g.Call(sr::DeleteInHeapScope, entity);
    return 0;
  }
  g.Write<u32>(ref_copy, g.Read<u32>(ref));
  g.Write<u32>(ref_copy + 4, g.Read<u32>(ref + 4));
  WorldEntitySetup(g, entity, g.Read<u32>(definition + offsetof(W, own_handle)), heap, definition + kDefinitionName, ref_copy,
                   static_cast<s32>(group));
  return leave(entity);
}
GUEST_FUNCTION(0x82236F58, WorldEntitySpawn);

// ---------------------------------------------------------------------------
// Advance

namespace {

void AdvanceChildren(Guest& g, u32 entity, s32 dt);

// The attached players, the flagged entries and the owner's events of an
// entity that has any of them (the entity time read first).
[[gnu::noinline]] void AdvanceAttachments(Guest& g, u32 entity, u32 owner, s32 dt, s32 ticks, float fade) {
  const u32 node = entity + kNode;
  // Attached players: only indices that both the entity's list and the
  // owner's records hold.
  const s32 now = g.Read<s32>(entity + kTimeAt);
  const auto players = [&] { return g.Read<u32>(entity + kPlayersAt); };
  const auto records = [&] { return g.Read<u32>(owner + kOwnerPlayerRecords); };
  for (u32 i = 0; i < CountedArrayCount(g, players()) && i < CountedArrayCount(g, records()); ++i) {
    const u32 player = ElementOf(g, players(), i), record = ElementOf(g, records(), i);
    if (player == 0 || record == 0 || now <= g.Read<s32>(record + kDrivenUntil)) continue;
    if (Differs(g.Read<float>(player + kPlayerFade), fade)) {
      g.Write<float>(player + kPlayerFade, fade);
      g.Call(guest::objects::routine::SpatialNodeAttachToOwner, player);
    }
    if (const u32 driver = ElementOf(g, g.Read<u32>(entity + kDriversAt), i)) {
      g.CallVirtual(driver, kSlotDriverAdvance, static_cast<u32>(ticks));
    } else {
      g.CallVirtual(player, kSlotNodeAdvance, static_cast<u32>(ticks));
    }
  }

  // Flagged entries: the node's transform of each, its step and its
  // one-shot notifications (on first, then off).
  const auto entries = [&] { return g.Read<u32>(entity + offsetof(W, float_records)); };
  for (u32 i = 0; i < CountedArrayCount(g, entries()); ++i) {
    const u32 entry = ElementOf(g, entries(), i);
    if (entry == 0) continue;
    {
      GuestFrame buffer(g, 64);
      g.CallVirtual(node, kSlotNodeEntryTransform, static_cast<u32>(static_cast<s32>(g.Read<s16>(entry + kEntryIndex))), buffer.Locals());
      for (u32 at = 0; at < 64; at += 4) g.Write<u32>(entry + kEntryTransform + at, g.Read<u32>(buffer.Locals() + at));
    }
    // The entry's step is the flagged entry's channel advance.
    g.Call(guest::render::routine::StepFlaggedRecord, entry, dt);
    if (g.Read<u16>(entry + 8) & kEntryNotifyOn) {
      g.Call(guest::render::routine::FlaggedEntryChangeFlags, entry, 0u, u32{kEntryNotifyOn});
      NotifyEntryFlagEvent(g, 1, entity, static_cast<s32>(i));
    }
    if (g.Read<u16>(entry + 8) & kEntryNotifyOff) {
      g.Call(guest::render::routine::FlaggedEntryChangeFlags, entry, 0u, u32{kEntryNotifyOff});
      NotifyEntryFlagEvent(g, 0, entity, static_cast<s32>(i));
    }
  }

  // The owner's time-keyed events from the entity time up to (not
  // including) one step later, for each active player record.
  const auto events = [&] { return g.Read<u32>(owner + kOwnerEvents); };
  for (u32 j = 0; j < CountedArrayCount(g, events()); ++j) {
    const u32 event = ElementOf(g, events(), j);
    if (event == 0) continue;
    const s32 at = g.Read<s32>(event + kEventTime);
    if (at > now || at >= static_cast<s32>(static_cast<u32>(now) + static_cast<u32>(dt))) continue;
    const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable);
    for (u32 k = 0; table != 0 && k < kPlayerRecords; ++k) {
      const u32 record = table + kPlayerRecordSize * k;
      if (g.Read<u8>(record + kPlayerActive) != 0) WorldEntityFireEvent(g, entity, event, record);
    }
  }
}

// The advance of one entity, built into the bound body and into the loop
// over a parent's children.
[[gnu::always_inline]] inline void Advance(Guest& g, u32 entity, s32 dt) {
  // Its fields are reached through the record, so that each read takes the
  // field offset in its address.
  W& e = g.At(Ptr<W>(entity));
  const u32 owner = handles::Resolve(g, e.attached);
  if (owner == 0 || (e.flags & kActive) == 0) return;
  e.flags = e.flags & ~kLateUpdate;
  const s32 group_slot = e.selected_child;
  const u32 selected = group_slot >= 0 ? ElementOf(g, e.child_records, static_cast<u32>(group_slot)) : 0;
  if (e.parent != 0 && selected != 0 && (g.Read<u8>(selected + 52) & kSubFollows) != 0) [[unlikely]] {
    // Synced from its own world matrix: the motion state takes its angles and
    // position, and its node's pose is reset.
    SyncMotionFromMatrix(g, entity, g.Call(sr::GetRefreshedSubobject, entity), 1);
  }
  const float rate = e.time_scale;
  const s32 ticks = ToTicks(static_cast<float>(dt) * rate);
  float fade = g.Read<float>(guest::core::title::kFloatOne);
  if ((e.flags & kFading) != 0) {
    // A fade length of 0 gives an infinite or NaN factor, kept as it is: a
    // NaN differs every step, so the node is handed it every step.
    const float k = EntityFadeScale(g);
    const float timer = static_cast<float>(g.Read<s32>(entity + kFadeTimerAt)) * k;
    const float length = static_cast<float>(g.Read<s32>(entity + kFadeLengthAt)) * k;
    fade = timer / length;
  }
  const u32 node = entity + kNode;
  if (be<float>& factor = g.At(Ptr<EntityFade>(entity)).factor; Differs(fade, factor)) {
    factor = fade;
    g.Call(guest::objects::routine::SpatialNodeAttachToOwner, node);
  }
  g.CallVirtual(node, kSlotNodeAdvance, static_cast<u32>(ticks));

  // The players, entries and events walk lists that are 0 when absent:
  // with none of the three there, none of the walks has anything to visit.
  if ((e.node_links | e.float_records | g.Read<u32>(owner + kOwnerEvents)) != 0) {
    AdvanceAttachments(g, entity, owner, dt, ticks, fade);
  }

  const u32 motion = e.motion_record;
  if (motion != 0 && (g.Read<u32>(motion + kMotionFlags) & kMotionEnabled) != 0) UpdateMotionTrigger(g, selected, ticks);

  // An entity without children has no ring to collect (nor a level to
  // count toward the depth bound: it enters none).
  if (e.first_child != 0) AdvanceChildren(g, entity, dt);

  // The point sweep of the 160-byte block: its source's points swept from
  // where they were, the source's hit element run for each new object hit.
  const u32 sweep = e.block160;
  if (sweep != 0 && handles::Resolve(g, g.Read<u32>(sweep)) != 0)
    g.Call(sr::CollectBatchHits, sweep, entity, static_cast<u32>(ticks));
}

// The effective children still parented here (collected before any runs),
// each advanced through the object update's declaration: while that call
// would run the bound body, the body runs here in place of the call.
// (The walk fetches nothing ahead: fetching each child's advance fields a
// few children ahead measured slower, about 1.5 times the walk without.)
[[gnu::noinline]] void AdvanceChildren(Guest& g, u32 entity, s32 dt) {
  const ChildRing children(g, entity);
  for (u32 i = 0; i < children.size(); ++i) {
    const u32 child = children[i];
    const W& c = g.At(Ptr<W>(child));
    if (c.parent != entity || (c.flags & kEffective) == 0) continue;
    if (g.RunsBody<WorldEntityAdvance>(sr::UpdateWorldObject)) [[likely]] {
      Advance(g, child, dt);
    } else {
      g.Call(sr::UpdateWorldObject, child, static_cast<u32>(dt));
    }
  }
}

}  // namespace

void WorldEntityAdvance(Guest& g, u32 entity, u32 step) {
  // The step is a signed count of ticks in the caller's word.
  Advance(g, entity, static_cast<s32>(step));
}
// The object update of the world passes (object, step): it runs only for
// an active entity (0x200) and clears the late-update bit that its late pass
// looks for, as the advance does.
GUEST_FUNCTION(0x82236218, WorldEntityAdvance);

// ---------------------------------------------------------------------------
// The motion trigger

void UpdateMotionTrigger(Guest& g, u32 object, s32 ticks) {
  if (object == 0) return;
  const u32 owner = g.Read<u32>(object + 4);
  const u32 record = owner != 0 ? g.Read<u32>(owner + offsetof(W, motion_record)) : 0;
  if (record == 0) return;
  const u32 block = g.Call(sr::GetRefreshedSubobject, owner);
  const float x = g.Read<float>(record), y = g.Read<float>(record + 4), z = g.Read<float>(record + 8);
  const float length = std::sqrt(x * x + y * y + z * z);
  // The progress record is a track follower (the followed track's handle,
  // the last value, the target and the current parameter); the block is
  // handed over unread and the sampler is given 0.
  bool done = guest::input::TrackFollowerStep(g, record + kMotionProgress, ticks, block + 48, 0, length * g.Read<float>(record + kMotionSpeed),
                                              MotionProgressTolerance(g)) != 0;
  if ((g.Read<u32>(record + kMotionFlags) & kMotionHold) != 0) done = false;
  const u32 flags = g.Read<u32>(record + kMotionFlags);
  g.Write<u32>(record + kMotionFlags, done ? flags & ~kMotionNotComplete : flags | kMotionNotComplete);
  if (!done) return;
  const u32 saved = g.Read<u32>(record + kMotionCompletion);
  g.Write<u32>(record + kMotionCompletion, 0);
  g.Write<u32>(record + kMotionProgress, 0);
  g.Call(guest::render::routine::ResolveHandleChecked, record + kMotionPoked);
  GuestFrame frame(g, HookArguments::kSize + 16);
  const HookArguments hook = HookArguments::Default(g, frame.Locals(), owner);
  const u32 key = frame.Locals() + HookArguments::kSize;
  g.Call(sr::AttachWorldPrimaryObject, key, g.Read<u32>(guest::core::title::kCurrentSession), kEventMotionDone);
  g.Call(sr::ResolveHandleAt88, owner, u8{1}, key, hook.context, hook.params);
  if (saved != 0) {
    GuestFrame second(g, HookArguments::kSize);
    const HookArguments again = HookArguments::Default(g, second.Locals(), owner);
    g.Call(sr::EvaluateFloatElement, saved, hook.context, again.params);
  }
}

}  // namespace corvale::guest::script::flow
