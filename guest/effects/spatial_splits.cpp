// The spatial trees' node work that the effect definitions hold: the
// subdivision test and the children of a node, the three splits (one
// algorithm over the node type's bounds getter, classifier, child access and
// bounds recompute), item removal, the descents to the node that keeps an
// item and the type-B split request.
#include <vector>

#include "guest/world/spatial_trees.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

using world::TreeNodeA;

namespace {

constexpr u32 kChildSlots = 3;
constexpr u32 kBox = 32;

u32 ChildSlot(u32 node, u32 slot) { return node + offsetof(TreeNodeA, children) + 4 * slot; }

// A chooser's answer as a child slot: negative and anything past the last of
// the three slots keep the item in the node (a larger answer would index a
// word past the node).
bool IsChildSlot(s32 answer) { return answer >= 0 && answer < static_cast<s32>(kChildSlots); }

// What one node type's split and descent call.
struct NodeForm {
  u32 item_bounds;         // (item or object, 32-byte box out)
  bool bounds_of_object;   // the bounds are the object's at the item's +0
  u32 classify;            // (node, box) -> s32 child slot
  u32 child;               // (node, slot) -> child
  bool child_is_node;      // a child access that fails answers the node itself (else 0)
  u32 recompute;           // (node)
};

constexpr NodeForm kSlotChoiceForm{AddressOf(guest::world::routine::GetObjectWorldBox), true,
                                   AddressOf(guest::render::routine::TreeNodeAChooseChildSlot),
                                   AddressOf(guest::effects::routine::TreeNodeAGetOrCreateChild), true,
                                   AddressOf(guest::render::routine::TreeNodeARecomputeBounds)};
constexpr NodeForm kFormA{AddressOf(guest::render::routine::BuildRadiusBounds), false,
                          AddressOf(guest::world::routine::PartitionNodeChildSlotForBox),
                          AddressOf(guest::effects::routine::TreeNodeAGetOrCreateChild), true,
                          AddressOf(guest::world::routine::TreeNodeAUpdateBox)};
constexpr NodeForm kFormB{AddressOf(guest::render::routine::MeshTriangleComputeBounds), true,
                          AddressOf(guest::render::routine::TreeNodeBClassifyItem),
                          AddressOf(guest::effects::routine::TreeNodeBGetOrCreateChild), false,
                          AddressOf(guest::render::routine::TreeNodeBRecomputeBounds)};

void ItemBounds(Guest& g, u32 item, u32 box, const NodeForm& form) {
  g.CallAt(form.item_bounds, form.bounds_of_object ? g.Read<u32>(item) : item, box);
}

// The node the item goes to for a child slot: the child, or the node itself
// when the child cannot be had.
u32 TargetOf(Guest& g, u32 node, s32 slot, const NodeForm& form) {
  const u32 child = g.CallAt<u32>(form.child, node, slot);
  return child != 0 ? child : node;
}

// Node split. The item ring is read at most as far as the node's item count,
// so a ring that never comes back to its head ends there; a node without items
// is left as it is (the centre would divide by a zero count).
void SplitNode(Guest& g, u32 node, const NodeForm& form) {
  const u32 limit = g.At<TreeNodeA>(node).item_count;
  if (g.At<TreeNodeA>(node).items == 0 || limit == 0) return;
  GuestFrame frame(g, kBox);
  const u32 box = frame.Locals();

  // Centre: the mean of the items' box centres, in single precision lane by lane.
  float centre[4] = {0, 0, 0, 0};
  u32 count = 0;
  world::WalkItemRing(g, node, [&](u32 item) {
    ItemBounds(g, item, box, form);
    EnterScalarFloatMode(g.ctx);
    const float half = g.Read<float>(guest::core::title::kFloatHalf);
    for (u32 k = 0; k < 4; ++k) {
      centre[k] = centre[k] + (g.Read<float>(box + 4 * k) + g.Read<float>(box + 16 + 4 * k)) * half;
    }
    ++count;
    return true;
  });
  EnterScalarFloatMode(g.ctx);
  const float scale = g.Read<float>(guest::core::title::kFloatOne) / static_cast<float>(count);
  for (u32 k = 0; k < 4; ++k) g.Write<float>(node + offsetof(TreeNodeA, split) + 4 * k, centre[k] * scale);
  g.At<TreeNodeA>(node).has_children = 1;
  if (g.At<TreeNodeA>(node).box_valid == 0) g.CallAt(form.recompute, node);

  // Axis: x or y only with a strictly greatest extent; every tie gives z.
  EnterScalarFloatMode(g.ctx);
  float e[3];
  for (u32 k = 0; k < 3; ++k) e[k] = g.Read<float>(node + 16 + 4 * k) - g.Read<float>(node + 4 * k);
  const u32 axis = (e[0] > e[1] && e[0] > e[2]) ? 0 : (e[1] > e[0] && e[1] > e[2]) ? 1 : 2;
  g.At<TreeNodeA>(node).axis = axis;

  // Distribution: the items leave the node in ring order into their buckets.
  std::vector<u32> buckets[kChildSlots], keep;
  const u32 head = node + offsetof(TreeNodeA, items);
  for (u32 taken = 0; taken < count && g.Read<u32>(head) != 0; ++taken) {
    const u32 item = g.Read<u32>(head);
    ItemBounds(g, item, box, form);
    const s32 slot = g.CallAt<s32>(form.classify, node, box);
    g.Call(guest::world::routine::OwnedRingRemove, node, item);
    (IsChildSlot(slot) ? buckets[slot] : keep).push_back(item);
  }
  for (const u32 item : keep) g.Call(guest::world::routine::OwnedRingAdd, node, item);
  u32 filled = 0;
  for (const auto& bucket : buckets) filled += bucket.empty() ? 0 : 1;
  for (u32 slot = 0; slot < kChildSlots; ++slot) {
    if (buckets[slot].empty()) continue;
    const u32 target = filled == 1 ? node : TargetOf(g, node, static_cast<s32>(slot), form);
    for (const u32 item : buckets[slot]) g.Call(guest::world::routine::OwnedRingAdd, target, item);
  }
  for (u32 slot = 0; slot < kChildSlots; ++slot) {
    if (const u32 child = g.Read<u32>(ChildSlot(node, slot))) g.CallAt(form.recompute, child);
  }
}

// The deepest node whose chooser keeps the item, from `node` down. A child
// that cannot be had (the access answers the node itself or 0) ends the
// descent at the current node.
u32 Descend(Guest& g, u32 node, u32 box, const NodeForm& form) {
  for (;;) {
    const s32 slot = g.CallAt<s32>(form.classify, node, box);
    if (!IsChildSlot(slot)) return node;
    const u32 child = g.CallAt<u32>(form.child, node, slot);
    if (child == 0 || child == node) return node;
    node = child;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Node children and the subdivision test

// An unsplit node with at least 5 items; its bounds are brought up to date
// first, whatever the answer.
u32 TreeNodeAShouldSubdivide(Guest& g, u32 node) {
  if (g.At<TreeNodeA>(node).has_children != 0) return 0;
  if (g.At<TreeNodeA>(node).box_valid == 0) g.Call(guest::render::routine::TreeNodeARecomputeBounds, node);
  return g.At<TreeNodeA>(node).item_count >= 5 ? 1 : 0;
}
GUEST_FUNCTION(0x82122B98, TreeNodeAShouldSubdivide);

// The child in the slot, made when the slot is empty; the node itself for a
// slot outside 0..2 or when no child can be made (the slot then stays 0).
u32 TreeNodeAGetOrCreateChild(Guest& g, u32 node, s32 slot) {
  if (!IsChildSlot(slot)) return node;
  const u32 at = ChildSlot(node, static_cast<u32>(slot));
  if (const u32 child = g.Read<u32>(at)) return child;
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), node);
  const u32 child = g.Call(guest::render::routine::TreeNodeACreate, node, frame.Locals());
  g.Write<u32>(at, child);
  return child != 0 ? child : node;
}
GUEST_FUNCTION(0x82122E08, TreeNodeAGetOrCreateChild);

// The type-B twin: 0 for a slot outside 0..2 and when no child can be made.
u32 TreeNodeBGetOrCreateChild(Guest& g, u32 node, s32 slot) {
  if (!IsChildSlot(slot)) return 0;
  const u32 at = ChildSlot(node, static_cast<u32>(slot));
  if (const u32 child = g.Read<u32>(at)) return child;
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), node);
  const u32 child = g.Call(guest::render::routine::TreeNodeBCreateChild, node, frame.Locals());
  g.Write<u32>(at, child);
  return child;
}
GUEST_FUNCTION(0x82122E78, TreeNodeBGetOrCreateChild);

