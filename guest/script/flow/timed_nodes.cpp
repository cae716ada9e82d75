// Timed nodes: their notification hooks, destruction, linking into their
// owner's ring and the global active list, finishing (re-armed on a next
// owner, parked on the finished list or deleted) and starting (possibly
// chained behind a pending node); the teardown of the two cine managers and
// the session's two cinematic steps.
#include <atomic>

#include "guest/core/ring.h"
#include "guest/kit/log_once.h"
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/session.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/walks.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace sf = session_flag;

namespace {

// A node sits in two rings at once, its owner's and a global one. Each link pair holds the
// previous node in its first word and the next in its second.
constexpr u32 kOwnerPrevious = offsetof(TimedNode, owner_links), kOwnerNext = offsetof(TimedNode, owner_links) + 4;
constexpr u32 kGlobalPrevious = offsetof(TimedNode, global_links), kGlobalNext = offsetof(TimedNode, global_links) + 4;

bool RunMode1(const Guest& g) { return g.Read<s32>(guest::core::title::kScriptRunMode) == 1; }
// The guest returns its truth value in the low byte, so the upper bits are masked off: 0x100
// counts as false.
bool Truth(Guest& g, u32 address, u32 object) { return (g.CallAt<u32>(address, object) & 0xFF) != 0; }
// Finishing can park a node, which moves its global links from the active ring to the finished
// one. An unlink must name the ring the node is on now, and the parked byte tells which.
u32 ListHead(const Guest& g, u32 node) {
  return g.Read<u8>(node + offsetof(TimedNode, parked)) == 0 ? guest::core::title::kRegisteredEntryRing : guest::script::title::kRegisteredObjects;
}

// The manager at `index` of the two cine managers; only 0 and 1 name one.
u32 CineManager(const Guest& g, u32 index) {
  // Any index above 1 gives 0 and does not read past the table's two words.
  return index <= 1 ? g.Read<u32>(guest::core::title::kCineManagers + 4 * index) : 0;
}
u32 CurrentCineIndex(const Guest& g) { return g.Read<u32>(guest::core::title::kCineManagerIndex); }
u32 OtherCineIndex(const Guest& g) { return CurrentCineIndex(g) == 0 ? 1 : 0; }

// Whether the manager's element list (first at +4, next at +4 of each)
// holds `element`.
bool HoldsElement(Guest& g, u32 manager, u32 element) {
  u32 e = g.Read<u32>(manager + offsetof(CineManagerRecord, elements));
  // Counts the elements visited, so a list that loops back on itself still ends. At the bound the
  // element counts as not found.
  for (u32 steps = 0; e != 0; ++steps) {
    if (steps == kMaxWalkSteps) {
      GUEST_LOG_ONCE(kWarning,
                     "corvale: a cine manager's element list stopped at its bound (a cycle or a broken ring)");
      return false;
    }
    if (e == element) return true;
    e = g.Read<u32>(e + offsetof(CineElement, next));
  }
  return false;
}

// The arguments of one notification: the target object of the node's event
// word and its time, then the default float.
class Hooks {
 public:
  // Builds the arguments once, from the word and time the node holds at this moment. The frame is
  // a member, so they stay valid for every Run of this object, even if a hook changes the node
  // meanwhile.
  Hooks(Guest& g, u32 node) : g_(g), frame_(g, HookArguments::kSize) {
    const float c = g.Read<float>(guest::core::title::kFloatZero);
    const HookArguments args(g, frame_.Locals(), LiveObject(g, g.Read<u32>(node + offsetof(TimedNode, word))), 0,
                             g.Read<float>(node + offsetof(TimedNode, time)), c, c, c);
    context_ = args.context;
    params_ = args.params;
  }
  void Run(u32 holder) { g_.Call(guest::script::routine::EvaluateFloatElement, holder, context_, params_); }

