// The world entity's set-up and start, its enabled state and the entity
// update table, termination, fading, detaching and re-parenting, the release
// of a heap scope and the pass over the entity ring.
#include <cstddef>

#include "guest/app/routines.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/handles.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/entity_triggers.h"
#include "guest/script/flow/script_events.h"
#include "guest/script/flow/world.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/flow/world_entity_neighbours.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/services/priority_lists.h"
#include "guest/script/services/session_messages.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

namespace sr = ::corvale::guest::script::routine;
using W = WorldObject;

// The node is embedded in the entity, so its address is plain arithmetic and needs no null test.
// Virtual calls on `entity + kNode` use the node's slots, not the entity's.
constexpr u32 kNode = offsetof(W, part);
constexpr u32 kFlagsAt = offsetof(W, flags);
constexpr u32 kParentAt = offsetof(W, parent);
constexpr u32 kFirstChildAt = offsetof(W, first_child);
constexpr u32 kPrevSiblingAt = 788;
constexpr u32 kNextSiblingAt = offsetof(W, next_sibling);
constexpr u32 kSlotAt = offsetof(W, slot);
constexpr u32 kGroupSlotAt = offsetof(W, selected_child);
constexpr u32 kGroupMessagesAt = offsetof(W, state_byte);  // bit 7: takes part in group-change messages
constexpr u32 kGroupAt = offsetof(W, participant);
// Both count in ticks. WorldEntityStepFade stops the timer at 0 on the way out and at the length
// on the way in; a length of 0 means that no fade is running.
constexpr u32 kFadeTimerAt = 164, kFadeLengthAt = 168;
constexpr u32 kHandlePairAt = 100;  // the event target record's handle pair, a HandleRef
constexpr u32 kSubObjectAt = offsetof(W, motion_record);
// While this word is not 0, WorldEntityAttachToParent leaves out its own step of linking the node
// to the parent's node.
constexpr u32 kAttachLockAt = 548;
constexpr u32 kOwnerWordAt = 64;     // the managed-object word copied from the owner
constexpr u32 kOwnerSourceAt = 92;   // of the owner
constexpr u32 kOwnerNameAt = 184;    // the owner's name record
constexpr u32 kSectionIdAt = 104;    // of the global state object
constexpr u32 kWorldStateFlagsAt = 360;

// Sub-object fields that a local attach resets.
constexpr u32 kSubFlags = 96, kSubSlot = 102, kSubWordA = 104, kSubWordB = 176, kSubHeapPointer = 196;
// The bits 0x100, 0x40 and 0x20 together. Sub-object flags of 0x1F0 become 0x90 after a local
// attach.
constexpr u32 kSubAttachCleared = 0x160;

// Virtual slots.
constexpr u32 kSlotAttach = 6;
constexpr u32 kSlotReleaseScope = 10;  // (entity, heap, flag): the drop of references into a heap
constexpr u32 kSlotNodeChangeFlags = 13;
constexpr u32 kSlotGroupEnter = 20, kSlotGroupLeave = 21;
constexpr u32 kSlotNodeSetParentMatrix = 35;
constexpr u32 kSlotNodeFindSlot = 36;
constexpr u32 kSlotSlotObjectReset = 42;

// State flag bits (+140).
constexpr u32 kEffective = 0x1, kEnabled = 0x2, kTerminated = 0x4, kListed = 0x8;
// kSetUp gates the release of a scope and the final removal in WorldEntityUnlist. If both fade
// bits are set, WorldEntityStepFade tests the fade out first and that one wins.
constexpr u32 kSetUp = 0x80, kReplaceAtOwnerSlot = 0x200, kFadingIn = 0x400, kFadingOut = 0x800;
constexpr u32 kReportsGroups = 0x2000, kNoticeSuppressed = 0x40000;
constexpr u32 kManagedSetUp = 0x10;  // of the managed flag word (+56)

// Event codes.
constexpr u32 kEventStart = 6, kEventTerminate = 7, kEventAttach = 8, kEventDetach = 9;
constexpr u32 kEventEnabled = 10, kEventDisabled = 11, kEventEntryOff = 51, kEventEntryOn = 52;

// Valid indices run from 0 to 999, four bytes each. ListForUpdate is the place that keeps the
// table within this bound.
constexpr s32 kEntityUpdateLimit = 1000;
constexpr u32 kRegistryChannel = 2;

