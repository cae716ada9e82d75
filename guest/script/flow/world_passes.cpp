// One frame of the world: the four passes over the world object table, the
// object tick that carries a frame step down an object's child tree, the
// marked-object and phase sweeps over the global object ring, and the hook
// slot of records owned by a world object.
#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <vector>

#include <xmmintrin.h>

#include "guest/core/memory.h"
#include "guest/kit/log_once.h"
#include "guest/kit/binding.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "runtime/base/log.h"
#include "runtime/base/thread_local.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// Children copied per object and frame, and the deepest object whose
// children are still ticked (a deeper tree is cut there, logged once).
constexpr u32 kMaxTickedChildren = 1000;
constexpr u32 kMaxTickDepth = 1000;

// The step times the time scale, rounded to f32 and truncated toward zero;
// NaN and products outside the s32 range saturate.
s32 ScaledStep(s32 step, float scale) {
  const float product = static_cast<float>(step) * scale;
  // The truncating conversion gives the smallest s32 for every product it
  // cannot hold (NaN too), so only that result needs the saturating one.
  const s32 truncated = _mm_cvttss_si32(_mm_set_ss(product));
  if (truncated != std::numeric_limits<s32>::min()) [[likely]] return truncated;
  return SaturatingIndex(product);
}

u32 Flags(const Guest& g, u32 object) { return g.Read<u32>(object + offsetof(WorldObject, flags)); }
void SetFlags(const Guest& g, u32 object, u32 bits) { g.Write<u32>(object + offsetof(WorldObject, flags), Flags(g, object) | bits); }
void ClearFlags(const Guest& g, u32 object, u32 bits) { g.Write<u32>(object + offsetof(WorldObject, flags), Flags(g, object) & ~bits); }
u32 ElementAt(const Guest& g, u32 array, u32 i) { return g.Read<u32>(array + 4 * i); }
bool IsActive(Guest& g, u32 object) { return (g.Call(guest::script::routine::IsObjectActive, object) & 0xFF) != 0; }

// Visits every entry of the world object table, re-reading the count after
// each visit; a null entry is passed over.
template <class Visit>
void ForEachTableObject(const Guest& g, Visit&& visit) {
  for (s32 i = 0; i < g.Read<s32>(guest::script::title::kWorldObjectCount); ++i) {
    const u32 object = g.Read<u32>(guest::script::title::kWorldObjectTable + 4 * static_cast<u32>(i));
    if (object != 0) visit(object);
  }
}

// The object's selected child record, or 0.
[[gnu::always_inline]] inline u32 SelectedChildRecord(const Guest& g, u32 object) {
  const s8 index = g.Read<s8>(object + offsetof(WorldObject, selected_child));
  if (index < 0) return 0;
  const u32 records = g.Read<u32>(object + offsetof(WorldObject, child_records));
  if (static_cast<u32>(index) >= core::CountedArrayCount(g, records)) return 0;
  return ElementAt(g, records, static_cast<u32>(index));
}
bool IsActiveRecord(const Guest& g, u32 record) { return record != 0 && (g.Read<u8>(record + 52) & 1) != 0; }

// Ticks a countdown hook slot for its world object, unless the slot is empty
// or has no per-tick hook and has already run out. (The hook arguments are
// scratch on the guest stack: they are built only for a slot that ticks.)
[[gnu::noinline]] void TickSlot(Guest& g, u32 slot, s32 step, u32 object) {
  if (g.Read<u32>(slot) == 0) return;
  if ((g.Read<u8>(slot + offsetof(HookSlot, flags)) & kHookSlotNoTickHook) != 0 && g.Read<s32>(slot + offsetof(HookSlot, countdown)) < 0) {
    return;
  }
  GuestFrame frame(g, HookArguments::kSize);
  const HookArguments hook = HookArguments::Default(g, frame.Locals(), object);
  g.Call(guest::script::routine::EventTargetRecordTick, slot, step, hook.context, hook.params);
}

