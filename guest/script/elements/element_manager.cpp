// The element manager: construction into the global manager ring, the
// per-frame update of its live elements, the drains of the elements queued
// for deletion, the release of elements bound to a heap that goes away, the
// look-up of the element that refers to an object, and its deletion.
#include "guest/script/elements/element_manager.h"

#include <cstring>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/kit/log_once.h"
#include "guest/script/model/walks.h"
#include "guest/core/routines.h"
#include "guest/kit/binding.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

// The manager ring's links, as the destructor unlinks them.
using ManagerRingLinks = core::OffsetLinks<offsetof(ElementManager, ring_next), offsetof(ElementManager, ring_previous)>;

void ConstructChannel(Guest& g, u32 channel, u32 word, u32 zero, u32 one) {
  for (u32 i = 0; i < 4; ++i) g.Write<u8>(channel + offsetof(ElementChannel, state) + i, 0);
  g.Write<u32>(channel + offsetof(ElementChannel, word_a), word);
  g.Write<u32>(channel + offsetof(ElementChannel, word_b), 0);
  g.Write<u32>(channel + offsetof(ElementChannel, value_a), zero);
  g.Write<u32>(channel + offsetof(ElementChannel, word_c), 0);
  g.Write<u32>(channel + offsetof(ElementChannel, value_b), zero);
  g.Write<u32>(channel + offsetof(ElementChannel, owned), 0);
  g.Write<u32>(channel + offsetof(ElementChannel, word_d), 0);
  g.Write<u8>(channel + offsetof(ElementChannel, previous_state), 0);
  g.Write<u32>(channel + offsetof(ElementChannel, previous_value_a), one);
  g.Write<u32>(channel + offsetof(ElementChannel, previous_word), 0);
  g.Write<u32>(channel + offsetof(ElementChannel, previous_value_b), zero);
}

// Live elements are linked through this word; +92 holds the handle of the
// object an element refers to.
constexpr u32 kElementNext = 484;
constexpr u32 kElementTarget = 92;
constexpr u32 kSlotReleaseHeap = 10;
constexpr u32 kSlotUpdate = 18;

u32 Field(Guest& g, u32 manager, u32 offset) { return g.Read<u32>(manager + offset); }

// Deletes the manager's queued elements until its pending ring is empty.
// Each deletion takes its element off the ring; one that leaves the same
// head would repeat for ever, so the drain stops there.
void DrainManager(Guest& g, u32 manager) {
  const u32 head_at = manager + offsetof(ElementManager, pending_head);
  while (const u32 element = g.Read<u32>(head_at)) {
    g.Call(guest::script::routine::DeleteInHeapScope, element);
    if (g.Read<u32>(head_at) == element) {
      GUEST_LOG_ONCE(kWarning, "corvale: a deleted element stayed at the head of its manager's pending ring; the drain stops");
      return;
    }
  }
}

// Visits every manager of the global ring from the ring word's manager
// along +196, the ring word re-read after each (a visit may destroy
// managers).
template <class Visit>
void ForEachManager(Guest& g, Visit visit) {
  const u32 ring = guest::script::title::kStaticObjectRing;
  u32 manager = g.Read<u32>(ring);
  for (u32 steps = 0; manager != 0; ++steps) {
    if (steps == kMaxWalkSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: the manager ring walk stopped at its bound (a broken ring)");
      return;
    }
    visit(manager);
    manager = Field(g, manager, offsetof(ElementManager, ring_next));
    if (manager == g.Read<u32>(ring)) return;
  }
}

void LogCutWalk(bool whole) {
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: a live-element ring walk stopped at its bound (a broken ring)");
}

}  // namespace

// (this, owner, flags): returns the manager, now in the manager ring next
// to the manager that the ring word holds (the ring word itself changes only
// when the ring was empty).
u32 ConstructElementManager(Guest& g, u32 manager, u32 owner, u32 flags) {
  // The float constants are copied as raw words, bit for bit.
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  const u32 one = g.Read<u32>(guest::core::title::kFloatOne);
  const u32 word = g.Read<u32>(guest::core::title::kTimebaseFrequency);
  g.Write<u32>(manager + offsetof(ElementManager, owner), owner);
  g.Write<u32>(manager + offsetof(ElementManager, vtable), guest::script::title::kStaticObjectVtable);
  ConstructChannel(g, manager + offsetof(ElementManager, channel_a), word, zero, one);
  ConstructChannel(g, manager + offsetof(ElementManager, channel_b), word, zero, one);
  g.Write<u32>(manager + offsetof(ElementManager, flags), flags);
  g.Call(guest::render::routine::GetVmxConstants, manager + offsetof(ElementManager, matrix_a));
  for (u32 at = offsetof(ElementManager, ring_previous); at <= offsetof(ElementManager, busy); at += 4) g.Write<u32>(manager + at, 0);
  for (u32 i = 0; i < 8; ++i) g.Write<u32>(manager + offsetof(ElementManager, values) + 4 * i, zero);
  g.Call(guest::render::routine::GetVmxConstants, manager + offsetof(ElementManager, matrix_b));
  g.Write<u32>(manager + offsetof(ElementManager, value_c), zero);
  std::memset(g.Host(manager + offsetof(ElementManager, word_e)), 0,
              offsetof(ElementManager, command_count) + 4 - offsetof(ElementManager, word_e));
  g.Write<u32>(manager + offsetof(ElementManager, value_d), zero);
  g.Write<u32>(manager + offsetof(ElementManager, pointer_x), zero);
  g.Write<u32>(manager + offsetof(ElementManager, pointer_z), zero);
  std::memset(g.Host(manager + offsetof(ElementManager, pad_pointers)), 0, sizeof(ElementManager::pad_pointers));
  core::RingInsertTail(g, guest::script::title::kStaticObjectRing, manager, ManagerRingLinks{});
  return manager;
}
GUEST_FUNCTION(0x821A68C8, ConstructElementManager);