u32 Flags(const Guest& g, u32 entity) { return g.Read<u32>(entity + kFlagsAt); }
void SetFlags(Guest& g, u32 entity, u32 flags) { g.Write<u32>(entity + kFlagsAt, flags); }
u32 Parent(const Guest& g, u32 entity) { return g.Read<u32>(entity + kParentAt); }
u32 Filter(const Guest& g) { return g.Read<u32>(guest::core::title::kNetModeWord); }
s32 UpdateCount(const Guest& g) { return g.Read<s32>(guest::script::title::kWorldObjectCount); }
u32 UpdateEntry(const Guest& g, s32 i) { return g.Read<u32>(guest::script::title::kWorldObjectTable + 4 * static_cast<u32>(i)); }

// Lists the entity in the update table once (bit 0x8); a full table leaves it
// unlisted.
void ListForUpdate(Guest& g, u32 entity) {
  // The flag makes repeated calls harmless, so an entity holds one entry at most. A full table
  // leaves the bit clear, so a later call can still list the entity. With a count of 3 the entry
  // goes to table +12 and the count becomes 4.
  const s32 count = UpdateCount(g);
  if ((Flags(g, entity) & kListed) != 0 || count >= kEntityUpdateLimit) return;
  SetFlags(g, entity, Flags(g, entity) | kListed);
  g.Write<u32>(guest::script::title::kWorldObjectTable + 4 * static_cast<u32>(count), entity);
  g.Write<s32>(guest::script::title::kWorldObjectCount, count + 1);
}

// Raises event `code` on the entity through its entry point: args {the
// entity, zeros, +24 = 1}, a float record with `first` and the default
// constant in the other three floats.
void RaiseEvent(Guest& g, u32 entity, u32 code, u8 use_handlers, float first) {
  // The arguments, the float record and the 16-byte event key all live in this frame, so it has to
  // outlast the entry point call. The key is filled from the current session and the code first,
  // because the entry point takes it as input.
  GuestFrame frame(g, HookArguments::kSize + 16);
  const float k = g.Read<float>(guest::core::title::kFloatZero);
  const HookArguments hook(g, frame.Locals(), entity, 0, first, k, k, k);
  const u32 key = frame.Locals() + HookArguments::kSize;
  g.Call(sr::AttachWorldPrimaryObject, key, g.Read<u32>(guest::core::title::kCurrentSession), code);
  g.Call(sr::ResolveHandleAt88, entity, use_handlers, key, hook.context, hook.params);
}
void RaiseEvent(Guest& g, u32 entity, u32 code, u8 use_handlers) {
  RaiseEvent(g, entity, code, use_handlers, g.Read<float>(guest::core::title::kFloatZero));
}

// The group element (+148 of the +724 list) or 0.
u32 GroupElement(const Guest& g, u32 entity) {
  // The slot is a signed byte, so 0xFF reads as -1 and means no element. The negative test comes
  // before the unsigned compare with the count. An entry in range may itself be 0, which is why
  // callers test the result.
  const s32 slot = g.Read<s8>(entity + kGroupSlotAt);
  const u32 list = g.Read<u32>(entity + offsetof(W, child_records));
  if (slot < 0 || static_cast<u32>(slot) >= CountedArrayCount(g, list)) return 0;
  return g.Read<u32>(list + 4 * static_cast<u32>(slot));
}

// The trigger sweep at the position row of the entity's refreshed node
// matrix, taken once for each of the two positions, with nothing left out.
void SweepAtPosition(Guest& g, u32 entity, u32 code) {
  // Rows of the matrix are 16 bytes, so +48 is the fourth row, the position. Start and end are the
  // same place here, so the sweep covers a point and not a path.
  const u32 a = g.Call(sr::GetRefreshedSubobject, entity) + 48;
  const u32 b = g.Call(sr::GetRefreshedSubobject, entity) + 48;
  SweepTriggers(g, entity, a, b, code, 0);
}

// True when `candidate` is the entity or lies below it (the climb from the
// candidate reaches the entity, or does not end).
bool IsSelfOrDescendant(const Guest& g, u32 entity, u32 candidate) {
  // For a candidate whose parent is the entity, the second step finds it and answers true. An
  // unrelated candidate climbs to a parent of 0 and answers false. The step limit answers true so
  // that a broken parent chain makes the attach refuse instead of looping.
  u32 at = candidate;
  for (u32 steps = 0; at != 0; ++steps) {
    if (at == entity || steps == kMaxEntityWalk) return true;
    at = Parent(g, at);
  }
  return false;
}