bool TopLevelWith(const Guest& g, u32 object, u32 bits) {
  return (Flags(g, object) & bits) == bits && g.Read<u32>(object + offsetof(WorldObject, parent)) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The world passes

inline void TickWorldObject(Guest& g, u32 object, s32 step);

namespace {

inline void TickObjectTree(Guest& g, u32 object, s32 step, bool in_place);

// The first pass: the tick of each top-level ticked object, its body built
// in here while it is what the call would run.
[[gnu::noinline]] void TickTopLevelObjects(Guest& g, s32 step) {
  const Guest memory(g.ctx, g.base);
  ForEachTableObject(memory, [&](u32 object) {
    if (!TopLevelWith(memory, object, kFlagTicked)) return;
    if (g.RunsBody<TickWorldObject>(guest::script::routine::TickWorldObject)) [[likely]] {
      TickObjectTree(g, object, step, true);
    } else {
      g.Call(guest::script::routine::TickWorldObject, object, static_cast<u32>(step));
    }
  });
}

}  // namespace

void RunWorldObjectPasses(Guest& g, s32 step) {
  if (step == 0) return;
  const u32 step_word = static_cast<u32>(step);
  // Reads go through a copy that nothing else sees, so that its memory base
  // stays in a register across the calls (calls go through `g`).
  const Guest memory(g.ctx, g.base);
  memory.Write<u8>(guest::script::title::kWorldPassActive, 1);
  memory.Write<u32>(guest::script::title::kWorldPassCallback, AddressOf(guest::script::routine::WorldPassCallbackFunction));
  TickTopLevelObjects(g, step);
  ForEachTableObject(memory, [&](u32 object) {
    if (!TopLevelWith(memory, object, kFlagSetUp)) return;
    g.Call(guest::script::routine::RunObjectBehaviourStep, object, step_word);
    if (!IsActiveRecord(memory, SelectedChildRecord(memory, object))) {
      g.Call(guest::script::routine::UpdateWorldObject, object, step_word);
    }
  });
  g.Call(guest::effects::routine::PhysicsWorldAdvance, g.Call(guest::objects::routine::GetGlobalContext), step_word);
  ForEachTableObject(memory, [&](u32 object) {
    if (!TopLevelWith(memory, object, kFlagSetUp)) return;
    const u32 record = SelectedChildRecord(memory, object);
    if (IsActiveRecord(memory, record)) g.CallVirtual(record, kSlotChildRecordUpdate, step_word);
  });
  g.Call(guest::script::routine::ProcessPairEvents);
  ForEachTableObject(memory, [&](u32 object) {
    if (TopLevelWith(memory, object, kFlagSetUp | kFlagTickedThisFrame)) {
      g.Call(guest::script::routine::UpdateWorldObject, object, step_word);
    }
  });
  g.Call(guest::script::routine::ProcessPendingObjects);
  memory.Write<u8>(guest::script::title::kWorldPassActive, 0);
}
GUEST_FUNCTION(0x82244648, RunWorldObjectPasses);

// ---------------------------------------------------------------------------
// The object tick

namespace {

// Tells the participants that the local participant owns the object.
[[gnu::noinline]] void NotifyOwnership(Guest& g, u32 object) {
  const u32 filter = g.Read<u32>(guest::core::title::kNetModeWord);
  const s32 local = g.Read<s32>(guest::script::title::kLocalParticipant);
  const u32 flags = Flags(g, object);
  if ((filter & kFilterOn) == 0 || (filter & kFilterQuiet) != 0 || (flags & kFlagWaiting) != 0 ||
      g.Read<s8>(object + offsetof(WorldObject, participant)) != local) {
    return;
  }
  if (local > 0 && (flags & kFlagOwnershipA) != 0 && g.Read<s8>(object + offsetof(WorldObject, state_byte)) < 0 &&
      g.Read<u32>(object + offsetof(WorldObject, parent)) == 0) {
    g.Call(guest::script::routine::SetFlagAndPackMessage, object, 0u, g.Read<u32>(guest::core::title::kGlobalPeerId));
    return;
  }
  if ((flags & kFlagOwnershipB) == 0 || (flags & kFlagOwnershipSent) != 0) return;
  SetFlags(g, object, kFlagOwnershipSent);
  GuestFrame frame(g, 16);
  const u32 message = frame.Locals();
  g.Write<u32>(message, guest::script::title::kOwnershipMessage);
  g.Write<u32>(message + 4, g.Read<u32>(object + offsetof(WorldObject, own_handle)));
  g.Write<u32>(message + 8, 0);
  g.Write<u8>(message + 8, 1);
  const u32 kind = (flags & kFlagOwnershipBoth) == kFlagOwnershipBoth ? 2 : 0;
  if ((filter & (kFilterOn | kFilterSlots)) != kFilterOn) {
    g.Call(guest::script::routine::LookupRegisteredAndCall, kind, message, 1u, 0u);
  } else if ((filter & kFilterConfirm) != 0) {
    g.CallAt(AddressOf(guest::script::routine::PackMessageForGlobalEntry), kind, message, 1u, 0u);
  }
}

// Hands the object to the attach hook of the hook holder.
[[gnu::noinline]] void RunAttachStep(Guest& g, u32 object) {
  GuestFrame frame(g, HookArguments::kSize + 16);
  const HookArguments hook = HookArguments::Default(g, frame.Locals(), object);
  const u32 buffer = frame.Locals() + HookArguments::kSize;
  const u32 event =
      g.Call(guest::script::routine::AttachWorldPrimaryObject, buffer, g.Read<u32>(guest::core::title::kCurrentSession), 12u);
  g.Call(guest::script::routine::ResolveHandleAt88, object, 1u, event, hook.context, hook.params);
  ClearFlags(g, object, kFlagAttachPending);
}

// The object's timed lists (+704, +712) pair element i with definition i of
// the attached object's lists (+100, +108); only indices that both hold
// count. A missing list or definition pairs nothing.
template <class Visit>
void ForEachDefinedElement(const Guest& g, u32 object, u32 list_offset, u32 attached, u32 definitions_offset,
                           Visit&& visit) {
  if (attached == 0) return;
  const u32 list = g.Read<u32>(object + list_offset);
  const u32 definitions = g.Read<u32>(attached + definitions_offset);
  const u32 count = std::min(core::CountedArrayCount(g, list), core::CountedArrayCount(g, definitions));
  for (u32 i = 0; i < count; ++i) {
    const u32 definition = ElementAt(g, definitions, i);
    if (definition != 0) visit(i, ElementAt(g, list, i), definition);
  }
}

// The first tick sets the entry's flag only when the entry's own handle is
// live; a crossed start time always sets it.
void ApplyFloatRecord(Guest& g, u32 entry, u32 handle, s32 index, bool only_live_entry) {
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  g.Call(guest::render::routine::ApplyFlaggedFloatRecord, entry, handle, static_cast<u32>(index), 0u, u8{0}, c);
  if (!only_live_entry || LiveObject(g, g.Read<u32>(entry + offsetof(FloatRecordEntry, handle))) != 0) {
    g.Call(guest::render::routine::FlaggedEntryChangeFlags, entry, 1u, 0u);
  }
}

[[gnu::noinline]] void RunFirstTickSetUp(Guest& g, u32 object, u32 attached) {
  SetFlags(g, object, kFlagSetUp);
  g.CallVirtual(object + offsetof(WorldObject, part), kSlotPartSetUp, 3u, 0u);
  const s32 ticks = g.Read<s32>(object + offsetof(WorldObject, ticks));
  ForEachDefinedElement(g, object, offsetof(WorldObject, float_records), attached, offsetof(AttachedObject, float_definitions),
                        [&](u32 i, u32 entry, u32 definition) {
                          const u32 handle = g.Read<u32>(definition + offsetof(TimedDefinition, handle));
                          if (ticks >= g.Read<s32>(definition + offsetof(TimedDefinition, start)) && LiveObject(g, handle) != 0) {
                            ApplyFloatRecord(g, entry, handle, static_cast<s16>(i), true);
                          }
                        });
}

[[gnu::noinline]] void RunTimers(Guest& g, u32 object, s32 scaled) {
  const u32 timers = g.Read<u32>(object + offsetof(WorldObject, timers));
  if (timers == 0) return;
  auto lower = [&](u32 countdown) {
    g.Write<u32>(timers + countdown, g.Read<u32>(timers + countdown) - static_cast<u32>(scaled));
  };
  if (g.Read<s32>(timers + offsetof(TimerRecord, reload_b)) > 0) lower(offsetof(TimerRecord, countdown_b));
  if (g.Read<s32>(timers + offsetof(TimerRecord, countdown_b)) < 0) g.Call(guest::script::routine::ScanEntriesOfHolder, object);
  if (g.Read<s32>(timers + offsetof(TimerRecord, reload_a)) <= 0) return;
  lower(offsetof(TimerRecord, countdown_a));
  if (g.Read<s32>(timers + offsetof(TimerRecord, countdown_a)) >= 0) return;
  const u32 condition =
      g.Call(guest::script::routine::Class717DynamicCast, g.Call(guest::script::routine::FindSelectedLeafItem, object));
  if (condition == 0) return;
  if (g.Read<u32>(condition + 192) == 0) {
    g.Call(guest::script::routine::FinishEntryScan, object);
    return;
  }
  const u32 slot_object = g.Call(guest::script::routine::ResolveSelectedSlotObject, object);
  GuestFrame frame(g, HookArguments::kSize);
  const HookArguments hook = HookArguments::Default(g, frame.Locals(), object, slot_object);
  const float result =
      g.Call(guest::script::routine::EvaluateFloatElement, condition + 184, hook.context, hook.params);
  if (result == g.Read<float>(guest::core::title::kFloatZero)) {
    g.Write<s32>(timers + offsetof(TimerRecord, countdown_a), g.Read<s32>(timers + offsetof(TimerRecord, reload_a)));
  } else {
    g.Call(guest::script::routine::FinishEntryScan, object);
  }
}

[[gnu::noinline]] void AdvanceCounters(const Guest& g, u32 object, s32 scaled) {
  const u32 arrays = g.Read<u32>(object + offsetof(WorldObject, counters));
  for (u32 a = 0, arrays_count = core::CountedArrayCount(g, arrays); a < arrays_count; ++a) {
    const u32 counters = ElementAt(g, arrays, a);
    for (u32 i = 0, count = core::CountedArrayCount(g, counters); i < count; ++i) {
      g.Write<u32>(counters + 4 * i, ElementAt(g, counters, i) + static_cast<u32>(scaled));
    }
  }
}

// The start times that this tick crossed (old <= start < new).
[[gnu::noinline]] void RunCrossedLinks(Guest& g, u32 object, u32 attached, s32 old_ticks, s32 new_ticks) {
  auto crossed = [&](u32 definition) {
    const s32 start = g.Read<s32>(definition + offsetof(TimedDefinition, start));
    return old_ticks <= start && start < new_ticks;
  };
  ForEachDefinedElement(g, object, offsetof(WorldObject, node_links), attached, offsetof(AttachedObject, node_definitions),
                        [&](u32 i, u32 link, u32 definition) {
                          if (link != 0 && crossed(definition)) g.Call(guest::script::routine::ApplyTransformRecord, object, i);
                        });
  ForEachDefinedElement(g, object, offsetof(WorldObject, float_records), attached, offsetof(AttachedObject, float_definitions),
                        [&](u32, u32 entry, u32 definition) {
                          const u32 handle = g.Read<u32>(definition + offsetof(TimedDefinition, handle));
                          if (entry != 0 && LiveObject(g, handle) != 0 && crossed(definition)) {
                            ApplyFloatRecord(g, entry, handle, -1, false);
                          }
                        });
}

// The children as they stand before any of them ticks, in ring order: a
// child's tick may unlink others. A few children fit in the snapshot itself;
// a longer ring goes to the thread's shared stack (each level appends its
// children and drops them when done).
class ChildSnapshot {
 public:
  ChildSnapshot(const Guest& g, u32 first) {
    for (u32 child = first;;) {
      if (size_ == kInline) {
        Spill(g, first, child);
        return;
      }
      inline_[size_++] = child;
      child = g.Read<u32>(child + offsetof(WorldObject, next_sibling));
      if (child == first || child == 0 || size_ == kMaxTickedChildren) return;
    }
  }
  ~ChildSnapshot() {
    if (shared_) shared_->resize(begin_);
  }
  ChildSnapshot(const ChildSnapshot&) = delete;
  ChildSnapshot& operator=(const ChildSnapshot&) = delete;
  u32 size() const { return size_; }
  // By index: a child's tick may grow the shared stack.
  u32 operator[](u32 i) const { return shared_ ? (*shared_)[begin_ + i] : inline_[i]; }

 private:
  static constexpr u32 kInline = 8;
  static qel::platform::ThreadLocal<std::vector<u32>> tick_children;

  // Moves the copied children to the shared stack and copies the rest of
  // the ring there, from `child` on.
  [[gnu::noinline]] void Spill(const Guest& g, u32 first, u32 child) {
    shared_ = &tick_children.Get();
    begin_ = shared_->size();
    shared_->insert(shared_->end(), inline_, inline_ + size_);
    for (;;) {
      shared_->push_back(child);
      ++size_;
      child = g.Read<u32>(child + offsetof(WorldObject, next_sibling));
      if (child == first || child == 0 || size_ == kMaxTickedChildren) return;
    }
  }

  u32 inline_[kInline];
  u32 size_ = 0;
  std::vector<u32>* shared_ = nullptr;  // the thread's shared stack, once spilled
  size_t begin_ = 0;
};
constinit qel::platform::ThreadLocal<std::vector<u32>> ChildSnapshot::tick_children;

// The depth of the tick running now on this thread.
thread_local u32 tick_depth = 0;

// The scaled step to each updatable element not switched off (bit 0 of its
// u16 at +48).
[[gnu::noinline]] void UpdateElements(Guest& g, u32 object, s32 scaled) {
  for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(object + offsetof(WorldObject, elements))); ++i) {
    const u32 element = ElementAt(g, g.Read<u32>(object + offsetof(WorldObject, elements)), i);
    if (element != 0 && (g.Read<u16>(element + 48) & 1) == 0) {
      g.CallVirtual(element, kSlotElementUpdate, static_cast<u32>(scaled));
    }
  }
}

