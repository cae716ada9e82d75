// Session transitions, one step per call from the session loop: the switch
// (heap objects detached, then the switch target told), the pending-event
// batch (handed to the threaded service, or the service's list delivered to
// the batch target) and the child transition (children prepared, unloaded,
// the next state element installed and the state query broadcast); the
// unloading of a child, the per-slot state sync and the deactivation of an
// object group.
#include <atomic>

#include "guest/kit/log_once.h"
#include "guest/kit/binding.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/session.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/walks.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::flow {

namespace sf = session_flag;

namespace {

u32 Flags(const Guest& g, u32 session) { return g.Read<u32>(session + offsetof(Session, flags)); }
// Reads the word again and writes it back, so bits set by an earlier call stay; callers that hold
// an older copy of the flags don't see the change.
void SetFlags(const Guest& g, u32 session, u32 bits) { g.Write<u32>(session + offsetof(Session, flags), Flags(g, session) | bits); }
void ClearFlags(const Guest& g, u32 session, u32 bits) {
  g.Write<u32>(session + offsetof(Session, flags), Flags(g, session) & ~bits);
}
u32 Service(Guest& g) { return g.Call(guest::script::routine::ThreadedServiceInstance); }
// The cast makes -1 into 0xFFFFFFFF, and the unsigned sum wraps, so 3 becomes 2. Callers raise and
// lower the count in pairs; a return between the two would leave it raised.
void AddToNesting(Guest& g, s32 delta) {
  const u32 at = g.Call(guest::objects::routine::GetGlobalContext) + offsetof(GlobalContext, nesting);
  g.Write<u32>(at, g.Read<u32>(at) + static_cast<u32>(delta));
}
// The size is in bytes and is written in whole words, so it must be a multiple of 4: a size of 6
// would clear 8 bytes.
void ClearBlock(Guest& g, u32 at, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(at + i, 0);
}

// Delivers one event to `target`: the event block {target, handle word, four
// zeros, u8 1} and a run record with `first` and then the default float, with
// the hook holder's event of `code`.
void Deliver(Guest& g, u32 target, u32 handle_word, float first, u32 code) {
  // The hook arguments take the first kSize bytes of the frame and the event the 16 after them.
  // Both live only as long as this frame, so they hold for the one call that delivers them.
  GuestFrame frame(g, HookArguments::kSize + 16);
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  const HookArguments hook(g, frame.Locals(), target, handle_word, first, c, c, c);
  const u32 event = g.Call(guest::script::routine::AttachWorldPrimaryObject, frame.Locals() + HookArguments::kSize,
                                g.Read<u32>(guest::core::title::kCurrentSession), code);
  g.Call(guest::script::routine::ResolveHandleAt88, target, 1u, event, hook.context, hook.params);
}

// The active child indices (+864), at most the two slots the session has; an
// index other than 0 or 1 names no child.
template <class Visit>
void ForEachActiveChild(Guest& g, u32 session, Visit&& visit) {
  // The count is read once, as unsigned, so a negative word also clamps to 2. Index and child are
  // read afresh on each round, after the previous visit. With indices {1, 1}, a visit that empties
  // slot 1 makes the second round pass child 0, so visitors must test for null.
  const u32 count = std::min<u32>(g.Read<u32>(session + offsetof(Session, active_count)), 2);
  for (u32 k = 0; k < count; ++k) {
    const u32 index = g.Read<u32>(session + offsetof(Session, active_indices) + 4 * k);
    if (index > 1) continue;
    visit(index, g.Read<u32>(session + offsetof(Session, children) + 4 * index));
  }
}

// The objects of `type` among the descendants of `root`, walked in the list
// that the search returns (first at +12, next at +72).
template <class Visit>
void ForEachDescendantOf(Guest& g, u32 root, u32 type_getter, Visit&& visit) {
  // The type getter is given as a guest address and is called here to obtain the type to search
  // for. A null list means that nothing is visited.
  const u32 list = g.Call(guest::core::routine::FindChildForType, root, g.CallAt<u32>(type_getter));
  if (list == 0) return;
  const bool whole = WalkHeadRing(g, list + offsetof(RingOwner, first_member), offsetof(WorldObject, next_member), visit);
  if (!whole)
    GUEST_LOG_ONCE(kWarning, "corvale: a group's descendant walk stopped at its bound (a cycle or a broken ring)");
}

// Ends the transition. A nonzero element goes into the slot named by the first active index; with
// element 0 the slot keeps what it holds. An index above 1 gives no slot, so nothing is installed
// or evaluated, yet the query and the resets still take place.
void FinishChildTransition(Guest& g, u32 session, u32 service, u32 element) {
  const u32 first = g.Read<u32>(session + offsetof(Session, active_indices));
  const u32 slot = first <= 1 ? session + offsetof(Session, children) + 4 * first : 0;
  if (element != 0 && slot != 0) {
    g.Write<u32>(slot, element);
    g.CallVirtual(element, 20);
  }
  {
    GuestFrame frame(g, 48);
    const u32 query = g.Call(guest::script::routine::BuildStateQuery, frame.Locals(), 1u);
    g.CallAt(AddressOf(guest::script::routine::PackMessageForGlobalEntry), 2u, query, 1u, 0u);
  }
  // These resets come before the evaluation and the replay below, so that a transition started by
  // either of them would not be wiped out. Zeroing the wait count makes the next transition begin
  // at its first step, and zeroing the held word keeps this element from being installed twice.
  g.Write<u32>(session + offsetof(Session, transition_state), 0);
  g.Write<u32>(session + offsetof(Session, active_count), 0);
  g.Write<u32>(service + offsetof(app_services::ThreadedService, wait_count), 0);
  g.Write<u32>(service + offsetof(app_services::ThreadedService, held), 0);
  ClearFlags(g, session, sf::kChildTransition);
  // The slot is read again because the virtual call and the query have run since the element was
  // stored.
  const u32 now = slot != 0 ? g.Read<u32>(slot) : 0;
  if (now != 0) EvaluateWithDefaultArguments(g, now + 160);
  g.Call(guest::script::routine::ReplayDeferredRequest, session);
}

}  // namespace