 private:
  Guest& g_;
  GuestFrame frame_;
  u32 context_ = 0;
  u32 params_ = 0;
};

void NotifyPhase(Guest& g, u32 node, u32 code, u32 holder, u32 owner, Hooks& hooks) {
  const u32 session = g.Read<u32>(guest::core::title::kGlobalStateObject);
  // Without a session the phase test fails and no flag is read or written.
  const bool ok = session != 0 && Truth(g, AddressOf(guest::script::routine::TestStatePhase), session);
  // With session 0 this is a bare offset and not a usable address. The reads and writes through it
  // are guarded by a session test or by `held`, which implies one.
  const u32 flags_at = session + offsetof(Session, flags);
  // Sampled before any hook runs or any flag is cleared; the test at the end of the phase uses
  // this sample, not the flags as they are by then.
  const bool held = session != 0 && (g.Read<u32>(flags_at) & sf::kPhaseHeld) != 0;
  // While the phase test passes, a start is the one code that has an effect; report and finish
  // notifications are dropped.
  if (ok) {
    if (code == 0) {
      g.Write<u8>(node + offsetof(TimedNode, started), 1);
      hooks.Run(holder + offsetof(HookHolder, phase_started));
    }
    return;
  }
  switch (code) {
    case 0:
      if (held) {
        g.Write<u32>(flags_at, g.Read<u32>(flags_at) | sf::kPhaseEnded);
        const u32 slots = g.Read<u32>(guest::core::title::kPlayerSlotTable);
        // Starts at 1, so slot 0 is left alone. A table address of 0 ends the loop at once, and
        // handles that no longer resolve are skipped.
        for (u32 i = 1; slots != 0 && i < kPlayerSlotCount; ++i) {
          const u32 object = LiveObject(g, g.Read<u32>(slots + kPlayerSlotRecordSize * i + offsetof(PlayerSlotRecord, handle)));
          if (object != 0) g.Call(guest::script::routine::SetObjectStateBit, object, 0u);
        }
      }
      hooks.Run(holder + offsetof(HookHolder, phase_start));
      return;
    case 1:
      hooks.Run(holder + offsetof(HookHolder, phase_report));
      return;
    default:
      if (session != 0) {
        // The phase bits are cleared before the finish hooks, so a hook that looks at the session
        // finds the phase over.
        g.Write<u32>(flags_at, g.Read<u32>(flags_at) & ~(sf::kPhaseB | sf::kPhaseA | sf::kPhaseEnded));
      }
      hooks.Run(holder + offsetof(HookHolder, phase_finish));
      if (owner != 0) hooks.Run(owner + offsetof(TimedNodeOwner, hook));
      if (held) {
        GuestFrame frame(g, 48);
        g.Write<u32>(frame.Locals(), guest::script::title::kPhaseEndMessage);
        g.Call(guest::script::routine::LookupRegisteredAndCall, 2u, frame.Locals(), 0u, 0u);
        // The query is built in the same frame that held the message word, so the first lookup has
        // to be finished by this point.
        const u32 query = g.Call(guest::script::routine::BuildStateQuery, frame.Locals(), 1u);
        g.Call(guest::script::routine::LookupRegisteredAndCall, 2u, query, 0u, 0u);
        g.Call(guest::script::routine::RefreshPhaseObjects);
      }
      // Runs whenever the phase ends here, held or not: the view records
      // belong to the phase, whatever the flags said.
      g.Call(guest::render::routine::ClearPerPadCounters);
      return;
  }
}

}  // namespace

// Code 0 reports a start, 1 a progress report and 2 a finish; higher codes are ignored. Owners
// that pass the class test take the phase path, which does not look at whether the node is
// chained.
void TimedNodeNotify(Guest& g, u32 node, u32 code) {
  if (code > 2) return;
  Hooks hooks(g, node);
  const u32 holder = g.Read<u32>(guest::core::title::kCurrentSession);
  const u32 owner = g.Read<u32>(node + offsetof(TimedNode, owner));
  if (Truth(g, AddressOf(guest::script::routine::OwnerIsClass363), owner)) {
    NotifyPhase(g, node, code, holder, owner, hooks);
    return;
  }
  // Chained means that the handle of a next owner still resolves. If that owner has gone, the node
  // is notified as an ordinary one.
  const bool chained = LiveObject(g, g.Read<u32>(node + offsetof(TimedNode, next_owner))) != 0;
  if (code == 0) {
    if (chained) {
      hooks.Run(holder + offsetof(HookHolder, started_next));
      g.Write<u8>(node + offsetof(TimedNode, started), 1);
    } else {
      hooks.Run(holder + offsetof(HookHolder, start));
    }
    return;
  }
  // A chained node gives no report and no finish here, because it is about to go on under its next
  // owner.
  if (chained) return;
  if (code == 1) {
    hooks.Run(holder + offsetof(HookHolder, report));
    return;
  }
  hooks.Run(holder + offsetof(HookHolder, finish));
  // An unlinked node has no owner hook to run.
  if (owner != 0) hooks.Run(owner + offsetof(TimedNodeOwner, hook));
}
GUEST_FUNCTION(0x82240FF0, TimedNodeNotify);