// ---------------------------------------------------------------------------
// Splits

// The scene renderer's split: bounds of each item's object, the render
// objects' slot choice and bounds recompute.
void TreeNodeASplitBySlotChoice(Guest& g, u32 node) { SplitNode(g, node, kSlotChoiceForm); }
GUEST_FUNCTION(0x82133B60, TreeNodeASplitBySlotChoice);

// The renderable classes' split of a type-A node: the items' own bounds, the
// registry's classifier and bounds update.
void TreeNodeASplit(Guest& g, u32 node) { SplitNode(g, node, kFormA); }
GUEST_FUNCTION(0x82122EE8, TreeNodeASplit);

void TreeNodeBSplit(Guest& g, u32 node) { SplitNode(g, node, kFormB); }
GUEST_FUNCTION(0x82123AA8, TreeNodeBSplit);

// Unlinks the item; with `invalidate` the node and every ancestor lose their
// bounds and the node is handed on to be reorganised. Always 1.
u32 TreeNodeRemoveItem(Guest& g, u32 node, u32 item, u8 invalidate) {
  g.Call(guest::world::routine::OwnedRingRemove, node, item);
  if (invalidate != 0) {
    for (u32 n = node; n != 0; n = g.At<TreeNodeA>(n).parent) g.At<TreeNodeA>(n).box_valid = 0;
    g.CallAt(AddressOf(guest::render::routine::LinkEntityPair), node);
  }
  return 1;
}
GUEST_FUNCTION(0x82122348, TreeNodeRemoveItem);

