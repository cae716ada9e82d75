// Box hierarchies over a handle array: the region tree's query for the first
// region that holds a point, a region's own point test and the release of its
// owned members, and the bounds tree's walk that hands every live object whose
// bounds pass a plane set to the query mark.
//
// Both trees keep 48-byte nodes in a counted array (node 0 the root) and the
// objects' handles in a second one. The walks stack node indices in their
// guest frame; a push past the stack is refused, a child or a handle range
// past its array is skipped, and a walk that visits more nodes than the tree
// holds follows links that loop and ends there.
#include <cstddef>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/math/records.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/traversal_stack.h"

namespace corvale::guest::render {

namespace {

struct HandleTree {
  be<u32> nodes;    // counted array of HandleTreeNode
  be<u32> handles;  // counted array of object handles
};
GUEST_SIZE(HandleTree, 8);
GUEST_OFFSET(HandleTree, handles, 4);

struct HandleTreeNode {
  be<u16> first;  // leaf: index of the first handle
  be<u16> link;   // kInnerNode set: first child in the low 15 bits; clear: the number of handles
  u8 pad4[12];
  math::AxisBox box;
};
GUEST_SIZE(HandleTreeNode, 48);
GUEST_OFFSET(HandleTreeNode, link, 2);
GUEST_OFFSET(HandleTreeNode, box, 16);

constexpr u16 kInnerNode = 0x8000;

struct BoundedRegion {
  u8 pad0[68];
  be<u32> handle;
  u8 pad72[104];
  math::AxisBox box;
  be<u32> owned;
  be<u32> plane_tree;
  u8 pad216[36];
  be<u32> owner_handle;
  u8 pad256[4];
  be<u32> spatial_node;
};
GUEST_OFFSET(BoundedRegion, handle, 68);
GUEST_OFFSET(BoundedRegion, box, 176);
GUEST_OFFSET(BoundedRegion, owned, 208);
GUEST_OFFSET(BoundedRegion, plane_tree, 212);
GUEST_OFFSET(BoundedRegion, owner_handle, 252);
GUEST_OFFSET(BoundedRegion, spatial_node, 260);

// Object bounds that the bounds tree's plane test reads.
constexpr u32 kObjectBounds = 176;

constexpr u32 kWalkStack = 50;
constexpr u32 kSpatialNodeRelease = 24, kDeletingDestructor = 9;
constexpr u32 kPlanesUntested = 0x40, kWhollyInside = 0x7F;

// min <= p <= max on x, y and z (a NaN lane fails).
bool BoxHoldsPoint(const Guest& g, u32 box, u32 point) {
  const auto& b = g.At<math::AxisBox>(box);
  const auto& p = g.At<math::Vector4>(point);
  const float px = p.x, py = p.y, pz = p.z;
  return b.min.x <= px && px <= b.max.x && b.min.y <= py && py <= b.max.y && b.min.z <= pz && pz <= b.max.z;
}

// Walks the tree from the root: `enter(node)` answers whether the node is
// entered (0 drops it), `leaf(node, handle, entered)` sees each handle of an
// entered leaf and answers true to end the walk. The second child is visited
// before the first.
template <class Enter, class Leaf>
void WalkHandleTree(Guest& g, u32 tree, const char* walk, Enter&& enter, Leaf&& leaf) {
  const auto& t = g.At<HandleTree>(tree);
  const u32 nodes = t.nodes, handles = t.handles;
  const u32 node_count = core::CountedArrayCount(g, nodes), handle_count = core::CountedArrayCount(g, handles);
  if (node_count == 0 || handle_count == 0) return;
  world::TraversalStack stack(g, walk, kWalkStack, 4);
  stack.PushWords(0u);
  for (u32 visits = 0; !stack.Empty();) {
    const u32 index = g.Read<u32>(stack.Pop());
    if (++visits > node_count) {
      GUEST_LOG_ONCE(kWarning, "corvale: {} visited more nodes than its tree holds (its links loop); it ends there", walk);
      return;
    }
    const u32 node = nodes + sizeof(HandleTreeNode) * index;
    const u32 entered = enter(node);
    if (entered == 0) continue;
    const auto& n = g.At<HandleTreeNode>(node);
    const u16 link = n.link;
    if ((link & kInnerNode) != 0) {
      const u32 child = link & ~kInnerNode;
      // A child past the node array is not entered.
      if (child < node_count) stack.PushWords(child);
      if (child + 1 < node_count) stack.PushWords(child + 1);
      continue;
    }
    // Handles past the handle array are not read.
    const u32 first = n.first;
    for (u32 k = first; k < first + link && k < handle_count; ++k) {
      if (leaf(node, g.Read<u32>(handles + 4 * k), entered)) return;
    }
  }
}

}  // namespace

// (result, region, point): the region's handle when its box and its plane
// tree hold the point, else 0; returns result.
u32 BoundedRegionHandleIfContains(Guest& g, u32 result, u32 region, u32 point) {
  const auto& r = g.At<BoundedRegion>(region);
  const u32 plane_tree = r.plane_tree;
  const bool inside = plane_tree != 0 && BoxHoldsPoint(g, region + offsetof(BoundedRegion, box), point) &&
                      g.Call(guest::render::routine::BspTreeContainsPoint, plane_tree, point) != 0;
  g.Write<u32>(result, inside ? static_cast<u32>(r.handle) : 0u);
  return result;
}
GUEST_FUNCTION(0x820BBA30, BoundedRegionHandleIfContains);

// (result, tree, point): the handle of the first region, in the walk's order,
// that holds the point, else 0; returns result.
u32 RegionTreeFindRegionAtPoint(Guest& g, u32 result, u32 tree, u32 point) {
  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  u32 found = 0;
  WalkHandleTree(
      g, tree, "RegionTree::FindRegionAtPoint",
      [&](u32 node) -> u32 { return BoxHoldsPoint(g, node + offsetof(HandleTreeNode, box), point) ? 1 : 0; },
      [&](u32, u32 handle, u32) {
        const u32 region = core::ResolveHandle(g, handle);
        if (region == 0) return false;
        g.Call(guest::render::routine::BoundedRegionHandleIfContains, scratch, region, point);
        const u32 answer = g.Read<u32>(scratch);
        if (core::ResolveHandle(g, answer) == 0) return false;
        found = answer;
        return true;
      });
  g.Write<u32>(result, found);
  return result;
}
GUEST_FUNCTION(0x820BBAE0, RegionTreeFindRegionAtPoint);

// (region): the spatial node is marked moved and released, then the spatial
// node, the plane tree and the owned object are deleted and cleared.
void OwnedMemberRelease(Guest& g, u32 region) {
  if (const u32 node = g.At<BoundedRegion>(region).spatial_node; node != 0) {
    g.Call(guest::render::routine::SpatialNodeMarkMoved, node);
    g.CallVirtual(node, kSpatialNodeRelease);
  }
  for (const u32 member : {offsetof(BoundedRegion, spatial_node), offsetof(BoundedRegion, plane_tree), offsetof(BoundedRegion, owned)}) {
    const u32 object = g.Read<u32>(region + member);
    if (object == 0) continue;
    g.CallVirtual(object, kDeletingDestructor, 1u);
    g.Write<u32>(region + member, 0);
  }
}
GUEST_FUNCTION(0x820BB920, OwnedMemberRelease);

// (tree, a, b, c, d, planes): every live object of a leaf whose node passes
// the six planes is marked with (object, a, b, c, d, planes); under a node
// wholly inside them without a test of its own, else when its bounds pass the
// planes the node left to test.
void BoundsTreeQuery(Guest& g, u32 tree, u32 a, u32 b, u32 c, u32 d, u32 planes) {
  WalkHandleTree(
      g, tree, "BoundsTree::Query",
      [&](u32 node) { return g.Call(guest::math::routine::BoxVsPlanes, planes, node + offsetof(HandleTreeNode, box), kPlanesUntested); },
      [&](u32, u32 handle, u32 code) {
        // A dead handle names no object: nothing is tested or marked.
        const u32 object = core::ResolveHandle(g, handle);
        if (object == 0) return false;
        if (code == kWhollyInside || g.Call(guest::math::routine::BoxVsPlanes, planes, object + kObjectBounds, code) != 0) {
          g.Call(guest::objects::routine::SetModeAndForward, object, a, b, c, d, planes);
        }
        return false;
      });
}
GUEST_FUNCTION(0x820BBCA8, BoundsTreeQuery);

}  // namespace corvale::guest::render