// The steps before the tick proper that most frames pass over: the ownership
// note in net mode, a pending attach and the first tick's set-up. `flags` is
// read again after each; none when the object is no longer ticked.
[[gnu::noinline]] std::optional<u32> RunTickPreludes(Guest& g, u32 object, u32 attached, u32 flags) {
  if ((g.Read<u32>(guest::core::title::kNetModeWord) & kFilterOn) != 0) {
    NotifyOwnership(g, object);
    flags = Flags(g, object);
  }
  if ((flags & kFlagAttachPending) != 0) {
    RunAttachStep(g, object);
    flags = Flags(g, object);
    if ((flags & kFlagTicked) == 0) return std::nullopt;
  }
  if ((flags & kFlagSetUp) == 0) {
    RunFirstTickSetUp(g, object, attached);
    flags = Flags(g, object);
  }
  return flags;
}

// The steps of an object with timers, counters, an attached object, a hook
// slot, a selected child record or elements, in this order; each word is
// read again after the steps before it.
[[gnu::noinline]] void RunTickSteps(Guest& g, u32 object, u32 attached, s32 scaled, s32 old_ticks, s32 new_ticks) {
  if (g.Read<u32>(object + offsetof(WorldObject, timers)) != 0) RunTimers(g, object, scaled);
  if (g.Read<u32>(object + offsetof(WorldObject, counters)) != 0) AdvanceCounters(g, object, scaled);
  if (attached != 0) RunCrossedLinks(g, object, attached, old_ticks, new_ticks);
  if (g.Read<u32>(object + offsetof(WorldObject, hook_slot)) != 0) TickSlot(g, object + offsetof(WorldObject, hook_slot), scaled, object);
  if (const u32 record = SelectedChildRecord(g, object)) {
    g.CallVirtual(record, kSlotChildRecordTick, static_cast<u32>(scaled));
  }
  if (g.Read<u32>(object + offsetof(WorldObject, elements)) != 0) UpdateElements(g, object, scaled);
}

