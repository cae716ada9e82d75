// Box-tree nodes: initialisers, freeing of subtrees, bounds of nodes whose
// items are spheres, the world box of a scene object; the partition form's
// child choice, split test, child removal and subtree destruction; and the
// two spatial queries that collect hits from a bounding-volume tree.
#include "guest/world/spatial_trees.h"

#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/world/traversal_stack.h"
#include "guest/world/world.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

qel::log::LogCategory& TraversalLog() {
  static qel::log::LogCategory log("guest.world.trees", "World registry: tree walks");
  return log;
}

namespace {

constexpr u32 kBoxSize = 32;

void SetStartingBox(Guest& g, u32 node) {
  const float low = g.Read<float>(guest::core::title::kBoxEmptyMin);
  const float high = g.Read<float>(guest::core::title::kBoxHigh);
  for (u32 k = 0; k < 3; ++k) {
    g.Write<float>(node + 4 * k, low);
    g.Write<float>(node + 16 + 4 * k, high);
  }
}

bool BoxEmpty(const Guest& g, u32 box) {
  for (u32 k = 0; k < 3; ++k) {
    if (!(g.Read<float>(box + 16 + 4 * k) < g.Read<float>(box + 4 * k))) return false;
  }
  return true;
}

}  // namespace

void TreeNodeAInitWithParent(Guest& g, u32 node, u32 parent) {
  // The fourth lanes of the starting box are whatever the title's stack
  // vectors held; they are never examined, so they are left as they are.
  SetStartingBox(g, node);
  std::memset(g.Host(node + 32), 0, 16);
  TreeNodeA& n = g.At<TreeNodeA>(node);
  n.axis = 0;
  n.word_56 = 0;
  n.parent = parent;
  for (auto& child : n.children) child = 0;
  n.items = 0;
  n.item_count = 0;
  n.has_children = 0;
  n.box_valid = 0;
}
GUEST_FUNCTION(0x820E7130, TreeNodeAInitWithParent);

void TreeNodeAInit(Guest& g, u32 node) { TreeNodeAInitWithParent(g, node, 0); }
GUEST_FUNCTION(0x820E5460, TreeNodeAInit);

void TreeNodeAFreeChild(Guest& g, u32 parent, u32 child) {
  if (child == 0) return;
  g.Call(guest::world::routine::PartitionNodeDestroyTree, child, 0u);
  g.Call(guest::objects::routine::ObjectFreeFrom, parent + 81, child);
}
GUEST_FUNCTION(0x820E55B8, TreeNodeAFreeChild);

void RecomputeTreeNodeBox(Guest& g, u32 node, const NodeBoxForm& form) {
  // Children are recomputed through their box reads, which come back here:
  // a tree whose child links loop would never end.
  thread_local u32 depth = 0;
  struct Nesting {
    u32& d;
    ~Nesting() { --d; }
  } nesting{++depth};
  SetStartingBox(g, node);
  GuestFrame frame(g, 2 * kBoxSize);
  const u32 item_box = frame.Locals();
  const u32 child_box = item_box + kBoxSize;
  WalkItemRing(g, node, [&](u32 item) {
    g.CallAt(form.item_box, form.item_holds_object ? g.Read<u32>(item) : item, item_box);
    g.Call(guest::math::routine::BoxUnion, node, item_box);
    return true;
  });
  if (depth > kTreeDepthLimit) {
    GUEST_LOG_ONCE(kWarning, "corvale: a tree node lies more than {} levels deep (its links loop); its children are left out of its box",
                   kTreeDepthLimit);
  } else {
    for (const u32 slot : kTreeChildSlots) {
      if (const u32 child = g.Read<u32>(node + slot)) {
        g.CallAt(form.child_box, child, child_box);
        g.Call(guest::math::routine::BoxUnion, node, child_box);
      }
    }
  }
  g.At<TreeNodeA>(node).box_valid = 1;
}

// The items are spheres (the sphere box of each).
void TreeNodeAUpdateBox(Guest& g, u32 node) {
  RecomputeTreeNodeBox(g, node, {AddressOf(guest::render::routine::BuildRadiusBounds), false, AddressOf(guest::platform::routine::ChainNodeGetBounds)});
}
GUEST_FUNCTION(0x820E54E8, TreeNodeAUpdateBox);

// The box reads of the nodes (0x820B2358 and 0x820B1F78) are the platform
// front end's.

void GetObjectWorldBox(Guest& g, u32 object, u32 box) {
  if (BoxEmpty(g, object + 208)) g.Call(guest::world::routine::UpdateBodyBounds, object, 0u);
  std::memmove(g.Host(box), g.Host(object + 208), 16);
  std::memmove(g.Host(box + 16), g.Host(object + 224), 16);
}
GUEST_FUNCTION(0x820ECD58, GetObjectWorldBox);

// ---------------------------------------------------------------------------
// Partition nodes

