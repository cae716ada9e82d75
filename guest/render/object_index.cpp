// The object index: removing an object's entry from the keyed map and its
// tree node's ring, moving an entry to the node that fits the object's box,
// erasing a node of the entry-list map; and the render lists' upkeep:
// emptying an owner's three trees and pools, detaching a source's queued
// items.
#include "guest/console/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/ordered_trees.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/spatial_trees.h"

namespace corvale::guest::render {

using world::TreeNodeA;

namespace {

constexpr u32 kIndexMap = 8;     // the u32 map header of the index
constexpr u32 kEntryOwner = 4;   // the tree node whose ring holds the entry
constexpr u32 kBoxSize = 32;

}  // namespace

// ---------------------------------------------------------------------------
// Object index

// (index, address of the key word, invalidate): the object's entry leaves its
// node's ring (the node and its ancestors invalidated when asked) and the map.
// A key the map does not hold changes nothing; a search longer than the map's
// count is a damaged map and finds nothing.
void KeyTreeFind(Guest& g, u32 index, u32 key_word, u32 invalidate) {
  using T = ordered_tree::Links<16>;
  const u32 key = g.Read<u32>(key_word);
  const u32 count = g.Read<u32>(index + kIndexMap + 4);
  u32 entry = g.Read<u32>(index + kIndexMap);
  for (u32 step = 0; entry != 0 && g.Read<u32>(entry) != key; ++step) {
    if (step == count) {
      GUEST_LOG_ONCE(kWarning, "corvale: an object index search ran past the index's {} entries (a damaged map); nothing removed", count);
      return;
    }
    entry = g.Read<u32>(entry) < key ? T::Right(g, entry) : T::Left(g, entry);
  }
  if (entry == 0) return;
  const u32 node = g.Read<u32>(entry + kEntryOwner);
  g.Call(guest::world::routine::OwnedRingRemove, node, entry);
  if ((invalidate & 0xFF) != 0) world::InvalidateNodeChain(g, node);
  g.Call(guest::effects::routine::OrderedTree16Erase, index + kIndexMap, entry);
}
GUEST_FUNCTION(0x821409E8, KeyTreeFind);

// (node holding the entry, entry, root): the entry goes to the node that fits
// the object's box now; that node's chain takes the box in, the old node's
// chain is invalidated. The old node stays even when it is now empty.
void BoundsNodeMoveObject(Guest& g, u32 old_node, u32 entry, u32 root) {
  g.Call(guest::world::routine::OwnedRingRemove, old_node, entry);
  GuestFrame frame(g, kBoxSize);
  const u32 box = frame.Locals();
  g.Call(guest::render::routine::BuildRadiusBounds, entry, box);
  const u32 node = g.Call(guest::effects::routine::TreeNodeADescendForItemB, root, box);
  g.Call(guest::world::routine::OwnedRingAdd, node, entry);
  g.Call(guest::platform::routine::NodeChainUpdateEnabled, node, box);
  world::InvalidateNodeChain(g, old_node);
}
GUEST_FUNCTION(0x82140DE0, BoundsNodeMoveObject);

// (map, node): the node is rotated down until it has no right child, its left
// child takes its place (a new root is black, with no parent), its entry list
// and the node are freed and the count drops. No rebalancing follows. The
// rotations stop after the map's count (each lifts a node above this one).
void ByteKeyTreeRemoveNode(Guest& g, u32 map, u32 node) {
  using T = ordered_tree::Links<16>;
  const u32 count = g.Read<u32>(map + 4);
  for (u32 step = 0; T::Right(g, node) != 0; ++step) {
    if (step == count) {
      GUEST_LOG_ONCE(kWarning, "corvale: an entry-list map node kept a right child through {} rotations (a damaged map); it is not removed", count);
      return;
    }
    g.Call(guest::render::routine::OrderedTree16RotateLeft, map, node);
  }
  const u32 parent = T::Parent(g, node), left = T::Left(g, node);
  if (parent != 0) {
    T::Left(g, parent) == node ? T::SetLeft(g, parent, left) : T::SetRight(g, parent, left);
    if (left != 0) T::SetParent(g, left, parent);
  } else {
    g.Write<u32>(map, left);
    if (left != 0) {
      T::SetParent(g, left, 0);
      T::SetBlack(g, left);
    }
  }
  g.Call(guest::world::routine::FreeLinkedEntries, node + 4);
  g.Call(guest::console::routine::AlignedFree, node);
  g.Write<u32>(map + 4, count - 1);
}
GUEST_FUNCTION(0x82140B18, ByteKeyTreeRemoveNode);

// ---------------------------------------------------------------------------
// Render list upkeep

namespace {
constexpr u32 kQueueHead = 256;       // of the source
constexpr u32 kPartners[] = {16, 20}; // of a queued item
constexpr u32 kOwnerTree = 28;        // the owner's sorted tree
}  // namespace

// (owner): the trees at +60, +40 and +8 are deleted from their roots with
// their node pools (slot + 8) released, the pool at +28 between the second
// and the third.
void DestroyBlockContents(Guest& g, u32 owner) {
  auto tree = [&](u32 slot) {
    g.Call(guest::render::routine::TreeNodeDeleteB, owner + slot, g.Read<u32>(owner + slot));
    g.Call(guest::world::routine::VectorTreeClear, owner + slot + 8);
  };
  tree(60);
  tree(40);
  g.Call(guest::world::routine::SortedTreeClear, owner + 28);
  tree(8);
}
GUEST_FUNCTION(0x82138F00, DestroyBlockContents);

// (owner, source): every item queued on the source loses its links and
// partners, leaves the owner's ring and the owner's sorted tree. The release
// steps take the item off the source's queue; when the head still names the
// item after its pass they did not, and the loop ends there instead of
// passing over it for ever.
void RemoveCellEntries(Guest& g, u32 owner, u32 source) {
  for (u32 item = g.Read<u32>(source + kQueueHead); item != 0;) {
    g.Call(guest::objects::routine::BodyContactFreeAllPoints, item);
    // A missing partner has nothing to detach from.
    for (const u32 at : kPartners) {
      if (const u32 partner = g.Read<u32>(item + at)) g.Call(guest::objects::routine::EdgeRingRemove, partner, item);
    }
    g.Call(guest::objects::routine::ObjectRing6Remove, owner, item);
    if (const u32 node = g.Call(guest::world::routine::SortedTreeFind, owner + kOwnerTree, item)) {
      g.Call(guest::effects::routine::SortedTreeRemove, owner + kOwnerTree, node);
    }
    const u32 next = g.Read<u32>(source + kQueueHead);
    if (next == item) {
      GUEST_LOG_ONCE(kWarning, "corvale: a queued render item stayed queued after its release; the source's queue is left there");
      return;
    }
    item = next;
  }
}
GUEST_FUNCTION(0x82139068, RemoveCellEntries);

}  // namespace corvale::guest::render
