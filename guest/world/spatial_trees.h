#pragma once

#include "guest/core/memory.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/world/traversal_stack.h"

// Box-tree nodes (`TreeNodeA`, whose partition form the registry splits and
// tidies), their bounds, and the spatial queries that collect hits from a
// bounding-volume tree.
namespace corvale::guest::world {

// A box: min at +0, max at +16 (x, y, z, w); empty when max < min on x, y and z.
struct TreeNodeA {
  be<float> min[4];
  be<float> max[4];
  be<float> split[4];  // split point; component `axis` is the split value
  be<u32> axis;
  be<u32> parent;
  be<u32> word_56;
  be<u32> children[3];
  be<u32> items;       // head of the item ring (items link +4 owner, +8 next, +12 previous)
  be<u16> item_count;
  u8 has_children;
  u8 box_valid;
  u8 unknown_80[16];
};
GUEST_SIZE(TreeNodeA, 96);
GUEST_OFFSET(TreeNodeA, split, 32);
GUEST_OFFSET(TreeNodeA, axis, 48);
GUEST_OFFSET(TreeNodeA, parent, 52);
GUEST_OFFSET(TreeNodeA, children, 60);
GUEST_OFFSET(TreeNodeA, items, 72);
GUEST_OFFSET(TreeNodeA, item_count, 76);
GUEST_OFFSET(TreeNodeA, has_children, 78);
GUEST_OFFSET(TreeNodeA, box_valid, 79);

inline constexpr u32 kTreeChildSlots[3] = {60, 64, 68};
inline constexpr u32 kRingItemNext = 8;
// A partition node asks to be split when it holds more than this many objects.
inline constexpr u32 kPartitionSplitCount = 16;

void TreeNodeAInit(Guest& g, u32 node);
void TreeNodeAInitWithParent(Guest& g, u32 node, u32 parent);
void TreeNodeAFreeChild(Guest& g, u32 parent, u32 child);
void TreeNodeAUpdateBox(Guest& g, u32 node);
// Recomputes a node's box: the starting box, the union of its items' boxes
// (from the item, or from the object at the item's +0) and its children's
// boxes, then marks it valid. The item ring is followed for at most the
// node's item count: a damaged ring that never returns to its head ends there.
struct NodeBoxForm {
  u32 item_box;  // (item or object, box out)
  bool item_holds_object;
  u32 child_box;  // (child, box out)
};
void RecomputeTreeNodeBox(Guest& g, u32 node, const NodeBoxForm& form);
void GetObjectWorldBox(Guest& g, u32 object, u32 box);
u32 TreeNodeANeedsSplit(Guest& g, u32 node);
s32 PartitionNodeChildSlotForBox(Guest& g, u32 node, u32 box);
// The three-way classification of a box against a node's split plane: -1
// (no split, or the box too large for a child: it stays), 1 wholly below, 2
// wholly above (strict bounds), 0 touching or crossing. A node whose box is
// not valid is recomputed first through `recompute` (node).
s32 ClassifyBoxAtNode(Guest& g, u32 node, u32 box, u32 recompute);
// Far deeper than any real tree: walks over parent or child links stop here.
inline constexpr u32 kTreeDepthLimit = 1024;
// Clears the bounds-valid flag of the node and of its ancestors; a parent
// chain that loops stops after the depth limit (logged once).
inline void InvalidateNodeChain(Guest& g, u32 node) {
  for (u32 step = 0; node != 0; ++step) {
    if (step == kTreeDepthLimit) {
      GUEST_LOG_ONCE(kWarning, "corvale: a tree node has more than {} ancestors (parent links loop); the climb stops there", kTreeDepthLimit);
      return;
    }
    g.At<TreeNodeA>(node).box_valid = 0;
    node = g.At<TreeNodeA>(node).parent;
  }
}
void PartitionNodeRemoveChild(Guest& g, u32 node, u32 child, u8 tidy);
void PartitionNodeDestroyTree(Guest& g, u32 node, u32 flags);

// The steps of a ring walk that trusts the ring at most as far as the owner's
// item count: a damaged ring that never comes back to its head ends there.
template <class Visit>
void WalkItemRing(const Guest& g, u32 node, Visit&& visit) {
  const u32 head = g.Read<u32>(node + offsetof(TreeNodeA, items));
  if (head == 0) return;
  const u32 limit = g.Read<u16>(node + offsetof(TreeNodeA, item_count));
  u32 item = head;
  for (u32 step = 0; step < limit; ++step) {
    if (!visit(item)) return;
    item = g.Read<u32>(item + kRingItemNext);
    if (item == head || item == 0) return;
  }
}

// ---------------------------------------------------------------------------
// Spatial queries over a bounding-volume tree (+224 bounds records, +228
// 8-byte nodes, +232 counted array of 24-byte items).

// The spatial-query hit collector: 2000 records of 20 bytes from +0 (count at
// +50000) and 500 from +40000 (count at +50004); a full list drops the hit.
void HitCollectorAdd(Guest& g, u32 collector, u32 record, u8 primary);

inline constexpr u32 kSpatialQueryStack = 256;

// The walk of a bounding-volume tree (`tree` +228 8-byte nodes {word, box
// index}, +232 the counted array of 24-byte items {.., +16 box index, +20
// flags, bit 15 the leaf's last item}): mode 2 visits every item without the
// tree; any other mode walks from node 0 with an explicit stack. A node's
// box test (`test`(box index) -> 0 to skip, else the mode of what lies below;
// 2 accepts the subtree untested) is left out below an accepted node; a
// branch word (bits 31, 30, 29 the children that exist, consecutive from its
// low 29 bits) pushes its children in that order, so the last is visited
// first; a leaf's items run from its word up to the one with the last-item
// bit and never past the item array. `visit`(item index, mode, in the walk)
// answers true to end the walk. A walk that pops more nodes than any real
// tree holds follows links that loop and ends there (logged once).
inline constexpr u32 kBoundingTreeVisitLimit = 1u << 20;
template <class Test, class Visit>
void WalkBoundingVolumeTree(Guest& g, u32 tree, u32 mode, TraversalStack& stack, Test&& test, Visit&& visit) {
  constexpr u32 kNodes = 228, kItems = 232, kItemSize = 24, kItemFlags = 20;
  constexpr u16 kLastItem = 0x8000;
  const u32 items = g.Read<u32>(tree + kItems);
  const u32 item_count = core::CountedArrayCount(g, items);
  if (mode == 2) {
    for (u32 i = 0; i < item_count; ++i) visit(i, 2u, false);
    return;
  }
  stack.PushWords(0u, mode);
  for (u32 visits = 0; !stack.Empty(); ++visits) {
    if (visits == kBoundingTreeVisitLimit) {
      GUEST_LOG_ONCE(kWarning, "corvale: a bounding-volume tree walk visited {} nodes (its links loop); it ends there",
                     kBoundingTreeVisitLimit);
      return;
    }
    const u32 entry = stack.Pop();
    const u32 index = g.Read<u32>(entry);
    u32 kind = g.Read<u32>(entry + 4);
    const u32 node = g.Read<u32>(tree + kNodes) + 8 * index;
    if (kind != 2) kind = test(g.Read<u32>(node + 4));
    if (kind == 0) continue;
    const u32 word = g.Read<u32>(node);
    if ((word & 0xE0000000) != 0) {
      u32 child = word & 0x1FFFFFFF;
      for (const u32 bit : {0x80000000u, 0x40000000u, 0x20000000u}) {
        if ((word & bit) == 0) continue;
        stack.PushWords(child++, kind);
      }
      continue;
    }
    for (u32 i = word; i < item_count; ++i) {
      if (visit(i, kind, true)) return;
      if (g.Read<u16>(items + kItemSize * i + kItemFlags) & kLastItem) break;
    }
  }
}

// The queries of a Class556 object's tree: (query, visitor, tree, transform,
// mode, tag, list). They hand their hits to the collector at +140
// (`HitCollectorAdd`); the sphere query brings the query's sphere (+160)
// into the tree's frame at +176 first, the box query its box (+160) to +192.
void SpatialQueryCollectSphereHits(Guest& g, u32 query, u32 visitor, u32 tree, u32 transform, u32 mode, u16 tag,
                                   u8 list);
void SpatialQueryCollectBoxHits(Guest& g, u32 query, u32 visitor, u32 tree, u32 transform, u32 mode, u16 tag,
                                u8 list);

}  // namespace corvale::guest::world