// The entry tree routines call it to learn whether a leaf must be brought up
// to date (split) first: never for a split node, else when it holds more than
// 16 objects, its box refreshed first when it is not valid.
u32 TreeNodeANeedsSplit(Guest& g, u32 node) {
  const TreeNodeA& n = g.At<TreeNodeA>(node);
  if (n.has_children != 0) return 0;
  if (n.box_valid == 0) g.Call(guest::world::routine::TreeNodeAUpdateBox, node);
  return g.At<TreeNodeA>(node).item_count > kPartitionSplitCount ? 1 : 0;
}
GUEST_FUNCTION(0x820E5F70, TreeNodeANeedsSplit);

// Single precision with a rounding after each operation; the node's bounds
// refresh is the node's own box recomputation.
s32 ClassifyBoxAtNode(Guest& g, u32 node, u32 box, u32 recompute) {
  if (g.At<TreeNodeA>(node).has_children == 0) return -1;
  EnterScalarFloatMode(g.ctx);
  auto f = [&](u32 at) { return g.Read<float>(at); };
  const float dx = f(box + 16) - f(box), dy = f(box + 20) - f(box + 4), dz = f(box + 24) - f(box + 8);
  if (g.At<TreeNodeA>(node).box_valid == 0) {
    g.CallAt(recompute, node);
    EnterScalarFloatMode(g.ctx);
  }
  const float box_volume = (dy * dz) * dx;
  const float ex = f(node + 16) - f(node), ey = f(node + 20) - f(node + 4), ez = f(node + 24) - f(node + 8);
  const float limit = ((ey * ez) * ex) * f(guest::world::title::kPartitionVolume);
  if (box_volume > limit) return -1;
  const u32 s = g.At<TreeNodeA>(node).axis;
  const float k2 = f(guest::core::title::kFloatHalf);
  const float a = f(box + 4 * s), b = f(box + 16 + 4 * s);
  const float centre = k2 * (a + b);
  const float half = (b - a) * k2;
  const float split = f(node + 32 + 4 * s);
  if (split > centre + half) return 1;
  if (centre - half > split) return 2;
  return 0;
}

s32 PartitionNodeChildSlotForBox(Guest& g, u32 node, u32 box) {
  return ClassifyBoxAtNode(g, node, box, AddressOf(guest::world::routine::TreeNodeAUpdateBox));
}
GUEST_FUNCTION(0x820E5610, PartitionNodeChildSlotForBox);

void PartitionNodeRemoveChild(Guest& g, u32 node, u32 child, u8 tidy) {
  bool any_left = false;
  for (const u32 slot : kTreeChildSlots) {
    const u32 held = g.Read<u32>(node + slot);
    if (held == child) {
      g.Call(guest::world::routine::TreeNodeAFreeChild, node, child);
      g.Write<u32>(node + slot, 0);
    } else if (held != 0) {
      any_left = true;
    }
  }
  if (!any_left) {
    for (const u32 slot : kTreeChildSlots) g.Write<u32>(node + slot, 0);
    g.At<TreeNodeA>(node).has_children = 0;
  }
  if (tidy != 0) g.CallAt(AddressOf(guest::render::routine::LinkEntityPair), node);
}
GUEST_FUNCTION(0x820E5768, PartitionNodeRemoveChild);

void PartitionNodeDestroyTree(Guest& g, u32 node, u32 flags) {
  for (const u32 slot : kTreeChildSlots) {
    if (const u32 child = g.Read<u32>(node + slot)) {
      g.Call(guest::world::routine::PartitionNodeDestroyTree, child, 0u);
      g.Call(guest::objects::routine::ObjectFreeFrom, node + 81, child);
    }
  }
  if (flags & 1) g.Call(guest::core::routine::FreeToOwningHeap, node);
}
GUEST_FUNCTION(0x820E5280, PartitionNodeDestroyTree);

// ---------------------------------------------------------------------------
// Spatial queries

void HitCollectorAdd(Guest& g, u32 collector, u32 record, u8 primary) {
  const u32 count_at = collector + (primary != 0 ? 50000 : 50004);
  const u32 limit = primary != 0 ? 2000 : 500;
  const u32 first = collector + (primary != 0 ? 0 : 40000);
  const u32 count = g.Read<u32>(count_at);
  if (count >= limit) return;
  std::memmove(g.Host(first + 20 * count), g.Host(record), 20);
  g.Write<u32>(count_at, count + 1);
}

namespace {

enum class Volume { kSphere, kBox };

// A tree query: the categories it accepts, its flags, its collector, its box,
// its sphere and its box in the tree's frame.
struct TreeQuery {
  u8 pad0[128];
  be<u32> categories;
  u8 pad132[4];
  be<u32> flags;
  be<u32> collector;
  u8 pad144[16];
  be<float> box[4];
  be<float> sphere[4];
  be<float> tree_box[8];
};
GUEST_OFFSET(TreeQuery, categories, 128);
GUEST_OFFSET(TreeQuery, flags, 136);
GUEST_OFFSET(TreeQuery, collector, 140);
GUEST_OFFSET(TreeQuery, box, 160);
GUEST_OFFSET(TreeQuery, sphere, 176);
GUEST_OFFSET(TreeQuery, tree_box, 192);

// A spatial tree's arrays: node bounds, nodes and items.
struct SpatialTree {
  u8 pad0[224];
  be<u32> bounds;
  be<u32> nodes;
  be<u32> items;
};
GUEST_OFFSET(SpatialTree, bounds, 224);
GUEST_OFFSET(SpatialTree, nodes, 228);
GUEST_OFFSET(SpatialTree, items, 232);
constexpr u32 kItemSize = 24;

struct QueryWalk {
  Guest& g;
  u32 query, visitor, tree;
  u16 tag;
  u8 list;
  Volume volume;
  u32 record;  // 20-byte hit record in the walk's frame

