// Class132 handler trees: each handler keeps its children in a circular ring
// (first child +60, previous +64, next +68), the root object of its tree,
// whose id table names the tree's elements, at +48, and two link slots (ids)
// at +96 and +100. Attaching a child and detaching it, handing the root down
// a subtree, the link slots' checks, the set-up pass and the deleting
// destructor.
//
// Rings and trees live in guest memory: ring walks stop after kMaxWalkSteps
// links and nested passes after kMaxTreeDepth levels, logged.
#include "guest/core/ring.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kParent = 4, kRoot = 48, kFirstChild = 60, kPrevious = 64, kNext = 68, kLinkSlots = 96;
constexpr u32 kStateByte = 108, kClearedVector = 160, kClearedVectorSize = 16;
constexpr u32 kSlotSetup = 6;
using ChildLinks = core::OffsetLinks<kNext, kPrevious>;

// Runs `pass` one level deeper in `depth`; past kMaxTreeDepth levels the pass
// is left out (logged once).
template <class Pass>
void Nested(u32& depth, Pass&& pass) {
  const DepthScope scope(depth);
  if (!scope.ok()) {
    GUEST_LOG_ONCE(kWarning, "corvale: a handler tree deeper than {} levels is handled only down to that depth",
                   kMaxTreeDepth);
    return;
  }
  pass();
}

// Runs `visit` on each child of the handler in ring order.
template <class Visit>
void EachChild(Guest& g, u32 handler, Visit&& visit) {
  const bool whole = WalkRing(g, g.Read<u32>(handler + kFirstChild), kNext, [&](u32 child) {
    visit(child);
    return true;
  });
  if (!whole) {
    GUEST_LOG_ONCE(kWarning, "corvale: the child ring of handler {:08X} does not close; it is cut after {} links",
                   handler, kMaxWalkSteps);
  }
}

// The context of an element's owner, whose +60 heads the ring the element
// sits in: the owner as a Class132 (0 for none or another class).
u32 OwnerContext(Guest& g, u32 element) {
  return g.Call(guest::script::routine::Class132DynamicCast, g.Read<u32>(element + kParent));
}

// The element named by `id` in the id table of `element`'s root object, or 0.
u32 FindInIdTable(Guest& g, u32 element, u32 id) {
  const u32 table = g.Read<u32>(element + kRoot);
  return table != 0 ? g.Call(guest::script::routine::IdTableFindObject, table, id) : 0;
}

}  // namespace

// The ring element's detach (handler): when its owner has a context and the
// handler is linked (both links set), out of the context's ring, the head
// moving on when it named the handler; then the owner cleared and the
// handler taken out of its root's id table (none to leave without a root).
void Class132RemoveFromParent(Guest& g, u32 handler) {
  const u32 parent = OwnerContext(g, handler);
  if (parent != 0) core::RingUnlink(g, parent + kFirstChild, handler, ChildLinks{});
  g.Write<u32>(handler + kParent, 0);
  if (const u32 table = g.Read<u32>(handler + kRoot)) g.Call(guest::script::routine::IdTableRemoveObject, table, handler);
}
GUEST_FUNCTION(0x821AA960, Class132RemoveFromParent);

// (element, other, link slot n) -> whether `other` may fill slot n: never
// the element itself; always its owner's context; otherwise only an element
// under the same context whose chain of slot-n links (each id found in the
// element's id table) ends in an empty slot before it comes back to the
// element. An id the table does not know ends the chain as an empty slot
// would; a chain longer than kMaxWalkSteps links is refused (logged).
u32 SlotLinkElementIsLinkAllowed(Guest& g, u32 element, u32 other, u32 n) {
  if (other == element) return 0;
  const u32 context = OwnerContext(g, element);
  if (other == context) return 1;
  if (context != OwnerContext(g, other)) return 0;
  u32 at = other;
  for (u32 steps = 0; steps < kMaxWalkSteps; ++steps) {
    const u32 id = g.Read<u32>(at + kLinkSlots + 4 * n);
    if (id == 0) return 1;
    at = FindInIdTable(g, element, id);
    if (at == element) return 0;
    if (at == 0) return 1;
  }
  GUEST_LOG_ONCE(kWarning, "corvale: the slot links from {:08X} run past {} elements; the link is refused", other,
                 kMaxWalkSteps);
  return 0;
}
GUEST_FUNCTION(0x821AAA08, SlotLinkElementIsLinkAllowed);

// (element, link slot n): the slot cleared when the element it names is gone
// from the id table or may not fill it.
void SlotLinkElementValidateSlot(Guest& g, u32 element, u32 n) {
  const u32 slot = element + kLinkSlots + 4 * n;
  const u32 target = FindInIdTable(g, element, g.Read<u32>(slot));
  if (target == 0 || g.Call(routine::SlotLinkElementIsLinkAllowed, element, target, n) == 0) g.Write<u32>(slot, 0);
}
GUEST_FUNCTION(0x821AAAA0, SlotLinkElementValidateSlot);

// (handler, root): the root stored in the handler and its whole subtree.
void Class132PropagateRoot(Guest& g, u32 handler, u32 root) {
  thread_local u32 depth = 0;
  Nested(depth, [&] {
    g.Write<u32>(handler + kRoot, root);
    EachChild(g, handler, [&](u32 child) { g.Call(routine::Class132PropagateRoot, child, root); });
  });
}
GUEST_FUNCTION(0x821D59A8, Class132PropagateRoot);

// (parent, child): the child goes to the end of the parent's ring (nothing
// changes when the parent has it already) and takes the parent's root.
void Class132AddChild(Guest& g, u32 parent, u32 child) {
  if (g.Call(guest::script::routine::Class132DynamicCast, g.Read<u32>(child + kParent)) == parent) return;
  g.Call(routine::Class132RemoveFromParent, child);
  core::RingInsertTail(g, parent + kFirstChild, child, ChildLinks{});
  g.Write<u32>(child + kParent, parent);
  g.Call(routine::Class132PropagateRoot, child, g.Read<u32>(parent + kRoot));
}
GUEST_FUNCTION(0x8220C878, Class132AddChild);

// (handler, argument): an inner handler clears its state byte, a leaf with a
// state clears its vector; both bindings resolve again; then each child's
// set-up (slot 6) with (argument, 1) in ring order.
void Class132SetupTree(Guest& g, u32 handler, u32 argument) {
  thread_local u32 depth = 0;
  Nested(depth, [&] {
    if (g.Read<u32>(handler + kFirstChild) != 0) {
      g.Write<u8>(handler + kStateByte, 0);
    } else if (g.Read<u8>(handler + kStateByte) != 0) {
      for (u32 at = 0; at < kClearedVectorSize; at += 4) g.Write<u32>(handler + kClearedVector + at, 0);
    }
    g.Call(routine::SlotLinkElementValidateSlot, handler, 0u);
    g.Call(routine::SlotLinkElementValidateSlot, handler, 1u);
    EachChild(g, handler, [&](u32 child) { g.CallVirtual(child, kSlotSetup, argument, 1u); });
  });
}
GUEST_FUNCTION(0x8220C7D8, Class132SetupTree);

GUEST_DELETING_DESTRUCTOR(0x8220C788, {.destructor = AddressOf(guest::script::routine::ElementWithArrayDestroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class132

}  // namespace corvale::guest::script::elements