// Slot 0 gives 0x40000, slot 1 gives 0x80000, and a negative slot gives both bits at once. The
// shift is done in 64 bits and then cut to 32, so slot 13 gives 0x80000000 and slot 14 gives 0.
// Slots with bit 0x20 set give 0 without a shift.
u32 SessionHeapMask(s32 slot) {
  if (slot < 0) return 0xC0000;
  if ((slot & 0x20) != 0) return 0;
  return static_cast<u32>(u64{0x40000} << (slot & 31));
}

// Takes two calls. The first detaches, turns the requested flag into the armed one and returns 1,
// which makes ProcessPendingTransition stop for that call. The second detaches again, sweeps and
// tells the target. A running batch holds both back.
u32 ApplyPendingSwitch(Guest& g, u32 session) {
  const u32 f = Flags(g, session);
  if ((f & sf::kBatchRunning) != 0) return 0;
  const u32 mask = SessionHeapMask(g.Read<s32>(guest::core::title::kSessionHeapSlot));
  // Tested before the armed flag, so a request repeated while a switch is armed puts the sweep off
  // by one more call.
  if ((f & sf::kSwitchRequested) != 0) {
    g.Call(guest::script::routine::DetachHeapObjects, mask);
    ClearFlags(g, session, sf::kSwitchRequested);
    SetFlags(g, session, sf::kSwitchArmed);
    return 1;
  }
  if ((f & sf::kSwitchArmed) == 0) return 0;
  g.Call(guest::script::routine::DetachHeapObjects, mask);
  g.CallVirtual(session, 10, 0u, mask);
  g.Call(guest::core::routine::SweepManagers, session, mask, 0u, 1u);
  // Cleared before the target is looked up, so the switch ends even when the handle names no live
  // object.
  ClearFlags(g, session, sf::kSwitchArmed);
  const u32 target = LiveObject(g, g.Read<u32>(session + offsetof(Session, switch_target)));
  if (target == 0) return 0;
  // Zeroed before the event goes out, so a target stored during the delivery is kept.
  g.Write<u32>(session + offsetof(Session, switch_target), 0);
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  GuestFrame frame(g, HookArguments::kSize + 16);
  const HookArguments hook(g, frame.Locals(), 0, 0, c, c, c, c);
  const u32 event = g.Call(guest::script::routine::AttachWorldPrimaryObject, frame.Locals() + HookArguments::kSize,
                                g.Read<u32>(guest::core::title::kCurrentSession), 7u);
  g.Call(guest::script::routine::ResolveHandleAt88, target, 1u, event, hook.context, hook.params);
  return 0;
}
GUEST_FUNCTION(0x82247158, ApplyPendingSwitch);

