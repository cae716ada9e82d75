// Spatial-node setters that tell the node's owner of a change: the owner
// setter, the float property, the moved mark; and the drain of an owner's
// second ring.
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kDirtyChanged = 4;
inline constexpr u32 kDirtyMoved = 0x800;
inline constexpr u32 kNodeSlotMoved = 28;
inline constexpr u32 kNodeSlotOwnerChanged = 27;

u32 OwnerOf(const Guest& g, u32 node) { return g.At<SpatialNode>(node).owner; }

}  // namespace

// (node, owner or 0): a new owner is stored, the node marked dirty (4, 0)
// and linked into both of the owner's rings, then told through slot 27. The
// ring routines leave a node whose links are set where it is, so a node still
// in its former owner's rings stays there.
void SpatialNodeSetOwner(Guest& g, u32 node, u32 owner) {
  if (OwnerOf(g, node) == owner) return;
  g.At<SpatialNode>(node).owner = owner;
  g.CallVirtual(node, kNodeSlotChangeFlags, kDirtyChanged, u32{0});
  if (const u32 now = OwnerOf(g, node)) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, now, node);
  if (const u32 now = OwnerOf(g, node)) g.Call(guest::objects::routine::SpatialNodeAddToSecondRing, now, node);
  g.CallVirtual(node, kNodeSlotOwnerChanged);
}
GUEST_FUNCTION(0x820B5250, SpatialNodeSetOwner);

// (node, moved): with an owner, marked 0x800 through slot 13, told through
// slot 28 and requeued with the owner it still has after those calls.
void SpatialNodeMarkMoved(Guest& g, u32 node) {
  if (OwnerOf(g, node) == 0) return;
  g.CallVirtual(node, kNodeSlotChangeFlags, kDirtyMoved, u32{0});
  g.CallVirtual(node, kNodeSlotMoved);
  if (const u32 owner = OwnerOf(g, node)) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
}
GUEST_FUNCTION(0x820B52E0, SpatialNodeMarkMoved);

// (node, value): a different value (a NaN on either side is one) is stored
// at +192, the node marked dirty (4, 0) and requeued with its owner.
void SetFloatProperty(Guest& g, u32 node, float value) {
  SpatialNode& n = g.At<SpatialNode>(node);
  if (value == n.size_factors[0]) return;
  n.size_factors[0] = value;
  g.CallVirtual(node, kNodeSlotChangeFlags, kDirtyChanged, u32{0});
  if (const u32 owner = OwnerOf(g, node)) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
}
GUEST_FUNCTION(0x820B53D8, SetFloatProperty);

// (owner): empties the owner's second ring. A head node with flag 0x0004
// removes itself through slot 26, any other leaves through its own owner's
// ring removal. A step that leaves the same node at the head (no flag and no
// owner, an owner other than this one, a slot 26 that keeps it) would never
// end: such a node is unlinked from this ring here (logged once).
void SpatialNodeDrainSecondRing(Guest& g, u32 owner) {
  constexpr u32 kSecondRingHead = 16;
  for (u32 head = g.Read<u32>(owner + kSecondRingHead); head != 0;) {
    if ((g.At<SpatialNode>(head).flags & kNodeInSecondRing) != 0) {
      g.CallVirtual(head, kNodeSlotJoinedSecond);
    } else if (const u32 own = OwnerOf(g, head)) {
      g.Call(guest::objects::routine::SpatialNodeRemoveFromSecondRing, own, head);
    }
    const u32 next = g.Read<u32>(owner + kSecondRingHead);
    if (next == head) {
      GUEST_LOG_ONCE(kWarning, "corvale: node {:08X} does not leave its owner's second ring; it is unlinked", head);
      g.Call(guest::objects::routine::SpatialNodeRemoveFromSecondRing, owner, head);
      if (g.Read<u32>(owner + kSecondRingHead) == head) g.Write<u32>(owner + kSecondRingHead, 0);
    }
    head = g.Read<u32>(owner + kSecondRingHead);
  }
}
GUEST_FUNCTION(0x820C00B0, SpatialNodeDrainSecondRing);

}  // namespace corvale::guest::render
