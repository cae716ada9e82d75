// Parent links of linked spatial nodes: linking a node under a parent (which
// copies most of the parent's flags onto it) and flagging every child of a
// node.
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/scene_record.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::render {

namespace {

LinkedSpatialNode& Linked(Guest& g, u32 node) { return g.At<LinkedSpatialNode>(node); }

// True when `node` is `parent` or one of its ancestors: linking it there
// would close the parent chain into a loop (the unlink loop of the node's
// destruction would never end). A chain that does not end within the step
// limit counts as a loop too.
bool WouldLoop(Guest& g, u32 parent, u32 node) {
  u32 at = parent;
  for (u32 steps = 0; at != 0; ++steps) {
    if (at == node || steps == kRingStepLimit) return true;
    at = Linked(g, at).parent;
  }
  return false;
}

}  // namespace

// (parent, node, id): the node joins the tail of the parent's children ring
// under the id and takes over the parent's flags through its slot 13: every
// bit but 0x0004 (always set) and 0x00E0 (never set, cleared when the parent
// lacks them); link flags 0x0001 and 0x0002 keep the node's own bits.
void LinkedSpatialNodeLinkTo(Guest& g, u32 parent, u32 node, s32 id) {
  if (Linked(g, node).parent == parent && static_cast<s16>(Linked(g, node).link_id) == id) return;
  if (WouldLoop(g, parent, node)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a spatial node is not linked under itself or one of its own descendants");
    return;
  }
  if (Linked(g, node).parent != 0) g.Call(guest::objects::routine::SpatialNodeSyncFromLink, node);
  if (const u32 head = Linked(g, parent).children_head) {
    const u32 previous = Linked(g, head).child_previous;
    Linked(g, node).child_previous = previous;
    Linked(g, node).child_next = head;
    Linked(g, previous).child_next = node;
    Linked(g, head).child_previous = node;
  } else {
    Linked(g, parent).children_head = node;
    Linked(g, node).child_previous = node;
    Linked(g, node).child_next = node;
  }
  Linked(g, node).parent = parent;
  Linked(g, node).link_id = static_cast<u16>(id);
  const u16 p = Linked(g, parent).node.flags;
  u16 set = static_cast<u16>((p & 0xFF1F) | kNodeInSecondRing);
  u16 clear = static_cast<u16>(~p & 0xFFFB);
  const u16 link_flags = Linked(g, node).link_flags;
  if ((link_flags & kLinkKeepsActive) != 0) {
    set &= 0xFF1E;
    clear &= 0xFFFA;
  }
  if ((link_flags & kLinkKeepsMode) != 0) {
    set = static_cast<u16>(set & ~0x0002);
    clear = static_cast<u16>(clear & ~0x0006);
  }
  g.CallVirtual(node, kNodeSlotChangeFlags, u32{set}, u32{clear});
}
GUEST_FUNCTION(0x820D34A8, LinkedSpatialNodeLinkTo);

// (parent with a non-empty children ring): each child asks for the second
// ring (0x0004 through slot 13, then a requeue with its owner) unless it has
// it, and is marked 0x1000 in its link flags.
void LinkedSpatialNodeFlagLinkedChildren(Guest& g, u32 parent) {
  u32 child = Linked(g, parent).children_head;
  for (u32 steps = 0; child != 0; ++steps) {
    if (steps == kRingStepLimit) {
      GUEST_LOG_ONCE(kWarning, kRingCutMessage, "children ring of a linked spatial node", kRingStepLimit);
      return;
    }
    if ((Linked(g, child).node.flags & kNodeInSecondRing) == 0) {
      g.CallVirtual(child, kNodeSlotChangeFlags, u32{kNodeInSecondRing}, u32{0});
      if (const u32 owner = Linked(g, child).node.owner) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, child);
    }
    Linked(g, child).link_flags = static_cast<u16>(Linked(g, child).link_flags | kLinkChildFlagged);
    child = Linked(g, child).child_next;
    if (child == Linked(g, parent).children_head) return;
  }
}
GUEST_FUNCTION(0x820D3588, LinkedSpatialNodeFlagLinkedChildren);

}  // namespace corvale::guest::render