// A batch needs at least two working calls: one hands the entries over and leaves the running flag
// set, a later one finds the count at zero, clears the flags and delivers the service's list.
void ProcessPendingTransition(Guest& g, u32 session) {
  // Only the low byte of the result counts as the answer.
  if ((g.Call(guest::script::routine::ApplyPendingSwitch, session) & 0xFF) != 0) return;
  const u32 f = Flags(g, session);
  if ((f & (sf::kChildTransition | sf::kBusy)) != 0 || (f & sf::kBatchRequested) == 0) return;
  const u32 service = Service(g);
  // From here until the delivery, this flag holds back both ApplyPendingSwitch and
  // StepChildTransition. It also stays set when the suspended service makes this call return
  // early.
  SetFlags(g, session, sf::kBatchRunning);
  if ((g.Read<u32>(service + offsetof(app_services::ThreadedService, flags)) & kServiceSuspended) != 0) {
    g.Write<u32>(service + offsetof(app_services::ThreadedService, wait_count), g.Read<u32>(service + offsetof(app_services::ThreadedService, wait_count)) + 1);
    return;
  }
  const s32 pending = g.Read<s32>(guest::core::title::kPendingBatchCount);
  if (pending > 0) {
    // The service copies at most its 100 entries.
    const u32 count = std::min<u32>(static_cast<u32>(pending), kBatchEntries);
    // The service is given the address of the batch, so this call must come before the block is
    // cleared. A count of 130 is passed as 100, and the whole count then goes to zero.
    g.Call(guest::script::routine::RequestRecords, service, count, guest::core::title::kPendingEventBatch);
    g.Write<s32>(guest::core::title::kPendingBatchCount, 0);
    ClearBlock(g, guest::core::title::kPendingEventBatch, kBatchEntries * kBatchEntrySize);
    return;
  }
  // Flags and target are reset before any event is delivered, so a batch requested by a delivery
  // keeps its flag and its target.
  ClearFlags(g, session, sf::kBatchRunning | sf::kBatchRequested);
  g.Write<u32>(service + offsetof(app_services::ThreadedService, wait_count), 0);
  const u32 handle = g.Read<u32>(session + offsetof(Session, batch_target));
  g.Write<u32>(session + offsetof(Session, batch_target), 0);
  const u32 target = LiveObject(g, handle);
  if (target != 0) {
    const float c = g.Read<float>(guest::core::title::kFloatZero);
    // The count is read again before each entry: a delivery may change it.
    for (u32 i = 0; i < std::min<u32>(g.Read<u32>(service + offsetof(app_services::ThreadedService, follow_up_count)), kBatchEntries); ++i) {
      const u32 word = g.Read<u32>(service + offsetof(app_services::ThreadedService, requests) + offsetof(BatchEntry, handle) + kBatchEntrySize * i);
      // An empty entry is skipped but keeps its number: words {A, 0, B} are delivered with 0.0 and
      // 2.0.
      if (word != 0) Deliver(g, target, word, static_cast<float>(i), 44);
    }
    // One last event with handle word 0 follows the entries, and it is sent for an empty list too.
    Deliver(g, target, 0, c, 44);
  }
  // The service's list is cleared even when there was no live target to receive it.
  g.Write<u32>(service + offsetof(app_services::ThreadedService, follow_up_count), 0);
  g.Write<u8>(service + offsetof(app_services::ThreadedService, failed), 0);
  ClearBlock(g, service + offsetof(app_services::ThreadedService, requests), kBatchEntries * kBatchEntrySize);
}
GUEST_FUNCTION(0x82247330, ProcessPendingTransition);

// Runs a batch to its end before returning. The loop needs both conditions: the count drops to
// zero at the handover, while the running flag remains until the delivery, and a call held back by
// a switch leaves the count above zero with the flag clear.
void RunPendingTransition(Guest& g, u32 session) {
  if (g.Read<s32>(guest::core::title::kPendingBatchCount) == 0) return;
  g.CallVirtual(Service(g), 2);
  // Must be set before the first call, since ProcessPendingTransition returns at once without it.
  SetFlags(g, session, sf::kBatchRequested);
  g.Call(guest::script::routine::ProcessPendingTransition, session);
  while (g.Read<s32>(guest::core::title::kPendingBatchCount) > 0 || (Flags(g, session) & sf::kBatchRunning) != 0) {
    g.Call(guest::script::routine::ProcessPendingTransition, session);
    g.Call(guest::core::routine::YieldAtLowPriority);
  }
}
GUEST_FUNCTION(0x822475C8, RunPendingTransition);