// The entity inserted before the first child of the parent's ring.
void LinkIntoParent(Guest& g, u32 entity, u32 parent) {
  // The ring is circular, so inserting before the first child appends at the end. With A and B in
  // the ring and A first, C gets B as previous and A as next, and the order is A, B, C. The
  // parent's first child does not change.
  const u32 first = g.Read<u32>(parent + kFirstChildAt);
  if (first == 0) {
    // An only child is its own neighbour on both sides, so later inserts and removals can write
    // through both links without a null case.
    g.Write<u32>(parent + kFirstChildAt, entity);
    g.Write<u32>(entity + kPrevSiblingAt, entity);
    g.Write<u32>(entity + kNextSiblingAt, entity);
  } else {
    const u32 prev = g.Read<u32>(first + kPrevSiblingAt);
    g.Write<u32>(entity + kPrevSiblingAt, prev);
    g.Write<u32>(entity + kNextSiblingAt, first);
    g.Write<u32>(prev + kNextSiblingAt, entity);
    g.Write<u32>(first + kPrevSiblingAt, entity);
  }
  // The entity must already be out of its old ring, since its old neighbours are not touched here.
  // Both callers run WorldEntityDetach first.
  g.Write<u32>(entity + kParentAt, parent);
}

// WorldEntityDetach passes this value as the last argument of its group message. Being
// thread_local, it can be set around a detach on one thread without another thread seeing it.
thread_local u32 group_message_argument = 0;

}  // namespace

// Hands out a reference, so the caller writes the value directly. Nothing in WorldEntityDetach
// resets it: whoever sets it must also put the old value back.
u32& GroupMessageArgument() { return group_message_argument; }

// ---------------------------------------------------------------------------
// Set-up, start, enabled state

void WorldEntitySetup(Guest& g, u32 entity, u32 owner_handle, u32 context, u32 name_base, u32 ref, s32 group) {
  // The owner handle and the two target words are stored before the attach slot runs, so that call
  // finds them in place.
  g.Write<u32>(entity + offsetof(W, attached), owner_handle);
  g.Write<u32>(entity + offsetof(W, target_ref), g.Read<u32>(ref));
  g.Write<u32>(entity + offsetof(W, target_ref_word), g.Read<u32>(ref + 4));
  g.CallVirtual(entity, kSlotAttach, context, 1u);
  g.Call(guest::core::routine::ObjectNameMakeUnique, entity, name_base);
  // From here on WorldEntityOnReleaseScope may end the entity when its owner goes; before this bit
  // is set it leaves the entity alive.
  SetFlags(g, entity, Flags(g, entity) | kSetUp);
  // A negative group means the local participant. The value is kept in one byte, so only its low 8
  // bits survive.
  if (group < 0) group = static_cast<s32>(g.Read<u32>(guest::script::title::kLocalParticipant));
  g.Write<u8>(entity + kGroupAt, static_cast<u8>(group));
  // An entity set up while the global state flag is set keeps this bit, which holds back both its
  // removal notice and the group message on detach.
  if (g.Call(sr::IsGlobalStateFlagSet) != 0) SetFlags(g, entity, Flags(g, entity) | kNoticeSuppressed);
  g.Write<u32>(entity + offsetof(W, class_flags), g.Read<u32>(entity + offsetof(W, class_flags)) | kManagedSetUp);
  // The owner's word by table index, without a generation check; 0 for
  // handle 0 or an empty entry.
  const u32 owner = SlotObject(g, owner_handle);
  g.Write<u32>(entity + kOwnerWordAt, owner != 0 ? g.Read<u32>(owner + kOwnerSourceAt) : 0);
  const u32 world = g.Read<u32>(guest::core::title::kGlobalStateObject);
  g.Call(sr::EnterGlobalObjectRing, entity, world != 0 ? g.Read<u32>(world + kSectionIdAt) : 0u);
  // Start comes last because its event can run handlers, which then see the group, the flags, the
  // owner's word and the section already settled.
  WorldEntityStart(g, entity);
}

void WorldEntityStart(Guest& g, u32 entity) {
  // A lambda, so the handle pair is tested afresh before each event: a handler of an earlier event
  // may have changed it. While the test passes, no start event is sent.
  const auto passes = [&] { return HandleRefTestTableC(g, Ptr<core::HandleRef>(entity + kHandlePairAt), 0) != 0; };
  if (!passes()) RaiseEvent(g, entity, kEventStart, 1);
  // The array is looked up again at each step, pointer and count alike, so the loop stays in
  // bounds if a handler replaces or shortens it.
  const auto children = [&] { return g.Read<u32>(entity + offsetof(W, elements)); };
  for (u32 i = 0; i < CountedArrayCount(g, children()); ++i) {
    const u32 child = g.Read<u32>(children() + 4 * i);
    if (child == 0 || passes()) continue;
    GuestFrame frame(g, HookArguments::kSize);
    const HookArguments hook = HookArguments::Default(g, frame.Locals(), entity);
    SendElementEvent(g, child, kEventStart, hook.context, hook.params);
  }
}

