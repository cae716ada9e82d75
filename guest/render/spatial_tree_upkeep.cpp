// Upkeep of the spatial trees: placing an object again after its bounds
// changed (the bounds-node form and the two tree-entry forms share one
// climb-and-descend), the scope that splits a crowded leaf, and the
// registry's byte-keyed search tree.
#include <unordered_set>
#include <vector>

#include "guest/kit/log_once.h"
#include "guest/render/spatial_trees.h"
#include "guest/world/spatial_trees.h"
#include "guest/effects/routines.h"
#include "guest/console/routines.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

// The routines one placement form calls.
struct PlacementForm {
  bool box_of_object_word;  // the box comes from the object at the entry's +0 (else from the argument itself)
  u32 box_of;               // (object, box out)
  u32 refresh;              // (node): recompute a node box that is not valid
  u32 find_home;            // (start node, box) -> node
  u32 move;                 // (owner, object or entry, node)
  u32 grow;                 // (node, box): after an in-place update
};

constexpr PlacementForm kBoundsNodePlacement{false, AddressOf(guest::render::routine::BuildRadiusBounds), AddressOf(guest::world::routine::TreeNodeAUpdateBox),
                                             AddressOf(guest::effects::routine::TreeNodeADescendForItemB), AddressOf(guest::render::routine::BoundsNodeMoveObject),
                                             AddressOf(guest::platform::routine::NodeChainInvalidateUnlessEnclosing)};
constexpr PlacementForm kEntryPlacementA{true, AddressOf(guest::world::routine::GetObjectWorldBox), AddressOf(guest::render::routine::TreeNodeARecomputeBounds),
                                         AddressOf(guest::effects::routine::TreeNodeADescendForItem), AddressOf(guest::render::routine::TreeNodeAMoveItem),
                                         AddressOf(guest::platform::routine::NodeChainInvalidateUnlessEnclosing)};
constexpr PlacementForm kEntryPlacementB{true, AddressOf(guest::render::routine::MeshTriangleComputeBounds), AddressOf(guest::render::routine::TreeNodeBRecomputeBounds),
                                         AddressOf(guest::effects::routine::TreeNodeBDescendForItem), AddressOf(guest::render::routine::TreeNodeBMoveItem),
                                         AddressOf(guest::platform::routine::NodeChainInvalidateUnlessEnclosing)};

void RefreshNode(Guest& g, u32 node, const PlacementForm& form) {
  if (g.Read<u8>(node + 79) == 0) g.CallAt(form.refresh, node);
}

// Unchanged bounds end the call after the comparison. The climb stops at the
// first ancestor whose box holds the new bounds, or at the root.
void Place(Guest& g, u32 node, u32 placed, const PlacementForm& form) {
  GuestFrame frame(g, 32);
  const u32 box = frame.Locals();
  g.CallAt(form.box_of, form.box_of_object_word ? g.Read<u32>(placed) : placed, box);
  if (g.Call(guest::render::routine::CompareRows2Masked, node, box) != 0) return;
  u32 climb = node;
  RefreshNode(g, climb, form);
  while (g.Read<u32>(climb + 52) != 0 && g.Call(guest::math::routine::BoxesOverlap, climb, box) != 2) {
    climb = g.Read<u32>(climb + 52);
    RefreshNode(g, climb, form);
  }
  const u32 home = g.CallAt<u32>(form.find_home, climb, box);
  if (home == node) {
    g.Call(guest::platform::routine::NodeChainUpdateEnabled, node, box);
    g.CallAt(form.grow, node, box);
    return;
  }
  g.CallAt(form.move, g.Read<u32>(placed + 4), placed, home);
  g.CallAt(AddressOf(guest::render::routine::LinkEntityPair), node);
}

}  // namespace

void BoundsNodeUpdatePlacement(Guest& g, u32 node, u32 object) { Place(g, node, object, kBoundsNodePlacement); }
GUEST_FUNCTION(0x8214F390, BoundsNodeUpdatePlacement);
void TreeNodeAReinsert(Guest& g, u32 node, u32 entry) { Place(g, node, entry, kEntryPlacementA); }
GUEST_FUNCTION(0x8214F2A8, TreeNodeAReinsert);
void TreeNodeBReinsert(Guest& g, u32 node, u32 entry) { Place(g, node, entry, kEntryPlacementB); }
GUEST_FUNCTION(0x8214F478, TreeNodeBReinsert);

// ---------------------------------------------------------------------------
// The split scope: {+0 node, +4 split flag byte}.

namespace {
void SplitIfCrowded(Guest& g, u32 node) {
  if (g.Read<u8>(node + 78) == 0 && g.Call(guest::effects::routine::TreeNodeAShouldSubdivide, node) != 0) {
    g.CallAt(AddressOf(guest::effects::routine::TreeNodeASplitBySlotChoice), node);
  }
}
}  // namespace

u32 NodeSplitScopeBegin(Guest& g, u32 scope, u32 node, u8 split) {
  g.Write<u32>(scope, node);
  g.Write<u8>(scope + 4, split);
  if (node != 0 && split != 0) SplitIfCrowded(g, node);
  return scope;
}
GUEST_FUNCTION(0x8214F230, NodeSplitScopeBegin);