  u32 Test(u32 bounds_index) {
    const u32 bounds = g.Read<u32>(tree + offsetof(SpatialTree, bounds)) + kBoxSize * bounds_index;
    return volume == Volume::kSphere ? g.Call(guest::render::routine::ClassifyBoxAgainstSphere, query + offsetof(TreeQuery, sphere), bounds)
                                     : g.Call(guest::math::routine::BoxesOverlap, query + offsetof(TreeQuery, tree_box), bounds);
  }

  // Answers true when the query must end (the traversal's first-hit stop).
  bool VisitItem(u32 index, u32 kind, bool traversal) {
    const u32 item = g.Read<u32>(tree + offsetof(SpatialTree, items)) + kItemSize * index;
    const u16 id = g.Read<u16>(item + 22);
    const u32 object_ref = g.CallVirtual<u32>(visitor, 22, static_cast<u32>(id));
    const u32 object = object_ref != 0 ? core::ResolveHandle(g, g.Read<u32>(object_ref)) : 0;
    const u32 member_ref = g.CallVirtual<u32>(visitor, 21, static_cast<u32>(id));
    const u32 member = g.Call(guest::world::routine::ObjectHandleFindMember, member_ref, 0u);
    const u32 flags = g.Read<u32>(query + offsetof(TreeQuery, flags));
    if (object == 0 || (g.Read<u32>(object + 88) & g.Read<u32>(query + offsetof(TreeQuery, categories))) == 0) return false;
    if (member != 0 && (flags & 0x4) != 0 && (g.Read<u32>(member + 52) & 1) != 0) return false;
    if (traversal && kind != 2 && Test(g.Read<u32>(item + 16)) == 0) return false;
    g.Write<u32>(record, visitor);
    g.Write<u32>(record + 4, tree);
    g.Write<u32>(record + 8, index);
    g.Write<u16>(record + 12, tag);
    g.Write<u16>(record + 14, id);
    g.Write<u8>(record + 16, (flags & 0x20) != 0 ? 1 : 0);
    HitCollectorAdd(g, g.Read<u32>(query + offsetof(TreeQuery, collector)), record, list);
    return traversal && (g.Read<u32>(query + offsetof(TreeQuery, flags)) & 0x18) == 0x18;
  }
};

void CollectHits(Guest& g, u32 query, u32 visitor, u32 tree, u32 mode, u16 tag, u8 list, Volume volume,
                 TraversalStack& stack) {
  QueryWalk walk{g, query, visitor, tree, tag, list, volume, stack.Extra()};
  WalkBoundingVolumeTree(
      g, tree, mode, stack, [&](u32 box) { return walk.Test(box); },
      [&](u32 index, u32 kind, bool traversal) { return walk.VisitItem(index, kind, traversal); });
}

}  // namespace

void SpatialQueryCollectSphereHits(Guest& g, u32 query, u32 visitor, u32 tree, u32 transform, u32 mode, u16 tag,
                                   u8 list) {
  if (g.Read<u32>(query + offsetof(TreeQuery, flags)) & 0x100) return;
  // The sphere's centre brought into the tree's frame, with its radius (+176).
  g.Call(guest::render::routine::SphereQuerySetObjectFrame, query, transform);
  TraversalStack stack(g, "SpatialQuery::CollectSphereHits", kSpatialQueryStack, 8, 32);
  CollectHits(g, query, visitor, tree, mode, tag, list, Volume::kSphere, stack);
}
GUEST_FUNCTION(0x820E57F8, SpatialQueryCollectSphereHits);

void SpatialQueryCollectBoxHits(Guest& g, u32 query, u32 visitor, u32 tree, u32 transform, u32 mode, u16 tag,
                                u8 list) {
  if (g.Read<u32>(query + offsetof(TreeQuery, flags)) & 0x100) return;
  g.Call(guest::math::routine::TransformBox, query + offsetof(TreeQuery, tree_box), query + offsetof(TreeQuery, box), transform);
  TraversalStack stack(g, "SpatialQuery::CollectBoxHits", kSpatialQueryStack, 8, 32);
  CollectHits(g, query, visitor, tree, mode, tag, list, Volume::kBox, stack);
}
GUEST_FUNCTION(0x820E5BB0, SpatialQueryCollectBoxHits);

}  // namespace corvale::guest::world
