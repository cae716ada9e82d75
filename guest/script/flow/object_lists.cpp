// Object lists and timed actions: an op's timed action on one object or on
// a container's members, the container, marked and heap sweeps over the
// global object ring, and the lookups of an element's Class4FFA0C5B object
// and forwarding target. Every ring and owner walk stops after
// kMaxWalkSteps links (logged).
#include <atomic>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/kit/binding.h"
#include "guest/script/flow/flow.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {


}  // namespace

// (op, object): by the op's mode, sets timers, kills the object or runs the
// op's own action, over a duration in ticks.
void ApplyTimedAction(Guest& g, u32 op, u32 object) {
  if ((g.Call(guest::script::routine::IsObjectActive, object) & 0xFF) == 0) return;
  float duration = g.Read<float>(guest::core::title::kFloatZero);
  if (const u32 element = OwnedElement(g, op + offsetof(TimedActionOp, duration))) {
    duration = g.CallVirtual<float>(element, kSlotEvaluate);
  }
  const float product = static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency)) * duration;
  const s32 ticks = SaturatingIndex(product);
  const u32 ticks_word = static_cast<u32>(ticks);
  switch (g.Read<u32>(op + offsetof(TimedActionOp, mode))) {
    case 0:
      g.Call(guest::script::routine::SetObjectStateBit, object, 1u);
      g.Call(guest::script::routine::SetModeDurationA, object, ticks_word, 1u);
      break;
    case 1:
      if (ticks >= 1) {
        g.Call(guest::script::routine::SetModeDurationB, object, ticks_word, 1u);
      } else {
        g.Call(guest::script::routine::SetObjectStateBit, object, 0u);
      }
      break;
    case 2:
      g.Call(guest::script::routine::KillObject, object, ticks_word);
      break;
    case 4:
      g.Call(guest::script::routine::TimedActionSlotA, op, object);
      break;
    case 5:
      g.Call(guest::script::routine::TimedActionSlotB, op, object);
      break;
    default:
      break;
  }
}
GUEST_FUNCTION(0x82243A40, ApplyTimedAction);

// (op, container, mask): the timed action on each member whose category
// bits meet the mask.
void ApplyTimedActionToMembers(Guest& g, u32 op, u32 container, u32 mask) {
  const bool whole = WalkHeadRing(g, container + offsetof(RingOwner, first_member), offsetof(WorldObject, next_member), [&](u32 member) {
    if ((g.Read<u32>(member + offsetof(WorldObject, category)) & mask) != 0)
      g.Call(guest::script::routine::ApplyTimedAction, op, member);
  });
  if (!whole) {
    GUEST_LOG_ONCE(kWarning, "corvale: a timed action's member walk stopped at its bound (a cycle or a broken ring)");
  }
}
GUEST_FUNCTION(0x82243B60, ApplyTimedActionToMembers);

// (container): kills the members of its Class140 group and every object
// whose owner lives in the container's heap.
void KillContainerObjects(Guest& g, u32 container) {
  const u32 type = g.Call(guest::script::routine::Class140GetType);
  const u32 group = g.Call(guest::core::routine::FindChildForType, g.Read<u32>(container + offsetof(ObjectContainer, root)), type);
  if (group != 0) {
    const bool whole = WalkHeadRing(g, group + offsetof(RingOwner, first_member), offsetof(WorldObject, next_member),
                                    [&](u32 member) { g.Call(guest::script::routine::KillObject, member, 0u); });
    if (!whole) {
      GUEST_LOG_ONCE(kWarning, "corvale: a container's member walk stopped at its bound (a cycle or a broken ring)");
    }
  }
  const u32 arena = g.Read<u32>(container + offsetof(ObjectContainer, arena));
  const bool whole = WalkHeadRing(g, guest::script::title::kObjectRing, offsetof(WorldObject, next_in_ring), [&](u32 object) {
    const u32 owner = LiveObject(g, g.Read<u32>(object + offsetof(WorldObject, attached)));
    if ((static_cast<u32>(g.Call(guest::core::routine::HeapArenaContainsPointer, arena, owner)) & 0xFF) != 0) {
      g.Call(guest::script::routine::KillObject, object, 0u);
    }
  });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: the object ring stopped at its bound (a cycle or a broken ring)");
  g.Call(guest::script::routine::ProcessPendingObjects);
}
GUEST_FUNCTION(0x82243BC0, KillContainerObjects);

