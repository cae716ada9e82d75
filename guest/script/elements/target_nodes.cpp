// Target nodes: whether a node's target is live and whether the node may
// settle now. (The step for the hosts bound to an object's two handles is
// the attachment holders'.)
#include "guest/script/elements/target_nodes.h"

#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kTarget = 92;
constexpr u32 kState = 464;
constexpr u32 kParent = 472;
constexpr u32 kFirstChild = 476;
constexpr u32 kNextSibling = 484;
constexpr u32 kStateA = 496;
constexpr u32 kStateB = 500;
constexpr u32 kSettledFlag = 0x2;
constexpr u32 kTargetFlags = 352;
constexpr u32 kTargetNotLive = 0x800;

void LogWalk(const char* what, u32 node) {
  GUEST_LOG_ONCE(kWarning, "corvale: the {} of target node {:08X} ran {} nodes without ending; it is cut there", what,
                 node, kTargetNodeWalkLimit);
}

}  // namespace

u32 TargetNodeIsTargetLive(Guest& g, u32 node) {
  const u32 target = core::ResolveHandle(g, g.Read<u32>(node + kTarget));
  return target != 0 && (g.Read<u32>(target + kTargetFlags) & kTargetNotLive) == 0 ? 1 : 0;
}

u32 TargetNodeIsSettled(Guest& g, u32 node) {
  return (g.Read<u32>(node + kState) & kSettledFlag) != 0 ||
                 (g.Read<u32>(node + kStateA) != 0 && g.Read<u32>(node + kStateB) != 0)
             ? 1
             : 0;
}

// A child ring that never comes back to the first child is cut after
// kTargetNodeWalkLimit nodes and counts as settled, as far as it was read.
u32 TargetNodeAllChildrenSettled(Guest& g, u32 node) {
  const u32 first = g.Read<u32>(node + kFirstChild);
  u32 child = first;
  for (u32 n = 0; child != 0; ++n) {
    if (n == kTargetNodeWalkLimit) {
      LogWalk("child ring", node);
      break;
    }
    if (TargetNodeIsSettled(g, child) == 0) return 0;
    child = g.Read<u32>(child + kNextSibling);
    if (child == first) break;
  }
  return 1;
}

// A parent chain that loops is cut after kTargetNodeWalkLimit nodes and
// counts as holding a settled ancestor: such a node never settles.
u32 TargetNodeAnyAncestorSettled(Guest& g, u32 node) {
  u32 n = 0;
  for (u32 a = g.Read<u32>(node + kParent); a != 0; a = g.Read<u32>(a + kParent)) {
    if (++n > kTargetNodeWalkLimit) {
      LogWalk("parent chain", node);
      return 1;
    }
    if (TargetNodeIsSettled(g, a) != 0) return 1;
  }
  return 0;
}

u32 TargetNodeCanSettle(Guest& g, u32 node) {
  if (TargetNodeIsTargetLive(g, node) == 0) return 0;
  if (TargetNodeIsSettled(g, node) != 0) return 0;
  if (TargetNodeAllChildrenSettled(g, node) == 0) return 0;
  return TargetNodeAnyAncestorSettled(g, node) == 0 ? 1 : 0;
}
// The screen's focus asks it of a widget: a widget takes the focus only when
// it may settle.
GUEST_FUNCTION(0x8219AC98, TargetNodeCanSettle);

}  // namespace corvale::guest::script::elements
