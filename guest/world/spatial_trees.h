#pragma once

#include "guest/kit/kit.h"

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

// Where the queries' neighbours are: the sphere preparation and the collector.
struct SpatialQueryServices {
  u32 prepare_query_sphere;  // (query, transform)
  void (*add_hit)(Guest&, u32 collector, u32 record, u8 list);
};
// The spatial-query hit collector: 2000 records of 20 bytes from +0 (count at
// +50000) and 500 from +40000 (count at +50004); a full list drops the hit.
void HitCollectorAdd(Guest& g, u32 collector, u32 record, u8 primary);

inline constexpr u32 kSpatialQueryStack = 256;

void SpatialQueryCollectSphereHits(Guest& g, u32 query, u32 visitor, u32 tree, u32 transform, u32 mode, u16 tag,
                                   u8 list, const SpatialQueryServices& services);
void SpatialQueryCollectBoxHits(Guest& g, u32 query, u32 visitor, u32 tree, u32 transform, u32 mode, u16 tag,
                                u8 list, const SpatialQueryServices& services);

namespace address {
inline constexpr u32 kTreeNodeAInit = 0x820E5460;
inline constexpr u32 kTreeNodeAInitWithParent = 0x820E7130;
inline constexpr u32 kTreeNodeAFreeChild = 0x820E55B8;
inline constexpr u32 kTreeNodeAUpdateBox = 0x820E54E8;
inline constexpr u32 kGetObjectWorldBox = 0x820ECD58;
inline constexpr u32 kTreeNodeANeedsSplit = 0x820E5F70;
inline constexpr u32 kPartitionNodeChildSlotForBox = 0x820E5610;
inline constexpr u32 kPartitionNodeRemoveChild = 0x820E5768;
inline constexpr u32 kPartitionNodeDestroyTree = 0x820E5280;
inline constexpr u32 kTreeNodeAGetBox = 0x820B2358;

// Routines of neighbouring areas.
inline constexpr u32 kSphereToBox = 0x820B5570;
inline constexpr u32 kRecomputeObjectBounds = 0x820CD3E0;
inline constexpr u32 kBoxUnion = 0x82261C20;
inline constexpr u32 kBoxesOverlap = 0x8209E8A8;
inline constexpr u32 kTransformBox = 0x82261E60;
inline constexpr u32 kLinkEntityPair = 0x82109498;
inline constexpr u32 kSphereBoxTest = 0x820B3C38;  // the sphere query's volume test
}  // namespace address

namespace title {
inline constexpr u32 kBoxLow = 0x820019CC;         // f32: min lanes of the starting box
inline constexpr u32 kBoxHigh = 0x82003304;        // f32: max lanes of the starting box
inline constexpr u32 kPartitionVolume = 0x82004B20;  // f32: a child's largest share of its node's volume
inline constexpr u32 kHalf = 0x82000A08;           // f32
}  // namespace title

}  // namespace corvale::guest::world