// The two session routines run while the node is still linked and knows its owner. The root vtable
// is stored last, once the node is off its rings and detached from the cine managers.
u32 TimedNodeDestruct(Guest& g, u32 node) {
  g.Write<u32>(node, guest::script::title::kTimedNodeVtable);
  g.Call(guest::script::routine::RunSessionObjectHook, node);
  g.Call(guest::script::routine::StartReferencedFocusHosts, node);
  if (const u32 owner = g.Read<u32>(node + offsetof(TimedNode, owner)); owner != 0) {
    core::RingUnlink(g, owner + offsetof(TimedNodeOwner, node_head), node, core::OffsetLinks<kOwnerNext, kOwnerPrevious>{});
    g.Write<u32>(node + offsetof(TimedNode, owner), 0);
  }
  core::RingUnlink(g, ListHead(g, node), node, core::OffsetLinks<kGlobalNext, kGlobalPrevious>{});
  g.Call(guest::script::routine::DetachFromCineManagers, node);
  g.Write<u32>(node, guest::core::title::kRootVtable);
  return node;
}
GUEST_FUNCTION(0x82240E78, TimedNodeDestruct);
GUEST_DELETING_DESTRUCTOR(0x822466C8, {.destructor = AddressOf(guest::script::routine::TimedNodeDestruct), .free = AddressOf(guest::objects::routine::ObjectFree)});

// The owner is taken from the node, so the caller must have set that field. A node can be linked
// again after a finish, provided it has left both rings.
void LinkTimedNode(Guest& g, u32 node, u32 word, float time) {
  const u32 owner = g.Read<u32>(node + offsetof(TimedNode, owner));
  core::RingInsertTail(g, owner + offsetof(TimedNodeOwner, node_head), node, core::OffsetLinks<kOwnerNext, kOwnerPrevious>{});
  core::RingInsertTail(g, guest::core::title::kRegisteredEntryRing, node,
                       core::OffsetLinks<kGlobalNext, kGlobalPrevious>{});
  g.Write<float>(node + offsetof(TimedNode, time), time);
  g.Write<u32>(node + offsetof(TimedNode, word), word);
  // Clears the chaining fields, so a chain is used once. The notification below therefore finds no
  // next owner and, off the phase path, runs the ordinary start hook.
  for (const u32 field : {u32{offsetof(TimedNode, next_owner)}, u32{offsetof(TimedNode, next_word)}, 16u, 20u, 24u}) g.Write<u32>(node + field, 0);
  // Must come last: the notification reads the word, the time and the next owner set above.
  if (RunMode1(g)) g.Call(guest::script::routine::TimedNodeNotify, node, 0u);
}
GUEST_FUNCTION(0x82246718, LinkTimedNode);