// A child still linked under the object and ticked gets its tick.
[[gnu::always_inline]] inline void TickChild(Guest& g, u32 object, u32 child, s32 scaled) {
  if (g.Read<u32>(child + offsetof(WorldObject, parent)) == object && (g.Read<u32>(child + offsetof(WorldObject, flags)) & kFlagTicked) != 0) {
    g.Call(guest::script::routine::TickWorldObject, child, static_cast<u32>(scaled));
  }
}

// The children of a ring of more than one, as they stand before any of them
// ticks.
[[gnu::noinline]] void TickChildren(Guest& g, u32 object, u32 first, s32 scaled) {
  const ChildSnapshot children(g, first);
  for (u32 i = 0; i < children.size(); ++i) TickChild(g, object, children[i], scaled);
}

// Children ticked in place by one call of TickWorldObject: the objects whose
// finish is still to come, innermost last.
constexpr u32 kInPlaceLevels = 16;

// (object, step): one frame of the object and its child tree with the
// object's scaled step. Every frame runs this for each object of the world,
// so the common case (set up, out of net mode, nothing attached, no timers,
// counters, hook, selected child record or elements) reads each word once,
// tests them together and leaves every other step to the helpers. It is
// built into TickWorldObject, its binding and the first world pass (and
// kept as a function of its own for callers by name).
//
// A ring of one child whose tick would run this body is ticked in place: the
// loop goes on with the child and its scaled step, and the finishes of the
// objects it came through follow the child's, innermost first, as the
// nested calls would make them (a deeper chain than kInPlaceLevels takes a
// call there and goes on in place inside it).
//
// `in_place`: the caller has just found that a tick would run this body.
[[gnu::always_inline]] inline void TickObjectTree(Guest& g, u32 object, s32 step, bool in_place) {
  // Reads and writes go through a copy that nothing else sees, so that its
  // memory base stays in a register across the stores.
  const Guest memory(g.ctx, g.base);
  // The objects ticked in place whose finish is still to come, outermost
  // first, each one level below the one before. The depth is kept here and
  // stored for the thread before each step that calls out.
  struct Pending {
    u32 object;
    s32 scaled;
  };
  Pending pending[kInPlaceLevels];
  u32 levels = 0;
  u32 depth = tick_depth;
  // Whether a child's tick would run this body: looked up when first needed
  // and again after any step that calls out.
  enum : u8 { kUnknown, kInPlace, kByCall } child_tick = in_place ? kInPlace : kUnknown;
  for (;;) {
    ++depth;  // the object's
    WorldObject& o = memory.At<WorldObject>(object);
    const u32 attached = LiveObject(g, o.attached);
    const s32 scaled = ScaledStep(step, o.time_scale);
    // The flag word is read again after every step that calls out.
    u32 flags = o.flags;
    if ((memory.Read<u32>(guest::core::title::kNetModeWord) & kFilterOn) != 0 ||
        (flags & (kFlagTicked | kFlagAttachPending | kFlagSetUp)) != (kFlagTicked | kFlagSetUp)) [[unlikely]] {
      if ((flags & kFlagTicked) == 0) break;
      tick_depth = depth;
      child_tick = kUnknown;
      const std::optional<u32> ticked = RunTickPreludes(g, object, attached, flags);
      if (!ticked) break;
      flags = *ticked;
    }

    o.flags = flags | kFlagTickedThisFrame;
    const s32 old_ticks = o.ticks;
    const s32 new_ticks = static_cast<s32>(static_cast<u32>(old_ticks) + static_cast<u32>(scaled));
    o.ticks = new_ticks;
    // Nothing runs between these reads, so one test stands for the helpers'
    // own tests, which read each word again in turn (a word is zero in
    // either byte order).
    if ((attached | o.timers.raw() | o.counters.raw() | o.hook_slot.hook.raw() | o.elements.raw()) != 0 ||
        o.selected_child >= 0) {
      tick_depth = depth;
      child_tick = kUnknown;
      RunTickSteps(g, object, attached, scaled, old_ticks, new_ticks);
    }

    if (const u32 first = o.first_child; first != 0) {
      if (depth >= kMaxTickDepth) [[unlikely]] {
        GUEST_LOG_ONCE(kWarning, "corvale: the object tick's child tree stopped at its bound (a cycle or a broken ring)");
      } else if (const WorldObject& child = memory.At<WorldObject>(first); child.next_sibling == first || child.next_sibling == 0) {
        // A ring of one child is its own snapshot.
        if (child.parent == object && (child.flags & kFlagTicked) != 0) {
          if (child_tick == kUnknown) {
            child_tick = g.RunsBody<TickWorldObject>(guest::script::routine::TickWorldObject) ? kInPlace : kByCall;
          }
          if (child_tick == kInPlace && levels < kInPlaceLevels) [[likely]] {
            pending[levels++] = {object, scaled};
            object = first;
            step = scaled;
            continue;
          }
          tick_depth = depth;
          g.Call(guest::script::routine::TickWorldObject, first, static_cast<u32>(scaled));
        }
      } else {
        tick_depth = depth;
        TickChildren(g, object, first, scaled);
      }
    }
    tick_depth = depth;
    g.Call(guest::script::routine::WorldEntityStepFade, object, scaled);
    break;
  }
  while (levels > 0) {
    const Pending& level = pending[--levels];
    tick_depth = --depth;
    g.Call(guest::script::routine::WorldEntityStepFade, level.object, level.scaled);
  }
  tick_depth = depth - 1;
}

}  // namespace