// ---------------------------------------------------------------------------
// Descents and split requests

u32 TreeNodeADescendForItem(Guest& g, u32 node, u32 box) { return Descend(g, node, box, kSlotChoiceForm); }
GUEST_FUNCTION(0x82133B08, TreeNodeADescendForItem);
u32 TreeNodeADescendForItemB(Guest& g, u32 node, u32 box) { return Descend(g, node, box, kFormA); }
GUEST_FUNCTION(0x82133ED0, TreeNodeADescendForItemB);
u32 TreeNodeBDescendForItem(Guest& g, u32 node, u32 box) { return Descend(g, node, box, kFormB); }
GUEST_FUNCTION(0x82133F28, TreeNodeBDescendForItem);

// {+0 node, +4 request byte}: a node not split yet is split when asked and
// when the split test wants it.
u32 SplitTreeNodeBIfDue(Guest& g, u32 record, u32 node, u8 request) {
  g.Write<u32>(record, node);
  g.Write<u8>(record + 4, request);
  if (node != 0 && request != 0 && g.At<TreeNodeA>(node).has_children == 0 &&
      g.Call(guest::render::routine::TreeNodeBNeedsUpdate, node) != 0) {
    g.Call(guest::effects::routine::TreeNodeBSplit, node);
  }
  return record;
}
GUEST_FUNCTION(0x82142A48, SplitTreeNodeBIfDue);

}  // namespace corvale::guest::effects