// An entity is effective when it is enabled and its parent, if it has one, is effective too. An
// enabled child under a switched-off parent thus stays off until the parent comes on. When nothing
// changed the routine returns at once, which also ends the recursion for that subtree.
void WorldEntityOnEnabledChanged(Guest& g, u32 entity) {
  const u32 parent = Parent(g, entity);
  const bool effective = (Flags(g, entity) & kEnabled) != 0 && (parent == 0 || (Flags(g, parent) & kEffective) != 0);
  if (((Flags(g, entity) & kEffective) != 0) == effective) return;
  const u32 node = entity + kNode;
  if (effective) {
    // Set before the children are visited, because each child decides its own state by reading
    // this bit on its parent.
    SetFlags(g, entity, Flags(g, entity) | kEffective);
    ListForUpdate(g, entity);
    if (parent != 0) {
      GuestFrame rows(g, 64);
      g.Call(guest::render::routine::GetVmxConstants, rows.Locals());
      // The parent matrix is set before the node is linked to the parent's node at the entity's
      // slot. An entity without a parent has nothing to link to and skips the whole step.
      g.CallVirtual(node, kSlotNodeSetParentMatrix, rows.Locals());
      g.Call(guest::render::routine::LinkedSpatialNodeLinkTo, parent + kNode, node,
             static_cast<s32>(g.Read<s16>(entity + kSlotAt)));
      g.CallVirtual(node, kSlotNodeChangeFlags, 0u, 3u);
    }
    if (const u32 element = GroupElement(g, entity)) g.CallVirtual(element, kSlotGroupEnter);
    RaiseEvent(g, entity, kEventEnabled, 1);
    // Read again because the handlers of the event just raised may have switched the entity off.
    if ((Flags(g, entity) & kEffective) != 0) SweepAtPosition(g, entity, 1);
  } else {
    // The entity stays in the update table with this bit clear; PurgeEntityUpdateTable finds it
    // that way and takes it out.
    SetFlags(g, entity, Flags(g, entity) & ~(kEffective | kReplaceAtOwnerSlot));
    if (const u32 element = GroupElement(g, entity)) g.CallVirtual(element, kSlotGroupLeave);
    RaiseEvent(g, entity, kEventDisabled, 1);
  }
  const ChildRing children(g, entity);
  // The parent is checked for each child because handlers run for one child may have moved another
  // elsewhere, and that one must not follow this entity's state.
  for (u32 i = 0; i < children.size(); ++i) {
    if (Parent(g, children[i]) == entity) WorldEntityOnEnabledChanged(g, children[i]);
  }
}

void NotifyEntryFlagEvent(Guest& g, u8 on, u32 entity, s32 index) {
  // The index travels as the first float of the parameters; index 7 arrives as 7.0, with the other
  // three floats at their default.
  RaiseEvent(g, entity, on != 0 ? kEventEntryOn : kEventEntryOff, 1, static_cast<float>(index));
}

// ---------------------------------------------------------------------------
// Termination, enabling, fading, the update table

void WorldEntityTerminate(Guest& g, u32 entity, u32 cause) {
  // A terminated entity with no fade length is done. One that has a length passes again, so a
  // termination over 30 ticks can be followed by one with cause 0, which replaces the duration and
  // ends it at once.
  if ((Flags(g, entity) & kTerminated) != 0 && g.Read<s32>(entity + kFadeLengthAt) == 0) return;
  SetFlags(g, entity, Flags(g, entity) | kTerminated);
  // The termination starts the fade out over the cause's ticks (none for 0:
  // the entity is switched off below). The termination walks the children
  // itself, so the fade is set on this entity alone.
  g.Call(sr::SetModeDurationB, entity, static_cast<s32>(cause), u8{0});
  RaiseEvent(g, entity, kEventTerminate, 1);
  // An entity that was never switched on may not be in the table. Listing it here lets
  // PurgeEntityUpdateTable reach it and finish the removal.
  ListForUpdate(g, entity);
  {
    const ChildRing children(g, entity);
    for (u32 i = 0; i < children.size(); ++i) {
      if (Parent(g, children[i]) == entity) g.Call(sr::KillObject, children[i], cause);
    }
  }
  // With a length left, the switch-off waits for WorldEntityStepFade to bring the timer to 0.
  if (g.Read<s32>(entity + kFadeLengthAt) == 0) g.Call(sr::SetObjectStateBit, entity, 0u);
}
GUEST_FUNCTION(0x8223C800, WorldEntityTerminate);

