// Spatial tree nodes: their creation in the two node heaps, box
// recomputation and classification of both tree kinds, the second kind's
// split test, pruning after an item has left a node, and deletion.
#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/spatial_trees.h"
#include "guest/world/title_data.h"

namespace corvale::guest::render {

using world::TreeNodeA;

namespace {

constexpr u32 kNodeSize = 96;
constexpr u32 kNodeAlignment = 16;
// The second kind splits a leaf holding more than this many triangles.
constexpr u32 kTriangleLeafLimit = 8;

u32 AllocateNode(Guest& g, u32 heap) {
  const u32 arena = g.At<core::Heap>(heap).arena;
  return g.CallVirtual<u32>(arena, core::kArenaSlotAlloc, kNodeSize, kNodeAlignment, 0u, 0u);
}

u32 NewRoot(Guest& g, u32 heap) {
  const u32 node = AllocateNode(g, heap);
  if (node != 0) g.Call(guest::world::routine::TreeNodeAInit, node);
  return node;
}

// The parent comes in a word the caller keeps.
u32 NewChild(Guest& g, u32 heap, u32 parent_word) {
  const u32 node = AllocateNode(g, heap);
  if (node != 0) g.Call(guest::world::routine::TreeNodeAInitWithParent, node, g.Read<u32>(parent_word));
  return node;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and deletion: the first heap's allocator (0x824BD364), the second
// heap's (0x8244DFEC).

u32 TreeNodeNewRoot(Guest& g) { return NewRoot(g, guest::core::title::kTreeNodeHeap); }
GUEST_FUNCTION(0x82108A30, TreeNodeNewRoot);
u32 TreeNodeNewRootB(Guest& g) { return NewRoot(g, guest::world::title::kVectorNodeHeapB); }
GUEST_FUNCTION(0x82108A88, TreeNodeNewRootB);
u32 TreeNodeACreate(Guest& g, u32, u32 parent_word) { return NewChild(g, guest::core::title::kTreeNodeHeap, parent_word); }
GUEST_FUNCTION(0x8210B9E8, TreeNodeACreate);
u32 TreeNodeBCreateChild(Guest& g, u32, u32 parent_word) { return NewChild(g, guest::world::title::kVectorNodeHeapB, parent_word); }
GUEST_FUNCTION(0x8210BA50, TreeNodeBCreateChild);

// (owner, node): the subtree destroyed and the node freed to its heap.
void TreeNodeDeleteB(Guest& g, u32 owner, u32 node) {
  if (node == 0) return;
  g.Call(guest::world::routine::TreeNodeAFreeChild, owner, node);
}
GUEST_FUNCTION(0x821089D8, TreeNodeDeleteB);

// ---------------------------------------------------------------------------
// Boxes and classification: the first kind's items are objects (their world
// boxes), the second's mesh triangles.

void TreeNodeARecomputeBounds(Guest& g, u32 node) {
  world::RecomputeTreeNodeBox(g, node, {AddressOf(guest::world::routine::GetObjectWorldBox), true, AddressOf(guest::platform::routine::TreeNodeAGetBounds)});
}
GUEST_FUNCTION(0x821093C8, TreeNodeARecomputeBounds);
void TreeNodeBRecomputeBounds(Guest& g, u32 node) {
  world::RecomputeTreeNodeBox(g, node, {AddressOf(guest::render::routine::MeshTriangleComputeBounds), true, AddressOf(guest::platform::routine::TreeNodeBGetBounds)});
}
GUEST_FUNCTION(0x821095F0, TreeNodeBRecomputeBounds);

s32 TreeNodeAChooseChildSlot(Guest& g, u32 node, u32 box) {
  return world::ClassifyBoxAtNode(g, node, box, AddressOf(guest::render::routine::TreeNodeARecomputeBounds));
}
GUEST_FUNCTION(0x82109AD0, TreeNodeAChooseChildSlot);
s32 TreeNodeBClassifyItem(Guest& g, u32 node, u32 box) {
  return world::ClassifyBoxAtNode(g, node, box, AddressOf(guest::render::routine::TreeNodeBRecomputeBounds));
}
GUEST_FUNCTION(0x82109C28, TreeNodeBClassifyItem);

// An unsplit node with more than eight triangles; its box is brought up to
// date either way.
u32 TreeNodeBNeedsUpdate(Guest& g, u32 node) {
  if (g.At<TreeNodeA>(node).has_children != 0) return 0;
  if (g.At<TreeNodeA>(node).box_valid == 0) g.Call(guest::render::routine::TreeNodeBRecomputeBounds, node);
  return g.At<TreeNodeA>(node).item_count > kTriangleLeafLimit ? 1 : 0;
}
GUEST_FUNCTION(0x8210C638, TreeNodeBNeedsUpdate);

// ---------------------------------------------------------------------------
// Pruning

// After an item left the node: an empty leaf leaves its parent (which prunes
// itself in turn through the child removal); a node with one child hands its
// items to its parent and the child takes its place. The root is never
// deleted: an empty root only loses its split.
void LinkEntityPair(Guest& g, u32 node) {
  // The child removal comes back here for the parent: parent links that loop
  // would never end.
  thread_local u32 depth = 0;
  struct Nesting {
    u32& d;
    ~Nesting() { --d; }
  } nesting{++depth};
  if (depth > world::kTreeDepthLimit) {
    GUEST_LOG_ONCE(kWarning, "corvale: pruning climbed more than {} tree levels (parent links loop); it stops there",
                   world::kTreeDepthLimit);
    return;
  }
  u32 children = 0, last = 0;
  for (u32 i = 0; i < 3; ++i) {
    if (g.At<TreeNodeA>(node).children[i] != 0) {
      ++children;
      last = i;
    }
  }
  const u32 parent = g.At<TreeNodeA>(node).parent;
  if (g.At<TreeNodeA>(node).item_count == 0 && children == 0) {
    if (parent != 0) {
      g.Call(guest::world::routine::PartitionNodeRemoveChild, parent, node, u8{1});
    } else if (g.At<TreeNodeA>(node).has_children != 0) {
      TreeNodeA& root = g.At<TreeNodeA>(node);
      for (auto& child : root.children) child = 0;
      root.has_children = 0;
    }
    return;
  }
  if (children != 1 || parent == 0) return;

  // The items move up in their order; a ring that does not empty within its
  // count is damaged, and the node then stays.
  const u32 items = g.At<TreeNodeA>(node).item_count;
  for (u32 moved = 0; moved <= items; ++moved) {
    const u32 entry = g.At<TreeNodeA>(node).items;
    if (entry == 0) break;
    if (moved == items) {
      GUEST_LOG_ONCE(kWarning, "corvale: a tree node's item ring holds more entries than its count; the node is not collapsed");
      return;
    }
    g.Call(guest::world::routine::OwnedRingRemove, node, entry);
    g.Call(guest::world::routine::OwnedRingAdd, parent, entry);
  }
  world::InvalidateNodeChain(g, parent);
  const u32 child = g.At<TreeNodeA>(node).children[last];
  g.At<TreeNodeA>(child).parent = parent;
  for (auto& slot : g.At<TreeNodeA>(parent).children) {
    if (slot == node) slot = child;
  }
  g.At<TreeNodeA>(node).parent = 0;
  g.At<TreeNodeA>(node).children[last] = 0;
  g.Call(guest::world::routine::TreeNodeAFreeChild, node, node);
}
GUEST_FUNCTION(0x82109498, LinkEntityPair);

}  // namespace corvale::guest::render