// Returns 1 when the node was re-armed on its next owner. It returns 0 when the node was parked,
// deleted or already finished.
u32 FinishTimedNode(Guest& g, u32 node, u8 remove) {
  if (g.Read<u8>(node + offsetof(TimedNode, finished)) != 0) return 0;
  // Set before any routine below runs, so a nested finish of the same node returns at the test
  // above and does not unlink it twice.
  g.Write<u8>(node + offsetof(TimedNode, finished), 1);
  core::RingUnlink(g, g.Read<u32>(node + offsetof(TimedNode, owner)) + offsetof(TimedNodeOwner, node_head), node,
                   core::OffsetLinks<kOwnerNext, kOwnerPrevious>{});
  core::RingUnlink(g, guest::core::title::kRegisteredEntryRing, node,
                   core::OffsetLinks<kGlobalNext, kGlobalPrevious>{});
  g.Call(guest::script::routine::RunSessionObjectHook, node);
  g.Call(guest::script::routine::StartReferencedFocusHosts, node);
  g.Write<u32>(node + 20, 0);
  // Sent while the owner, word and time are still those of the run that ends; re-arming overwrites
  // them.
  if (RunMode1(g)) g.Call(guest::script::routine::TimedNodeNotify, node, 2u);
  // Looked up after the notification, so a next owner that a hook has just set is honoured.
  if (const u32 next = LiveObject(g, g.Read<u32>(node + offsetof(TimedNode, next_owner))); next != 0) {
    g.Write<u32>(node + offsetof(TimedNode, owner), next);
    // The next word and time are passed by value, which matters because linking clears the
    // chaining fields.
    g.Call(guest::script::routine::LinkTimedNode, node, g.Read<u32>(node + offsetof(TimedNode, next_word)), g.Read<float>(node + offsetof(TimedNode, next_time)));
    // Cleared after linking, so a finish requested from within the start notification is still
    // ignored.
    g.Write<u8>(node + offsetof(TimedNode, finished), 0);
    return 1;
  }
  if (remove == 0) {
    // The node has left the active ring, so its global links are free for the finished ring. The
    // parked byte must agree with that ring, because ListHead goes by it.
    g.Write<u8>(node + offsetof(TimedNode, parked), 1);
    core::RingInsertTail(g, guest::script::title::kRegisteredObjects, node,
                         core::OffsetLinks<kGlobalNext, kGlobalPrevious>{});
    g.Call(guest::script::routine::DetachFromCineManagers, node);
  } else {
    g.CallVirtual(node, 9, 1u);
  }
  return 0;
}
GUEST_FUNCTION(0x822467D8, FinishTimedNode);

// Unless a start is immediate, it first looks for a pending node under the key. If there is one,
// it is given the next owner, word and time and is returned; FinishTimedNode carries the chain out
// later. A second request before then replaces the first.
u32 StartTimedNode(Guest& g, u32 owner, u32 word, u32 key, u8 immediate, float time) {
  if (immediate == 0) {
    if (const u32 pending = g.Call(guest::script::routine::FindClass363RegistryEntry, key, 0u); pending != 0) {
      g.Write<float>(pending + offsetof(TimedNode, next_time), time);
      // Kept as a handle, not an address, so an owner destroyed during the wait resolves to 0 and
      // the chain lapses.
      g.Write<u32>(pending + offsetof(TimedNode, next_owner), owner != 0 ? g.Read<u32>(owner + offsetof(WorldObject, own_handle)) : 0);
      g.Write<u32>(pending + offsetof(TimedNode, next_word), word);
      return pending;
    }
  }
  const u32 node = g.Call(guest::script::routine::CreateTimedNode, owner);
  if (node == 0) return 0;
  g.Call(guest::script::routine::LinkTimedNode, node, word, time);
  return node;
}
GUEST_FUNCTION(0x82247E20, StartTimedNode);

// An element of 0 selects the current manager; any other selects the first of the two whose list
// holds it. If neither does, nothing happens.
void DestroyCineManager(Guest& g, u32 element) {
  u32 manager = 0;
  if (element == 0) {
    manager = CineManager(g, CurrentCineIndex(g));
  } else {
    for (u32 i = 0; i < 2 && manager == 0; ++i) {
      const u32 m = CineManager(g, i);
      if (m != 0 && HoldsElement(g, m, element)) manager = m;
    }
  }
  if (manager == 0) return;
  // The node goes first, because StepCineStart hands out an address inside the manager as the
  // node's owner, and finishing unlinks the node from that owner.
  if (const u32 node = g.Read<u32>(manager + offsetof(CineManagerRecord, node)); node != 0) g.Call(guest::script::routine::FinishTimedNode, node, 1u);
  // The owner and the word are fetched before slot 9 is called on the manager, since the sweep
  // below needs them after it.
  const u32 next = g.Call(guest::core::routine::FindCoreClassBOwner, manager);
  const u32 word = g.Read<u32>(manager + offsetof(CineManagerRecord, word));
  g.CallVirtual(manager, 9, 1u);
  const u32 session = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (session != 0 && (g.Read<u32>(session + offsetof(Session, flags)) & sf::kUnloadThroughSlot19) == 0) {
    g.Call(guest::core::routine::SweepManagers, next, word, 0u, 1u);
  }
}
GUEST_FUNCTION(0x82247CB0, DestroyCineManager);