// Works only while the transition state is 1 and no blocking flag is set. Without a held element
// or a failure, the first call prepares the children, the second unloads them, and later ones post
// the pair request until the service holds an element, or finish at once when both pair words are
// zero.
void StepChildTransition(Guest& g, u32 session) {
  constexpr u32 kBlocking =
      sf::kBusy | sf::kChildBlocked | sf::kBatchRunning | sf::kSwitchArmed | sf::kSwitchRequested;
  if ((Flags(g, session) & kBlocking) != 0 || g.Read<u32>(session + offsetof(Session, transition_state)) != 1) return;
  const u32 service = Service(g);
  SetFlags(g, session, sf::kChildTransition);
  if ((g.Read<u32>(service + offsetof(app_services::ThreadedService, flags)) & kServiceSuspended) != 0) {
    g.Write<u32>(service + offsetof(app_services::ThreadedService, wait_count), g.Read<u32>(service + offsetof(app_services::ThreadedService, wait_count)) + 1);
    return;
  }
  // Tested before the failure mark and the step, so a held element ends the transition at whatever
  // step it appears.
  if (const u32 next = g.Read<u32>(service + offsetof(app_services::ThreadedService, held)); next != 0) {
    FinishChildTransition(g, session, service, next);
    return;
  }
  // A failure uses up this call but leaves the step as it is, so with the pair words still set at
  // the last step the next call posts the request again.
  if (g.Read<u8>(service + offsetof(app_services::ThreadedService, failed)) != 0) {
    g.Write<u8>(service + offsetof(app_services::ThreadedService, failed), 0);
    return;
  }
  // The service's wait count doubles as the step number here: 0 prepares, 1 unloads, and anything
  // above goes on to the request.
  const u32 step = g.Read<u32>(service + offsetof(app_services::ThreadedService, wait_count));
  if (step == 0) {
    ForEachActiveChild(g, session, [&](u32, u32 child) {
      if (child != 0) g.CallVirtual(child, 21);
    });
    g.Write<u32>(service + offsetof(app_services::ThreadedService, wait_count), step + 1);
    return;
  }
  if (step == 1) {
    if (const u32 start = g.Read<u32>(session + offsetof(Session, start_element)); start != 0) {
      // Zeroed before the evaluation so that the element runs once; it runs while the children are
      // still loaded.
      g.Write<u32>(session + offsetof(Session, start_element), 0);
      EvaluateWithDefaultArguments(g, start);
    }
    ForEachActiveChild(g, session, [&](u32 index, u32 child) {
      if (child == 0) return;
      AddToNesting(g, 1);
      // Must come before UnloadChild, because the word at +92 is read from the child itself.
      g.CallVirtual(session, 10, session + offsetof(Session, child_records) + kChildRecordSize * index, g.Read<u32>(child + 92));
      g.Call(guest::script::routine::UnloadChild, session, index);
      AddToNesting(g, -1);
    });
    g.Write<u32>(service + offsetof(app_services::ThreadedService, wait_count), step + 1);
    return;
  }
  if (g.Read<u32>(session + offsetof(Session, busy_a)) != 0 || g.Read<u32>(session + offsetof(Session, busy_b)) != 0) {
    g.Call(guest::script::routine::PostPairRequest, service, session + offsetof(Session, busy_a), g.Read<u32>(session + offsetof(Session, active_indices)));
    return;
  }
  FinishChildTransition(g, session, service, 0);
}
GUEST_FUNCTION(0x82247960, StepChildTransition);

// An index above 1 or an empty slot changes nothing, so repeated calls are harmless to the slot.
void UnloadChild(Guest& g, u32 session, u32 index) {
  if (index > 1) return;
  const u32 slot = session + offsetof(Session, children) + 4 * index;
  const u32 child = g.Read<u32>(slot);
  if (child == 0) return;
  // Kept now because the sweep near the end needs it, after the child has been removed from its
  // slot.
  const u32 word = g.Read<u32>(child + 92);
  {
    GuestFrame frame(g, 16);
    g.Write<u64>(frame.Locals(), g.Read<u64>(child + 48));
    // Bit 0 gives mask 2 and bit 30 gives 0x80000000; bit 31 shifts out of the word and gives 0. A
    // result of -1 becomes 255, which has bit 0x20 set and so also gives 0.
    const u32 bit = static_cast<u32>(g.Call(guest::script::routine::FindPackedEntry, session, frame.Locals())) & 0xFF;
    const u32 mask = (bit & 0x20) != 0 ? 0 : static_cast<u32>(u64{2} << (bit & 31));
    g.Call(guest::script::routine::ChangeEntryFlags, 0u, mask);
  }
  g.CallVirtual(child, 21);
  // The call above may have emptied the slot, so it is read again, and the next call goes to
  // whatever is there now.
  if (const u32 still = g.Read<u32>(slot); still != 0) {
    g.CallVirtual(still, 9, 1u);
    g.Write<u32>(slot, 0);
  }
  // A record without a loader has nothing to release.
  if (const u32 loader = g.Read<u32>(session + offsetof(Session, child_records) + kChildRecordSize * index + offsetof(SessionChildRecord, loader));
      loader != 0) {
    g.CallVirtual(loader, 1);
  }
  // The session either does the sweep's part through its own slot 19 or leaves it to the managers,
  // with the child's word as the mask.
  if ((Flags(g, session) & sf::kUnloadThroughSlot19) != 0) {
    g.CallVirtual(session, 19, 0u);
  } else {
    g.Call(guest::core::routine::SweepManagers, session, word, 0u, 1u);
  }
  g.Call(guest::script::routine::DetachHeapObjects, 0u);
}
GUEST_FUNCTION(0x82246FF8, UnloadChild);

