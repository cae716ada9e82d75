// Class132 handler trees: each handler keeps its children in a circular ring
// (first child +60, previous +64, next +68) and the root object of its tree
// at +48. Attaching a child, handing the root down a subtree, the set-up pass
// and the deleting destructor.
//
// Rings and trees live in guest memory: ring walks stop after kMaxWalkSteps
// links and nested passes after kMaxTreeDepth levels, logged.
#include "guest/core/ring.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kParent = 4, kRoot = 48, kFirstChild = 60, kPrevious = 64, kNext = 68;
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

}  // namespace

// (handler): out of its parent's ring, its links cleared; the parent's
// first-child word moves on when it named the handler. A handler that is in
// no ring (its links 0, as constructed) only clears a first-child word that
// names it.
void Class132RemoveFromParent(Guest& g, u32 handler) {
  const u32 parent = g.Call(guest::script::routine::Class132DynamicCast, g.Read<u32>(handler + kParent));
  if (parent == 0) return;
  const u32 head = parent + kFirstChild;
  if (!core::RingUnlink(g, head, handler, ChildLinks{}) && g.Read<u32>(head) == handler) g.Write<u32>(head, 0);
}
GUEST_FUNCTION(0x821AA960, Class132RemoveFromParent);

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
    g.Call(routine::Class132ResolveBinding, handler, 0u);
    g.Call(routine::Class132ResolveBinding, handler, 1u);
    EachChild(g, handler, [&](u32 child) { g.CallVirtual(child, kSlotSetup, argument, 1u); });
  });
}
GUEST_FUNCTION(0x8220C7D8, Class132SetupTree);

GUEST_DELETING_DESTRUCTOR(0x8220C788, {.destructor = AddressOf(guest::script::routine::ElementWithArrayDestroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class132

}  // namespace corvale::guest::script::elements

// The lookup of a binding's id in the root object (LookupDefinedId) and the
// connection of what it finds belong to the command handlers' bindings,
// which are not translated here: nothing is connected.
GUEST_NOT_TRANSLATED(0x821AAAA0);  // Class132::ResolveBinding