void WorldEntitySetEnabled(Guest& g, u32 entity, u32 enable_word) {
  // Only the low byte counts: 0x100 disables, 0x101 enables.
  const bool enable = (enable_word & 0xFF) != 0;
  if (enable) {
    // Enabling needs an owner handle that still resolves and an entity that is not terminated.
    // Disabling skips both tests, so a terminated entity can still be switched off.
    if (handles::Resolve(g, g.Read<u32>(entity + offsetof(W, attached))) == 0) return;
    if ((Flags(g, entity) & kTerminated) != 0) return;
  }
  if (((Flags(g, entity) & kEnabled) != 0) == enable) return;
  SetFlags(g, entity, enable ? Flags(g, entity) | kEnabled : Flags(g, entity) & ~kEnabled);
  WorldEntityOnEnabledChanged(g, entity);
}
GUEST_FUNCTION(0x8223C770, WorldEntitySetEnabled);

void WorldEntityStepFade(Guest& g, u32 entity, s32 delta) {
  const u32 timer = entity + kFadeTimerAt;
  const s32 length = g.Read<s32>(entity + kFadeLengthAt);
  if ((Flags(g, entity) & kFadingOut) != 0) {
    // Timer 3 with a step of 5 gives -2, which is put back to 0. The fade bit is cleared before
    // the switch-off, so handlers run by it do not find a fade still in progress.
    g.Write<s32>(timer, g.Read<s32>(timer) - delta);
    if (g.Read<s32>(timer) > 0) return;
    g.Write<s32>(timer, 0);
    SetFlags(g, entity, Flags(g, entity) & ~kFadingOut);
    g.Call(sr::SetObjectStateBit, entity, 0u);
  } else if ((Flags(g, entity) & kFadingIn) != 0) {
    // Timer 8 with a step of 5 and length 10 gives 13, which is cut back to 10 before the bit is
    // cleared.
    g.Write<s32>(timer, g.Read<s32>(timer) + delta);
    if (g.Read<s32>(timer) < length) return;
    g.Write<s32>(timer, length);
    SetFlags(g, entity, Flags(g, entity) & ~kFadingIn);
  }
}
// The object tick ends with it, handing it the tick's scaled step.
GUEST_FUNCTION(0x8223C990, WorldEntityStepFade);

void WorldEntityUnlist(Guest& g, u32 entity, u32 index) {
  // An index outside the table, or an empty table, unlists nothing (the
  // count would otherwise go negative).
  const s32 count = UpdateCount(g);
  if (count <= 0 || index >= static_cast<u32>(count)) return;
  if ((Flags(g, entity) & kTerminated) != 0) g.Call(sr::WorldEntityDetach, entity, u8{1}, u8{0});
  // The count is read again, as the detach above raises events whose handlers may have listed more
  // entities.
  const s32 last = UpdateCount(g) - 1;
  g.Write<s32>(guest::script::title::kWorldObjectCount, last);
  // The last entry fills the gap, so order is not kept: removing index 1 from A, B, C, D leaves A,
  // D, C. When the entity is itself the last entry, lowering the count is enough.
  if (index < static_cast<u32>(last)) {
    g.Write<u32>(guest::script::title::kWorldObjectTable + 4 * index, UpdateEntry(g, last));
  }
  SetFlags(g, entity, Flags(g, entity) & ~kListed);
  const u32 node = entity + kNode;
  g.CallVirtual(node, kSlotNodeChangeFlags, 0u, 3u);
  if (Parent(g, entity) != 0) g.Call(guest::objects::routine::SpatialNodeSyncFromLink, node);
  const auto entries = [&] { return g.Read<u32>(entity + offsetof(W, float_records)); };
  for (u32 i = 0; i < CountedArrayCount(g, entries()); ++i) {
    if (const u32 entry = g.Read<u32>(entries() + 4 * i)) g.Call(guest::render::routine::FlaggedEntryChangeFlags, entry, 0u, 1u);
  }
  SweepAtPosition(g, entity, 2);
  const u32 flags = Flags(g, entity);
  // Only an entity that is terminated, set up and without a parent goes on to deletion. The others
  // are merely unlisted, and with kListed clear ListForUpdate can take them again.
  if ((flags & (kTerminated | kSetUp)) != (kTerminated | kSetUp) || Parent(g, entity) != 0) return;
  if ((Filter(g) & kFilterQuiet) == 0 && (flags & kReportsGroups) != 0 && (g.Call(sr::IsObjectActive, entity) & 0xFF) != 0 &&
      (flags & kNoticeSuppressed) == 0) {
    GuestFrame frame(g, 8);
    const u32 notice = frame.Locals();
    g.Write<u32>(notice, EntityRemovalNoticeKind(g));
    // The id is the exclusive or of two stored words: 0x1234 and 0x00FF give 0x12CB.
    g.Write<u32>(notice + 4, g.Read<u32>(entity + offsetof(W, id_a)) ^ g.Read<u32>(entity + offsetof(W, id_b)));
    // With kFilterOn set and kFilterSlots clear, the notice is packed as a message, and only if
    // kFilterConfirm is set. In the other cases it goes straight to the registered receiver.
    if ((Filter(g) & (kFilterOn | kFilterSlots)) == kFilterOn) {
      if ((Filter(g) & kFilterConfirm) != 0) g.Call(sr::PackMessageForGlobalEntry, kRegistryChannel, notice, 1u);
    } else {
      g.Call(sr::LookupRegisteredAndCall, kRegistryChannel, notice, 1u, 0u);
    }
  }
  // The entity waits in the deferred-delete ring for the frame's safe point.
  g.Call(sr::LinkIntoObjectRing, entity);
}