void KillMarkedObjects(Guest& g) {
  const bool whole = WalkHeadRing(g, guest::script::title::kObjectRing, offsetof(WorldObject, next_in_ring), [&](u32 object) {
    if ((g.Read<u32>(object + offsetof(WorldObject, flags)) & kObjectMarked) != 0)
      g.Call(guest::script::routine::KillObject, object, 0u);
  });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: the object ring stopped at its bound (a cycle or a broken ring)");
  g.Call(guest::script::routine::ProcessPendingObjects);
}
GUEST_FUNCTION(0x82243CC0, KillMarkedObjects);

// (mask): kills each marked object whose owner is gone or lives in heaps of
// the mask's categories, detaching it from its owner first.
void DetachHeapObjects(Guest& g, u32 mask) {
  const bool whole = WalkHeadRing(g, guest::script::title::kObjectRing, offsetof(WorldObject, next_in_ring), [&](u32 object) {
    if ((g.Read<u32>(object + offsetof(WorldObject, flags)) & kObjectMarked) == 0) return;
    const u32 owner = LiveObject(g, g.Read<u32>(object + offsetof(WorldObject, attached)));
    if (owner == 0 || (static_cast<u32>(g.Call(guest::core::routine::HeapOwnsPointer, owner, 0u, mask)) & 0xFF) != 0) {
      g.Write<u32>(object + 4, 0);
      g.Call(guest::script::routine::KillObject, object, 0u);
    }
  });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: the object ring stopped at its bound (a cycle or a broken ring)");
  g.Call(guest::script::routine::ProcessPendingObjects);
}
GUEST_FUNCTION(0x82243D38, DetachHeapObjects);

namespace {
bool IsClass4FFA0C5B(Guest& g, u32 object) {
  const u32 type = g.Call(guest::script::routine::Class4FFA0C5BGetType);
  return (g.CallAt<u32>(core::address::kIsKindOf, object, type) & 0xFF) != 0;
}
}  // namespace

u32 AsClass4FFA0C5B(Guest& g, u32 element) {
  if (IsClass4FFA0C5B(g, element)) return element;
  const u32 holder = g.Call(guest::script::routine::Class8CCAB06DDynamicCast, g.Read<u32>(element + 4));
  return holder != 0 ? g.Read<u32>(holder + 20) : 0;
}
GUEST_FUNCTION(0x82242FE0, AsClass4FFA0C5B);

// (element) -> the nearest Class4FFA0C5B up the chain of +16 nodes and their
// owners, or 0.
u32 FindEnclosingClass4FFA0C5B(Guest& g, u32 element) {
  u32 node = g.Read<u32>(element + 16);
  for (u32 steps = 0; node != 0; ++steps) {
    if (steps == kMaxWalkSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: the enclosing-object search stopped at its bound (a cycle or a broken ring)");
      return 0;
    }
    if (IsClass4FFA0C5B(g, node)) return node;
    const u32 holder = g.Call(guest::script::routine::Class8CCAB06DDynamicCast, g.Read<u32>(node + 4));
    node = holder != 0 ? g.Read<u32>(holder + 16) : 0;
  }
  return 0;
}
GUEST_FUNCTION(0x82243858, FindEnclosingClass4FFA0C5B);

u32 ForwardToOwnerTarget(Guest& g, u32 element, u32 a, u32 b, u32 c) {
  const u32 owner = g.Read<u32>(element + 4);
  u32 target = g.Call(guest::script::routine::Class7ABC85D2DynamicCast, owner);
  if (target == 0) {
    const u32 base = g.Call(guest::script::routine::BaseClassADynamicCast, owner);
    if (base == 0) return 0;
    target = g.Read<u32>(base + 16);
    if (target == 0) return 0;
  }
  return g.CallVirtual<u32>(target, kSlotOwnerTarget, a, b, c);
}
GUEST_FUNCTION(0x82242F70, ForwardToOwnerTarget);

}  // namespace corvale::guest::script::flow