// Slot 0 goes first; UnloadChild passes over an empty slot, so neither child needs to be loaded.
void UnloadBothChildren(Guest& g, u32 session) {
  g.Call(guest::script::routine::UnloadChild, session, 0u);
  g.Call(guest::script::routine::UnloadChild, session, 1u);
}
GUEST_FUNCTION(0x82247108, UnloadBothChildren);

// Both slots are synced whether or not a session exists; the session's own sync comes after them.
void SyncChildSlots(Guest& g, u32 sync) {
  const u32 session = g.Read<u32>(guest::core::title::kGlobalStateObject);
  for (u32 i = 0; i < 2; ++i) {
    g.Call(guest::script::ui::routine::SyncCameraAttachments, sync, static_cast<s32>(i));
    g.Call(guest::script::routine::SyncOwnedObjects, sync, i);
  }
  // Without a session there is nothing of it to sync.
  if (session == 0) return;
  g.Call(guest::script::routine::SyncCineAndFlagState, session, sync);
  g.CallVirtual(session, 23, sync);
}
GUEST_FUNCTION(0x82247658, SyncChildSlots);

// Bit 0 of the word at +100 marks an active group, so a second call on the same group does
// nothing. There is no return between the two nesting changes, which keeps them balanced.
void DeactivateObjectGroup(Guest& g, u32 group) {
  if ((g.Read<u32>(group + 100) & 1) == 0) return;
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, group);
  AddToNesting(g, 1);
  // The group is handed over here while its active bit is still set and before anything in its
  // heap is stopped.
  g.Call(guest::script::routine::StoreChildState, g.Read<u32>(guest::core::title::kGlobalStateObject), group);
  // Read again rather than reused from the test at the top, so that changes made to the other bits
  // by the calls in between survive.
  g.Write<u32>(group + 100, g.Read<u32>(group + 100) & ~1u);
  g.Call(guest::script::routine::KillContainerObjects, heap);
  g.Call(guest::script::routine::StopTimedElementsInHeap, heap);
  ForEachDescendantOf(g, group, AddressOf(guest::script::routine::Class155GetType),
                      [&](u32 object) { g.Call(guest::script::routine::SetActiveFlag, object, 0u); });
  if (const u32 effects = g.Read<u32>(group + 112); effects != 0) g.Call(guest::effects::routine::StopGroupEffects, effects);
  // This walk starts at the object named by the handle at +116, not at the group, and is skipped
  // when that object is no longer live.
  if (const u32 target = LiveObject(g, g.Read<u32>(group + 116)); target != 0) {
    ForEachDescendantOf(g, target, AddressOf(guest::world::routine::Class636GetType),
                        [&](u32 object) { g.Call(guest::render::routine::SetAttachedNodeEnabledA, object, 0u); });
  }
  ForEachDescendantOf(g, group, AddressOf(guest::render::routine::Class792GetType),
                      [&](u32 object) { g.Call(guest::render::routine::SetAttachedNodeEnabledB, object, 0u); });
  ForEachDescendantOf(g, group, AddressOf(guest::script::routine::Class103GetType),
                      [&](u32 object) { g.Call(guest::script::routine::SetAttachedNodeEnabledC, object, 0u); });
  if (const u32 render = LiveObject(g, g.Read<u32>(group + 108)); render != 0) {
    g.Call(guest::render::routine::DetachFromSlotRecord, render, g.Read<u32>(group + 104));
  }
  // Runs with the word at +104 even when there was no live render object to detach.
  g.Call(guest::input::routine::UpdateThreeSlots, g.Read<u32>(group + 104));
  AddToNesting(g, -1);
}
GUEST_FUNCTION(0x822476D0, DeactivateObjectGroup);

}  // namespace corvale::guest::script::flow