void PurgeEntityUpdateTable(Guest& g) {
  // The index moves on only past entries that stay. WorldEntityUnlist puts the last entry at i, so
  // advancing after a removal would skip it. The count is read on each pass because it shrinks
  // along the way.
  for (s32 i = 0; i < UpdateCount(g);) {
    const u32 entity = UpdateEntry(g, i);
    if ((Flags(g, entity) & kEffective) != 0) {
      ++i;
    } else {
      WorldEntityUnlist(g, entity, static_cast<u32>(i));
    }
  }
}
GUEST_FUNCTION(0x8223C708, PurgeEntityUpdateTable);

// The heap release of the global state object calls it with (heap, flag):
// each entity drops what it holds in the heap, and those its release ended
// leave the update table.
void UpdateWorldEntities(Guest& g, u32 a, u32 b) {
  const bool whole = WalkHeadRing(g, guest::script::title::kObjectRing, offsetof(W, next_in_ring),
                                  [&](u32 entity) { g.CallVirtual(entity, kSlotReleaseScope, a, b); });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: the world entity update stopped after {} entities (a ring that does not close)", kMaxWalkSteps);
  // Runs after the ring walk, not inside it, and also when the walk was cut short by its step
  // limit.
  g.Call(sr::ProcessPendingObjects);
}
GUEST_FUNCTION(0x8223CAF8, UpdateWorldEntities);

void WorldEntityOnReleaseScope(Guest& g, u32 entity, u32 range, u32 category_mask) {
  // The sub-object's pointer is dropped before the set-up test, so an entity that is not yet set
  // up also loses a pointer into the released heap.
  if (const u32 sub = g.Read<u32>(entity + kSubObjectAt);
      sub != 0 && g.Call(guest::core::routine::HeapOwnsPointer, g.Read<u32>(sub + kSubHeapPointer), Ptr<core::Heap>(range), category_mask)) {
    g.Write<u32>(sub + kSubHeapPointer, 0);
  }
  if ((Flags(g, entity) & kSetUp) == 0) return;
  const u32 owner = handles::Resolve(g, g.Read<u32>(entity + offsetof(W, attached)));
  // An owner that resolves and is not owned under this category mask keeps the entity alive. A
  // stale handle gives 0 and falls through to the kill, whose cause of 0 means no fade.
  if (owner != 0 && !g.Call(guest::core::routine::HeapOwnsPointer, owner, Ptr<core::Heap>(u32{0}), category_mask)) return;
  g.Call(sr::KillObject, entity, 0u);
}

// ---------------------------------------------------------------------------
// Detaching and re-parenting