[[gnu::always_inline, gnu::used]] inline void TickWorldObject(Guest& g, u32 object, s32 step) { TickObjectTree(g, object, step, false); }
GUEST_FUNCTION(0x82243E28, TickWorldObject);

// ---------------------------------------------------------------------------
// The sweeps over the global object ring

void KillUnflaggedMarkedObjects(Guest& g) {
  if ((g.Read<u32>(guest::core::title::kNetModeWord) & kFilterConfirm) == 0) return;
  const bool whole = WalkHeadRing(g, guest::script::title::kObjectRing, offsetof(WorldObject, next_in_ring), [&](u32 object) {
    const u32 flags = Flags(g, object);
    if (g.Read<s8>(object + offsetof(WorldObject, participant)) == 0 && (flags & kObjectMarked) != 0 &&
        (flags & kFlagConfirmed) == 0) {
      g.Call(guest::script::routine::KillObject, object, 0u);
    }
  });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: the object ring stopped at its bound (a cycle or a broken ring)");
}
GUEST_FUNCTION(0x8223F058, KillUnflaggedMarkedObjects);

namespace {

// Whether a waiting object stays, by its parent chain (the object itself is
// not part of it).
bool StaysByParents(Guest& g, u32 object, bool confirm) {
  u32 parent = g.Read<u32>(object + offsetof(WorldObject, parent));
  for (u32 steps = 0; parent != 0; ++steps) {
    if (steps == kMaxWalkSteps) {
      GUEST_LOG_ONCE(kWarning,
                     "corvale: a waiting object's parent walk stopped at its bound (a cycle or a broken ring)");
      return false;
    }
    const bool active = IsActive(g, parent);
    if (confirm && active && (Flags(g, parent) & kFlagWaiting) == 0) return true;
    if (!confirm && !active) return false;
    parent = g.Read<u32>(parent + offsetof(WorldObject, parent));
  }
  return !confirm;
}

}  // namespace