// (manager): applies the queued commands, keeps the matrix as the previous
// one, calls slot 18 of every live element (the ring's head re-read after
// each call, as an element may queue others or itself), then keeps the
// channels' current fields as their previous ones.
void UpdateElementManager(Guest& g, u32 manager) {
  g.Call(guest::script::routine::ApplyPendingRelinks, manager);
  std::memmove(g.Host(manager + offsetof(ElementManager, matrix_b)), g.Host(manager + offsetof(ElementManager, matrix_a)), 64);
  LogCutWalk(WalkHeadRing(g, manager + offsetof(ElementManager, live_head), kElementNext,
                          [&](u32 element) { g.CallVirtual(element, kSlotUpdate); }));
  for (const u32 channel : {offsetof(ElementManager, channel_a), offsetof(ElementManager, channel_b)}) {
    const u32 c = manager + channel;
    g.Write<u8>(c + offsetof(ElementChannel, previous_state), g.Read<u8>(c + offsetof(ElementChannel, state)));
    g.Write<u32>(c + offsetof(ElementChannel, previous_value_a), g.Read<u32>(c + offsetof(ElementChannel, value_a)));
    g.Write<u32>(c + offsetof(ElementChannel, previous_word), g.Read<u32>(c + offsetof(ElementChannel, word_c)));
    g.Write<u32>(c + offsetof(ElementChannel, previous_value_b), g.Read<u32>(c + offsetof(ElementChannel, value_b)));
  }
}
GUEST_FUNCTION(0x8217D9B0, UpdateElementManager);

// Deletes the queued elements of every manager.
void DrainPendingChain(Guest& g) {
  ForEachManager(g, [&](u32 manager) { DrainManager(g, manager); });
}
GUEST_FUNCTION(0x8217D720, DrainPendingChain);

// (manager, heap): queues every live element whose target object lies in
// the heap's arena (a target that does not resolve stays), then deletes the
// queued elements.
void ReleaseElementsBoundToHeap(Guest& g, u32 manager, u32 heap) {
  const u32 arena = g.Read<u32>(heap + offsetof(core::Heap, arena));
  LogCutWalk(WalkHeadRing(g, manager + offsetof(ElementManager, live_head), kElementNext, [&](u32 element) {
    const u32 target = core::ResolveHandle(g, g.Read<u32>(element + kElementTarget));
    // Queued for deletion: linked into its manager's pending ring.
    if (target != 0 && g.Call(guest::core::routine::HeapArenaContainsPointer, arena, target))
      g.Call(guest::script::routine::LinkIntoParentRing, element);
  }));
  DrainManager(g, manager);
}
GUEST_FUNCTION(0x8217D790, ReleaseElementsBoundToHeap);

void ReleaseHeapElements(Guest& g, u32 heap) {
  ForEachManager(g, [&](u32 manager) { g.Call(guest::script::routine::ReleaseElementsBoundToHeap, manager, heap); });
}
GUEST_FUNCTION(0x8217D830, ReleaseHeapElements);

// Slot 10 (manager, heap, category mask): forgets the channels' objects in
// the heap, tells every live element, then deletes the queued elements. The
// elements are told from a snapshot of the live ring taken first, as slot 10
// may change the ring; the snapshot is as long as the ring.
void ReleaseElementManagerHeap(Guest& g, u32 manager, u32 heap, u32 mask) {
  for (const u32 owned : {offsetof(ElementManager, channel_a) + offsetof(ElementChannel, owned),
                          offsetof(ElementManager, channel_b) + offsetof(ElementChannel, owned)}) {
    if (g.Call(guest::core::routine::HeapOwnsPointer, g.Read<u32>(manager + owned), heap, mask)) g.Write<u32>(manager + owned, 0);
  }
  std::vector<u32> snapshot;
  LogCutWalk(WalkRing(g, Field(g, manager, offsetof(ElementManager, live_head)), kElementNext, [&](u32 element) {
    snapshot.push_back(element);
    return true;
  }));
  for (const u32 element : snapshot) g.CallVirtual(element, kSlotReleaseHeap, heap, mask);
  DrainManager(g, manager);
}
GUEST_FUNCTION(0x8217D878, ReleaseElementManagerHeap);

// (manager, object) -> the live element whose target is the object, or 0.
u32 FindHandleInList(Guest& g, u32 manager, u32 object) {
  if (object == 0) return 0;
  u32 found = 0;
  LogCutWalk(WalkRing(g, Field(g, manager, offsetof(ElementManager, live_head)), kElementNext, [&](u32 element) {
    if (core::ResolveHandle(g, g.Read<u32>(element + kElementTarget)) == object) found = element;
    return found == 0;
  }));
  return found;
}
GUEST_FUNCTION(0x8217D948, FindHandleInList);

// Slot 9 (manager, flags) -> the manager: out of the manager ring, and
// freed when bit 0 of the flags is set.
u32 DeleteElementManager(Guest& g, u32 manager, u32 flags) {
  g.Call(guest::script::routine::DestroyStaticObjectA, manager);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, manager);
  return manager;
}
GUEST_FUNCTION(0x8217D6E0, DeleteElementManager);

}  // namespace corvale::guest::script::elements