void WorldEntityDetach(Guest& g, u32 entity, u8 recurse, u8 quiet) {
  if (const u32 parent = Parent(g, entity)) {
    GuestFrame frame(g, HookArguments::kSize + 16);
    // Built while the parent is still known, since the detach event sent further down carries the
    // former parent.
    const HookArguments hook = HookArguments::Default(g, frame.Locals(), entity, parent);
    const u32 prev = g.Read<u32>(entity + kPrevSiblingAt), next = g.Read<u32>(entity + kNextSiblingAt);
    if (prev != 0 && next != 0) {
      // For an only child, next is the entity itself, so this line changes nothing and the test
      // after the unlinking clears the first child to 0. With A and B in the ring, detaching A
      // makes B first and its own neighbour.
      if (g.Read<u32>(parent + kFirstChildAt) == entity) g.Write<u32>(parent + kFirstChildAt, next);
      g.Write<u32>(prev + kNextSiblingAt, next);
      g.Write<u32>(next + kPrevSiblingAt, prev);
      g.Write<u32>(entity + kPrevSiblingAt, 0);
      g.Write<u32>(entity + kNextSiblingAt, 0);
      if (g.Read<u32>(parent + kFirstChildAt) == entity) g.Write<u32>(parent + kFirstChildAt, 0);
    }
    g.Write<u32>(entity + kParentAt, 0);
    const u32 node = entity + kNode;
    g.Call(guest::objects::routine::SpatialNodeSyncFromLink, node);
    g.Write<s16>(entity + kSlotAt, -1);
    ListForUpdate(g, entity);
    // The parent word is already 0, so the entity's own enabled bit now decides alone: an enabled
    // child that was held off by its parent comes on here.
    WorldEntityOnEnabledChanged(g, entity);
    g.Call(sr::PropagateInheritedFlags, entity);
    if (const u32 slot_object = g.Call(guest::render::routine::GetSlotObject, node)) {
      g.CallVirtual(slot_object, kSlotSlotObjectReset, 0u, 1u);
    }
    if (const u32 record = g.Read<u32>(entity + kSubObjectAt)) {
      g.Call(guest::render::routine::MatrixToAngleVector, g.Call(sr::GetRefreshedSubobject, entity), record + 32);
    }
    const u32 key = frame.Locals() + HookArguments::kSize;
    g.Call(sr::AttachWorldPrimaryObject, key, g.Read<u32>(guest::core::title::kCurrentSession), kEventDetach);
    g.Call(sr::ResolveHandleAt88, entity, u8{0}, key, hook.context, hook.params);
    if ((Flags(g, entity) & kEffective) != 0) SweepAtPosition(g, entity, 1);
    const u32 flags = Flags(g, entity);
    const u32 world = g.Read<u32>(guest::core::title::kGlobalStateObject);
    // The first compare asks for kFilterOn set and kFilterQuiet clear. An entity already in group
    // 0 sends nothing, because the message would only announce the move to group 0.
    if (quiet == 0 && (Filter(g) & (kFilterOn | kFilterQuiet)) == kFilterOn && (flags & (kTerminated | kNoticeSuppressed)) == 0 &&
        (flags & kReportsGroups) != 0 && (g.Call(sr::IsObjectActive, entity) & 0xFF) != 0 && g.Read<u8>(entity + kGroupAt) != 0 &&
        (g.Read<u8>(entity + kGroupMessagesAt) & 0x80) != 0 && world != 0 && (g.Read<u32>(world + kWorldStateFlagsAt) & 1) != 0) {
      g.Call(sr::SetFlagAndPackMessage, entity, 0u, GroupMessageArgument());
    }
  }
  if (recurse == 0) return;
  const ChildRing children(g, entity);
  for (u32 i = 0; i < children.size(); ++i) {
    // The children are called with recurse 0, so one level is taken apart: grandchildren stay
    // attached to their own parents.
    if (Parent(g, children[i]) == entity) g.Call(sr::WorldEntityDetach, children[i], u8{0}, u8{0});
  }
}
GUEST_FUNCTION(0x82236718, WorldEntityDetach);