void CineElementDestroy(Guest& g, u32 element) {
  g.Write<u32>(element, guest::script::title::kCineElementVtable);
  g.Call(guest::script::routine::DestroyCineManager, element);
  g.Write<u32>(element, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x82248140, CineElementDestroy);

namespace {

void ClearCinePending(Guest& g, u32 session) {
  g.Write<u64>(session + offsetof(Session, cine_pair), 0);
  g.Write<u32>(session + offsetof(Session, flags), g.Read<u32>(session + offsetof(Session, flags)) & ~sf::kCinePending);
  g.Write<u32>(session + offsetof(Session, cine_descriptor), 0);
}

}  // namespace

// The busy bit holds back only the other manager's teardown; finishing the
// current manager's node is a step of its own.
void StepCineSwitch(Guest& g, u32 session) {
  if ((g.Read<u32>(session + offsetof(Session, flags)) & sf::kBusy) == 0) {
    const u32 other = CineManager(g, OtherCineIndex(g));
    if (other != 0 && g.Read<u8>(other + offsetof(CineManagerRecord, enabled)) != 0) {
      // The heap is looked up and handed to the session while the other manager still exists; the
      // next call tears it down.
      g.CallVirtual(session, 10, g.Call(guest::core::routine::FindHeapForPointer, other), 0u);
      g.CallVirtual(other, 9, 1u);
      ClearCinePending(g, session);
    }
  }
  const u32 current = CineManager(g, CurrentCineIndex(g));
  if (current == 0 || g.Read<u8>(current + offsetof(CineManagerRecord, enabled)) == 0) return;
  const u32 node = g.Read<u32>(current + offsetof(CineManagerRecord, node));
  if (node == 0 || g.Read<u8>(node + offsetof(TimedNode, finished)) != 0) return;
  // Finishing the node runs hooks that may queue another cinematic. A pair that differs afterwards
  // is such a request, so the pending state is cleared only if the pair is unchanged.
  const u64 before = g.Read<u64>(session + offsetof(Session, cine_pair));
  // With 0 as the last argument the node is parked and not deleted, unless it is re-armed. Its
  // finished byte then keeps later steps from finishing it again.
  g.Call(guest::script::routine::FinishTimedNode, node, 0u);
  if (g.Read<u64>(session + offsetof(Session, cine_pair)) == before) ClearCinePending(g, session);
}
GUEST_FUNCTION(0x82247FF0, StepCineSwitch);

// Works on the manager that is not current. The index is flipped near the end, so code called
// before that still sees the old manager as current.
void StepCineStart(Guest& g, u32 session) {
  const u32 descriptor = g.Read<u32>(session + offsetof(Session, cine_descriptor));
  const u32 manager = CineManager(g, OtherCineIndex(g));
  const bool flagged = descriptor != 0 && g.Read<u8>(descriptor + 28) != 0;
  const u32 word = descriptor != 0 ? g.Read<u32>(descriptor + 24) : 0;
  if (descriptor != 0 && !flagged && LiveObject(g, word) == 0) {
    GuestFrame frame(g, 16);
    g.Write<u8>(frame.Locals(), 0);
    g.CallVirtual(descriptor, 7, frame.Locals());
  }
  g.Call(guest::script::routine::StepCine, manager);
  // Without a hook holder no node is started.
  const u32 holder = g.Read<u32>(guest::core::title::kCurrentSession);
  if (holder != 0 && (g.Read<u32>(holder + offsetof(HookHolder, flags)) & 0x8) == 0) {
    const float time = g.Read<float>(flagged ? guest::core::title::kFloatOne : guest::core::title::kFloatZero);
    // An immediate start skips the search for a pending node, so the key of 0 is never looked up.
    // The owner is the part of the manager at +100.
    g.Call(guest::script::routine::StartTimedNode, manager + 100, word, 0u, 1u, time);
  }
  // Read here and not at the top, so flag changes made by the calls above are kept when the word
  // is written back.
  const u32 flags = g.Read<u32>(session + offsetof(Session, flags));
  g.Write<u32>(session + offsetof(Session, flags), flags & ~sf::kBatchRequested);
  g.Write<u32>(guest::core::title::kCineManagerIndex, CurrentCineIndex(g) == 0 ? 1 : 0);
  g.Write<u32>(session + offsetof(Session, cine_descriptor), 0);
}
GUEST_FUNCTION(0x82247ED0, StepCineStart);

}  // namespace corvale::guest::script::flow