void RefreshPhaseObjects(Guest& g) {
  const u32 filter = g.Read<u32>(guest::core::title::kNetModeWord);
  if ((filter & kFilterOn) == 0) return;
  const bool confirm = (filter & kFilterConfirm) != 0;
  const bool whole = WalkHeadRing(g, guest::script::title::kObjectRing, offsetof(WorldObject, next_in_ring), [&](u32 object) {
    if ((Flags(g, object) & kFlagWaiting) == 0) return;
    if (StaysByParents(g, object, confirm)) {
      ClearFlags(g, object, kFlagWaiting);
    } else {
      g.Call(guest::script::routine::KillObject, object, 0u);
    }
  });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: the object ring stopped at its bound (a cycle or a broken ring)");
  g.Call(guest::script::routine::ProcessPendingObjects);
}
GUEST_FUNCTION(0x8223F0F0, RefreshPhaseObjects);

// ---------------------------------------------------------------------------
// Owner hook slots

// (record, step): the hook slot at +12 of a record owned by the world object
// at +4, while that object is active.
void TickOwnerHookSlot(Guest& g, u32 record, s32 step) {
  const u32 owner = g.Read<u32>(record + 4);
  if (IsActive(g, owner)) TickSlot(g, record + offsetof(OwnedRecord, hook_slot), step, owner);
}
GUEST_FUNCTION(0x8223F1F0, TickOwnerHookSlot);

}  // namespace corvale::guest::script::flow