void WorldEntityAttachToParent(Guest& g, u32 entity, u32 parent, u32 slot_word, u32 node_arg, u32 enable_after_word) {
  const s16 slot = static_cast<s16>(slot_word & 0xFFFF);
  const u8 enable_after = static_cast<u8>(enable_after_word & 0xFF);
  if ((Flags(g, parent) & kTerminated) != 0) return;
  // The same parent at the same slot is a complete no-op, so enable_after and node_arg have no
  // effect then. A slot word of 0xFFFF reads as -1 and compares equal to a stored -1.
  if (Parent(g, entity) == parent && g.Read<s16>(entity + kSlotAt) == slot) return;
  // A parent that is the entity itself or lies below it would close the
  // child rings into a cycle that every later walk follows for ever.
  if (IsSelfOrDescendant(g, entity, parent)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a world entity was to be attached under itself or one of its descendants; it stays where it is");
    return;
  }
  const u8 own_group = g.Read<u8>(entity + kGroupAt), parent_group = g.Read<u8>(parent + kGroupAt);
  const auto registry_present = [&] {
    GuestFrame frame(g, 8);
    g.Call(guest::app::routine::RegistryInstance, frame.Locals());
    return g.Call(guest::app::routine::LookupInTable, g.Read<u32>(frame.Locals())) != 0;
  };
  // Taken when the entity reports groups, the parent belongs to another group and the registry is
  // there. The attach is then posted as a message; here only the ring and the parent word are
  // updated, while the slot, matrix and attach event belong to the local path below.
  if ((Filter(g) & kFilterQuiet) == 0 && (g.Read<u8>(entity + kGroupMessagesAt) & 0x80) != 0 && g.Call(sr::IsGlobalStateFlagSet) == 0 &&
      own_group != parent_group && (Flags(g, entity) & kReportsGroups) != 0 && (g.Call(sr::IsObjectActive, entity) & 0xFF) != 0 &&
      registry_present()) {
    GuestFrame frame(g, 16 + sizeof(AttachMessage));
    const u32 entry = frame.Locals(), registry = entry + 4, message = entry + 16;
    g.Write<u32>(entry, 0);
    // Groups count from 1 and the table from 0: parent group 3 looks up index 2. With
    // kFilterConfirm set the index is 0 whatever the group.
    const s32 index = (Filter(g) & kFilterConfirm) != 0 ? 0 : static_cast<s8>(parent_group) - 1;
    g.Call(guest::app::routine::RegistryInstance, registry);
    g.Call(guest::app::routine::GetByIndex, entry, g.Call(guest::app::routine::LookupInTable, g.Read<u32>(registry)), index);
    g.Call(sr::SetFlagAndPackMessage, entity, u32{parent_group}, 0u);
    g.Call(sr::WorldEntityDetach, entity, u8{0}, u8{0});
    g.Call(sr::SetFlagAndPackMessage, entity, u32{parent_group}, g.Read<u32>(entry));
    const u32 built = BuildAttachMessage(g, message, g.Read<u32>(entity + offsetof(W, own_handle)),
                                         g.Read<u32>(parent + offsetof(W, own_handle)), slot, enable_after, node_arg);
    PostRegistryMessage(g, parent, built, 0);
    LinkIntoParent(g, entity, parent);
    return;
  }
  if (const u32 sub = g.Read<u32>(entity + kSubObjectAt)) {
    g.Write<u32>(sub + kSubFlags, g.Read<u32>(sub + kSubFlags) & ~kSubAttachCleared);
    g.Write<u16>(sub + kSubSlot, 0xFFFF);
    g.Write<u32>(sub + kSubWordA, 0);
    g.Write<u32>(sub + kSubWordB, 0);
  }
  // Quiet is 1 for equal groups, so a move within one group sends no group message; a change of
  // group leaves that to the tests in WorldEntityDetach.
  g.Call(sr::WorldEntityDetach, entity, u8{0}, u8{own_group == parent_group ? u8{1} : u8{0}});
  LinkIntoParent(g, entity, parent);
  const u32 node = entity + kNode;
  g.CallVirtual(node, kSlotNodeSetParentMatrix, node_arg);
  // The slot is stored before WorldEntityOnEnabledChanged, which reads it for the node link if the
  // entity comes on there.
  g.Write<s16>(entity + kSlotAt, slot);
  WorldEntityOnEnabledChanged(g, entity);
  if ((Flags(g, entity) & kEffective) != 0 && g.Read<u32>(entity + kAttachLockAt) == 0) {
    g.Call(guest::render::routine::LinkedSpatialNodeLinkTo, parent + kNode, node, static_cast<s32>(slot));
    if ((Flags(g, entity) & kReplaceAtOwnerSlot) != 0) {
      ResetNodeToOwnerSlot(g, node);
    } else {
      g.CallVirtual(node, kSlotNodeChangeFlags, 0u, 3u);
    }
  }
  g.Call(sr::PropagateInheritedFlags, entity);
  RaiseEvent(g, entity, kEventAttach, 0);
  // Enabling comes last, after the flags are passed on and the attach event has run, so its
  // handlers see a finished attachment.
  if (enable_after != 0) g.Call(sr::SetObjectStateBit, entity, 1u);
}
GUEST_FUNCTION(0x8223CB58, WorldEntityAttachToParent);

// The slot is looked up by name on the entity's node: the given record's
// name, else (when it has none) the name record of the owner; with neither
// name, or without an owner to fall back on, the slot is -1.
void WorldEntityAttachToParentByName(Guest& g, u32 entity, u32 parent, u32 name_record, u32 node_arg, u8 enable_after) {
  u32 record = name_record;
  // A record with a name length of 0 counts as no record, so both cases fall back on the owner's
  // name.
  if (record == 0 || g.Read<u16>(record + kNameBlockLength) == 0) {
    const u32 owner = handles::Resolve(g, g.Read<u32>(entity + offsetof(W, attached)));
    record = owner != 0 ? owner + kOwnerNameAt : 0;
  }
  s32 slot = -1;
  if (record != 0 && g.Read<u16>(record + kNameBlockLength) != 0) {
    // The low 16 bits are taken as signed, so a result of 0xFFFF becomes -1, the same value as
    // when there is no name to look up.
    slot = static_cast<s16>(g.CallVirtual<u32>(entity + kNode, kSlotNodeFindSlot, record, 0u) & 0xFFFF);
  }
  // The slot goes on as an unsigned word: -1 is passed as 0xFFFFFFFF, whose low half
  // WorldEntityAttachToParent reads back as -1.
  g.Call(sr::LinkObjects, entity, parent, static_cast<u32>(slot), node_arg, u32{enable_after});
}
GUEST_FUNCTION(0x8223CED8, WorldEntityAttachToParentByName);

}  // namespace corvale::guest::script::flow