void NodeSplitScopeEnd(Guest& g, u32 scope, u32 box) {
  const u32 node = g.Read<u32>(scope);
  if (g.Read<u8>(scope + 4) != 0) SplitIfCrowded(g, node);
  g.Call(guest::platform::routine::TreeNodeAGetBounds, node, box);
}
GUEST_FUNCTION(0x8214F1D0, NodeSplitScopeEnd);

// ---------------------------------------------------------------------------
// The byte-keyed tree: +0 root, +4 node count; nodes of 28 bytes {+0 key byte,
// +4 entry list, +8 value word, +16 parent | flag bit 0, +20 left, +24 right}.

namespace {

constexpr u32 kByteNodeParent = 16;
constexpr u32 kByteNodeLeft = 20;
constexpr u32 kByteNodeRight = 24;

u32 NewByteKeyNode(Guest& g, u32 key_record) {
  const u32 node = g.Call(guest::console::routine::AlignedAlloc, 28u, 4u);
  if (node != 0) g.Call(guest::render::routine::ListRecord28CopyConstruct, node, key_record);
  return node;
}

// The node of the key, or 0; `parent` and `link` tell where a new node goes.
u32 SearchByteKey(const Guest& g, u32 tree, u8 key, u32* parent = nullptr, u32* link = nullptr) {
  u32 node = g.Read<u32>(tree);
  u32 above = 0, at = tree;
  while (node != 0) {
    const u8 n = g.Read<u8>(node);
    if (key == n) return node;
    above = node;
    at = node + (key < n ? kByteNodeLeft : kByteNodeRight);
    node = g.Read<u32>(at);
  }
  if (parent) *parent = above;
  if (link) *link = at;
  return 0;
}

}  // namespace

// An insertion is counted (node count and out flag) even when the node's
// allocation fails; the tree then holds no node for the key.
u32 ByteKeyTreeFindOrInsert(Guest& g, u32 tree, u32 key_record, u8 replace, u8 return_existing, u32 inserted) {
  g.Write<u8>(inserted, 0);
  const u8 key = g.Read<u8>(key_record);
  if (g.Read<u32>(tree) == 0) {
    g.Write<u32>(tree + 4, 1);
    g.Write<u8>(inserted, 1);
    const u32 node = NewByteKeyNode(g, key_record);
    g.Write<u32>(tree, node);
    return node;
  }
  u32 parent = 0, link = 0;
  if (const u32 node = SearchByteKey(g, tree, key, &parent, &link)) {
    if (replace != 0) {
      g.Call(guest::world::routine::FreeLinkedEntries, node + 4);
      g.Write<u8>(node, key);
      g.Write<u32>(node + 4, 0);
      g.Write<u32>(node + 8, 0);
      g.Call(guest::effects::routine::CopyLinkedListRecord, node + 4, key_record + 4);
      return node;
    }
    return return_existing != 0 ? node : 0;
  }
  g.Write<u32>(tree + 4, g.Read<u32>(tree + 4) + 1);
  g.Write<u8>(inserted, 1);
  const u32 node = NewByteKeyNode(g, key_record);
  g.Write<u32>(link, node);
  if (node != 0) {
    g.Write<u32>(node + kByteNodeParent, parent | (g.Read<u32>(node + kByteNodeParent) & 1));
  }
  return node;
}
GUEST_FUNCTION(0x82156F50, ByteKeyTreeFindOrInsert);

// The key's list is a pointer set (entries +0 object, +4 parent, +8 and +12
// the smaller and larger children): every listed object is read into the
// walk first and then dropped in the set's order, smallest first: from the
// last of the chain of smaller children on, each next entry the set's
// iterator step gives. An entry met twice (a damaged set) ends the walk, so
// it cannot loop.
void ByteKeyRegistryRemoveKey(Guest& g, u32 registry, u8 key) {
  const u32 tree = registry + 24;
  const u32 node = SearchByteKey(g, tree, key);
  if (node == 0) return;
  std::vector<u32> objects;
  std::unordered_set<u32> seen;
  u32 first = g.Read<u32>(node + 4);
  while (first != 0 && seen.insert(first).second && g.Read<u32>(first + 8) != 0) first = g.Read<u32>(first + 8);
  seen.clear();
  GuestFrame frame(g, 16);
  const u32 iterator = frame.Locals();
  g.Write<u32>(iterator, first);
  for (u32 entry = first; entry != 0; entry = g.Read<u32>(iterator)) {
    if (!seen.insert(entry).second) {
      GUEST_LOG_ONCE(kWarning, "corvale: the object set of a byte-keyed registry entry meets entry {:08X} twice; the rest is not dropped",
                     entry);
      break;
    }
    objects.push_back(g.Read<u32>(entry));
    g.Call(guest::world::routine::TreeIteratorNext, iterator);
  }
  for (const u32 object : objects) g.Call(guest::render::routine::NavMeshRemoveCell, registry, object);
  g.Call(guest::world::routine::FreeLinkedEntries, node + 4);
  g.Call(guest::render::routine::ByteKeyTreeRemoveNode, tree, node);
}
GUEST_FUNCTION(0x82151B98, ByteKeyRegistryRemoveKey);

}  // namespace corvale::guest::render
