// Least forms of the routines of the effect definitions, renderable classes,
// render objects and spatial nodes that the spatial-tree walks and their
// upkeep call: what can be done from what the walks rely on is done (shape
// tests, box reads and recomputation, the split test, the descent to a home
// node, the packed-record copy); the rest logs once and does nothing
// (answering 0). The areas' own translations replace them.
#include <cmath>
#include <cstring>

#include "guest/kit/log_once.h"
#include "guest/render/spatial_trees.h"
#include "guest/world/counted_arrays.h"
#include "guest/world/spatial_trees.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

struct Sphere {
  float c[3];
  float r;
};
Sphere ReadSphere(const Guest& g, u32 at) {
  return {{g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8)}, g.Read<float>(at + 12)};
}
float DistanceSquaredToBox(const Guest& g, const Sphere& s, u32 box) {
  float d = 0.0f;
  for (u32 k = 0; k < 3; ++k) {
    const float lo = g.Read<float>(box + 4 * k), hi = g.Read<float>(box + 16 + 4 * k);
    const float e = s.c[k] < lo ? lo - s.c[k] : s.c[k] > hi ? s.c[k] - hi : 0.0f;
    d = d + e * e;
  }
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shape tests

// (sphere {centre, radius in w}, box): 0 apart, 1 overlapping, 2 when the
// sphere holds the whole box (its farthest corner).
u32 SphereBoxTest(Guest& g, u32 sphere, u32 box) {
  EnterScalarFloatMode(g.ctx);
  const Sphere s = ReadSphere(g, sphere);
  const float rr = s.r * s.r;
  if (DistanceSquaredToBox(g, s, box) > rr) return 0;
  float far = 0.0f;
  for (u32 k = 0; k < 3; ++k) {
    const float e = std::max(std::fabs(s.c[k] - g.Read<float>(box + 4 * k)),
                             std::fabs(g.Read<float>(box + 16 + 4 * k) - s.c[k]));
    far = far + e * e;
  }
  return far <= rr ? 2 : 1;
}
GUEST_FUNCTION(0x820B3C38, SphereBoxTest);

// (sphere A, sphere B): 0 when B has no radius or the spheres are apart, 2
// when B lies inside A, else 1.
u32 SphereSphereTest(Guest& g, u32 a, u32 b) {
  EnterScalarFloatMode(g.ctx);
  const Sphere sa = ReadSphere(g, a), sb = ReadSphere(g, b);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  if (!(sb.r > zero)) return 0;
  float d = 0.0f;
  for (u32 k = 0; k < 3; ++k) d = d + (sa.c[k] - sb.c[k]) * (sa.c[k] - sb.c[k]);
  const float sum = sa.r + sb.r;
  if (d > sum * sum) return 0;
  const float diff = sa.r - sb.r;
  if (diff > zero && !(diff * diff < d)) return 2;
  return 1;
}
GUEST_FUNCTION(0x820B36A0, SphereSphereTest);

// (element: segment at +176, radius at +224; box): the segment against the
// box grown by the radius.
u32 CapsuleBoxTest(Guest& g, u32 element, u32 box) {
  GuestFrame frame(g, 32);
  const u32 grown = frame.Locals();
  EnterScalarFloatMode(g.ctx);
  const float r = g.Read<float>(element + 224);
  for (u32 k = 0; k < 4; ++k) {
    g.Write<float>(grown + 4 * k, g.Read<float>(box + 4 * k) - r);
    g.Write<float>(grown + 16 + 4 * k, g.Read<float>(box + 16 + 4 * k) + r);
  }
  return g.Call(guest::math::routine::RayHitsBox, element + 176, grown) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820B8110, CapsuleBoxTest);

// (element, sphere): the segment against the sphere grown by the radius.
u32 CapsuleSphereTest(Guest& g, u32 element, u32 sphere) {
  GuestFrame frame(g, 16);
  const u32 grown = frame.Locals();
  std::memmove(g.Host(grown), g.Host(sphere), 12);
  EnterScalarFloatMode(g.ctx);
  g.Write<float>(grown + 12, g.Read<float>(sphere + 12) + g.Read<float>(element + 224));
  return g.Call(guest::math::routine::RayHitsSphere, element + 176, grown);
}
GUEST_FUNCTION(0x820B8190, CapsuleSphereTest);

// (item, box): min = position - r, max = position + r on all four lanes, r
// the larger of the item's radius and the floor (the floor for a NaN radius).
void SphereToBox(Guest& g, u32 item, u32 box) {
  EnterScalarFloatMode(g.ctx);
  const float radius = g.Read<float>(item + 248), floor = g.Read<float>(guest::core::title::kCubeNear);
  const float r = radius > floor ? radius : floor;
  for (u32 k = 0; k < 4; ++k) {
    const float p = g.Read<float>(item + 176 + 4 * k);
    g.Write<float>(box + 4 * k, p - r);
    g.Write<float>(box + 16 + 4 * k, p + r);
  }
}
GUEST_FUNCTION(0x820B5570, SphereToBox);

// (node, box): 1 when the node's corners equal the box's on the selected
// lanes (a lane is selected by a non-zero selector word).
u32 BoundsNodeSameBounds(Guest& g, u32 node, u32 box) {
  EnterScalarFloatMode(g.ctx);
  for (u32 k = 0; k < 4; ++k) {
    if (g.Read<u32>(guest::core::title::kCornerMixControl + 4 * k) == 0) continue;
    for (const u32 corner : {0u, 16u}) {
      if (!(g.Read<float>(node + corner + 4 * k) == g.Read<float>(box + corner + 4 * k))) return 0;
    }
  }
  return 1;
}
GUEST_FUNCTION(0x820B3520, BoundsNodeSameBounds);

// ---------------------------------------------------------------------------
// Node boxes, splits and homes

// The first tree's nodes hold entries of objects; the second's as well, with
// the object's box from its transformed points.
void TreeNodeARecomputeBounds(Guest& g, u32 node) {
  world::RecomputeTreeNodeBox(g, node, {AddressOf(guest::world::routine::GetObjectWorldBox), true, AddressOf(guest::platform::routine::ChainNodeGetBounds)});
}
GUEST_FUNCTION(0x821093C8, TreeNodeARecomputeBounds);
void TreeNodeBRecomputeBounds(Guest& g, u32 node) {
  world::RecomputeTreeNodeBox(g, node, {AddressOf(guest::render::routine::TransformPoints), true, AddressOf(guest::platform::routine::TreeNodeBGetBounds)});
}
GUEST_FUNCTION(0x821095F0, TreeNodeBRecomputeBounds);

namespace {
u32 CrowdedLeaf(Guest& g, u32 node, u32 refresh, u32 more_than) {
  if (g.Read<u8>(node + 78) != 0) return 0;
  if (g.Read<u8>(node + 79) == 0) g.CallAt(refresh, node);
  return g.Read<u16>(node + 76) > more_than ? 1 : 0;
}
}  // namespace

// An unsplit node with at least 5 items.
u32 TreeNodeAShouldSplit(Guest& g, u32 node) { return CrowdedLeaf(g, node, AddressOf(guest::world::routine::TreeNodeAUpdateBox), 4); }
GUEST_FUNCTION(0x82122B98, TreeNodeAShouldSplit);
// The second tree's leaf check: an unsplit node with more than 8 items.
u32 TreeNodeBNeedsUpdate(Guest& g, u32 node) { return CrowdedLeaf(g, node, AddressOf(guest::render::routine::TreeNodeBRecomputeBounds), 8); }
GUEST_FUNCTION(0x8210C638, TreeNodeBNeedsUpdate);

// (node, slot): the child in the slot.
u32 BoundsNodeGetChild(Guest& g, u32 node, s32 slot) {
  if (slot < 0 || slot > 2) return 0;
  return g.Read<u32>(node + world::kTreeChildSlots[slot]);
}
GUEST_FUNCTION(0x82122E08, BoundsNodeGetChild);

// (start, box): steps into the child that the child-slot choice picks until
// it picks none (or the slot is empty); answers the last node.
u32 BoundsNodeFindHome(Guest& g, u32 node, u32 box) {
  for (;;) {
    const s32 slot = g.Call(guest::world::routine::PartitionNodeChildSlotForBox, node, box);
    if (slot < 0) return node;
    const u32 child = g.Call(guest::render::routine::BoundsNodeGetChild, node, slot);
    if (child == 0) return node;
    node = child;
  }
}
GUEST_FUNCTION(0x82133ED0, BoundsNodeFindHome);
// The first tree's target node: the same descent.
u32 FindTargetNodeA(Guest& g, u32 node, u32 box) { return BoundsNodeFindHome(g, node, box); }
GUEST_FUNCTION(0x82133B08, FindTargetNodeA);

// (destination, source): +0 and +4 copied, the array at +8 made empty and
// then assigned.
void PackedRecordCopyConstruct(Guest& g, u32 destination, u32 source) {
  g.Write<u32>(destination, g.Read<u32>(source));
  g.Write<u32>(destination + 4, g.Read<u32>(source + 4));
  g.Write<u32>(destination + 8, 0);
  g.Call(guest::world::routine::AssignArray8, destination + 8, source + 8);
}
GUEST_FUNCTION(0x821345D8, PackedRecordCopyConstruct);

// ---------------------------------------------------------------------------
// Routines that need their areas' own records: logged once, nothing done.

#define CORVALE_TREE_LEAST_FORM(address_, Name, what)                                  \
  u32 Name(Guest&) {                                                                   \
    GUEST_LOG_ONCE(kWarning, "corvale: {} is not translated yet; nothing done", what); \
    return 0;                                                                          \
  }                                                                                    \
  GUEST_FUNCTION(address_, Name)

CORVALE_TREE_LEAST_FORM(0x82122EE8, TreeNodeAUpdate, "bringing a first-tree node up to date");
CORVALE_TREE_LEAST_FORM(0x82123AA8, TreeNodeBUpdate, "bringing a second-tree node up to date");
CORVALE_TREE_LEAST_FORM(0x82133B60, TreeNodeASplit, "splitting a tree node");
CORVALE_TREE_LEAST_FORM(0x82133F28, FindTargetNodeB, "finding a second-tree target node");
CORVALE_TREE_LEAST_FORM(0x82140D68, MoveEntryA, "moving a first-tree entry");
CORVALE_TREE_LEAST_FORM(0x82140E58, MoveEntryB, "moving a second-tree entry");
CORVALE_TREE_LEAST_FORM(0x82140DE0, BoundsNodeMoveObject, "moving an object to another bounds node");
CORVALE_TREE_LEAST_FORM(0x82109498, LinkEntityPair, "relinking a tree node's entities");
CORVALE_TREE_LEAST_FORM(0x820BA7D0, TransformPoints, "an object's box from its transformed points");
CORVALE_TREE_LEAST_FORM(0x820C00B0, FlushPendingSpatialUpdates, "flushing pending spatial updates");
CORVALE_TREE_LEAST_FORM(0x820BA8E0, FindObjectVisitorD, "an object visitor");
CORVALE_TREE_LEAST_FORM(0x82122BF8, Class29OnSegmentHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x82122CC8, Class29OnCapsuleHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x821097F8, Class29OnSphereHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x821098C8, Class29OnBoxHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x82140F30, Class45OnSegmentHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x821412F0, Class45OnCapsuleHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x821416A8, Class45OnSphereHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x82141A60, Class45OnBoxHit, "a hit handler");
CORVALE_TREE_LEAST_FORM(0x82142AC0, ResizeLoadedArrayC, "resizing a loaded array");
CORVALE_TREE_LEAST_FORM(0x82124D78, LoadArrayElementA, "loading an array element");
CORVALE_TREE_LEAST_FORM(0x8212DE10, LoadArrayElementB, "loading an array element");
CORVALE_TREE_LEAST_FORM(0x82123E08, LoadArrayElementC, "loading an array element");

#undef CORVALE_TREE_LEAST_FORM

}  // namespace corvale::guest::render
