// Items of the renderer's spatial trees: insertion into the deepest node that
// keeps an item's bounds, moves between nodes, the completion of a type-A
// split request; and two upkeep routines of the link structures: the removal
// of marked links from a node and the retirement of an entry.
#include <cstring>
#include <unordered_set>
#include <vector>

#include "guest/world/spatial_trees.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

using world::TreeNodeA;

namespace {

constexpr u32 kBox = 32;
constexpr u32 kPendingListCapacity = 16;

struct ItemForm {
  u32 bounds;             // (object or item, 32-byte box out)
  bool bounds_of_object;  // the object at the item's +0
  u32 descend;            // (root, box) -> node
};

constexpr ItemForm kItemA{AddressOf(guest::world::routine::GetObjectWorldBox), true,
                          AddressOf(guest::effects::routine::TreeNodeADescendForItem)};
constexpr ItemForm kItemAOwnBounds{AddressOf(guest::render::routine::BuildRadiusBounds), false,
                                   AddressOf(guest::effects::routine::TreeNodeADescendForItemB)};
constexpr ItemForm kItemB{AddressOf(guest::render::routine::MeshTriangleComputeBounds), true,
                          AddressOf(guest::effects::routine::TreeNodeBDescendForItem)};

void Insert(Guest& g, u32 root, u32 item, const ItemForm& form) {
  GuestFrame frame(g, kBox);
  const u32 box = frame.Locals();
  g.CallAt(form.bounds, form.bounds_of_object ? g.Read<u32>(item) : item, box);
  const u32 node = g.CallAt<u32>(form.descend, root, box);
  g.Call(guest::world::routine::OwnedRingAdd, node, item);
  g.Call(guest::platform::routine::NodeChainUpdateEnabled, node, box);
}

// The node the item left and its ancestors lose their bounds.
void Move(Guest& g, u32 current, u32 item, u32 root, const ItemForm& form) {
  g.Call(guest::world::routine::OwnedRingRemove, current, item);
  Insert(g, root, item, form);
  for (u32 n = current; n != 0; n = g.At<TreeNodeA>(n).parent) g.At<TreeNodeA>(n).box_valid = 0;
}

}  // namespace

void TreeNodeAInsertItem(Guest& g, u32 root, u32 item) { Insert(g, root, item, kItemA); }
GUEST_FUNCTION(0x82140C30, TreeNodeAInsertItem);
void TreeNodeAInsertItemB(Guest& g, u32 root, u32 item) { Insert(g, root, item, kItemAOwnBounds); }
GUEST_FUNCTION(0x82140C98, TreeNodeAInsertItemB);
void TreeNodeBInsertItem(Guest& g, u32 root, u32 item) { Insert(g, root, item, kItemB); }
GUEST_FUNCTION(0x82140D00, TreeNodeBInsertItem);
void TreeNodeAMoveItem(Guest& g, u32 current, u32 item, u32 root) { Move(g, current, item, root, kItemA); }
GUEST_FUNCTION(0x82140D68, TreeNodeAMoveItem);
void TreeNodeBMoveItem(Guest& g, u32 current, u32 item, u32 root) { Move(g, current, item, root, kItemB); }
GUEST_FUNCTION(0x82140E58, TreeNodeBMoveItem);

// {+0 node, +4 request byte}: a requested node not split yet is split when its
// split test wants it; then the node's bounds (brought up to date) go to `out`.
void TreeNodeACompleteSplitRequest(Guest& g, u32 record, u32 out) {
  const u32 node = g.Read<u32>(record);
  if (g.Read<u8>(record + 4) != 0 && g.At<TreeNodeA>(node).has_children == 0 &&
      g.Call(guest::world::routine::TreeNodeANeedsSplit, node) != 0) {
    g.Call(guest::effects::routine::TreeNodeASplit, node);
  }
  g.Call(guest::platform::routine::ChainNodeGetBounds, node, out);
}
GUEST_FUNCTION(0x82140ED0, TreeNodeACompleteSplitRequest);

// ---------------------------------------------------------------------------
// Marked links

namespace {

// Link: +16 first endpoint, +20 second endpoint, +40 next in the first
// endpoint's ring, +48 next in the second's, +64 u16 flags. Node: +256 first
// link of its ring.
constexpr u32 kFirstEnd = 16, kSecondEnd = 20, kNextOfFirst = 40, kNextOfSecond = 48, kLinkFlags = 64;
constexpr u32 kNodeLinks = 256;
constexpr u16 kMarked = 0x0001;

// Marked links are taken in batches of this many, walking the ring again
// until none is left (at most kMaxPasses walks).
constexpr u32 kBatch = 4096;
constexpr u32 kMaxPasses = 1024;

u32 NextInRing(const Guest& g, u32 node, u32 link) {
  return g.Read<u32>(link + (g.Read<u32>(link + kFirstEnd) == node ? kNextOfFirst : kNextOfSecond));
}

// The walk ends back at the first link, or at a link met before (a ring
// damaged into a loop that misses its start).
std::vector<u32> CollectMarked(const Guest& g, u32 node) {
  std::vector<u32> marked;
  std::unordered_set<u32> seen;
  const u32 first = g.Read<u32>(node + kNodeLinks);
  for (u32 link = first; link != 0 && marked.size() < kBatch && seen.insert(link).second;) {
    if ((g.Read<u16>(link + kLinkFlags) & kMarked) != 0) marked.push_back(link);
    link = NextInRing(g, node, link);
    if (link == first) break;
  }
  return marked;
}

}  // namespace

// Every marked link of the node leaves both endpoint rings, the owner's ring
// and the owner's sorted tree (+28), its attachments released.
void RemoveFlaggedLinks(Guest& g, u32 owner, u32 node) {
  for (u32 pass = 0; pass < kMaxPasses; ++pass) {
    const std::vector<u32> marked = CollectMarked(g, node);
    for (const u32 link : marked) {
      g.Call(guest::objects::routine::EdgeRingRemove, g.Read<u32>(link + kFirstEnd), link);
      if (const u32 second = g.Read<u32>(link + kSecondEnd)) g.Call(guest::objects::routine::EdgeRingRemove, second, link);
      g.Call(guest::objects::routine::BodyContactFreeAllPoints, link);
      g.Call(guest::objects::routine::ObjectRing6Remove, owner, link);
      if (const u32 tree_node = g.Call(guest::world::routine::SortedTreeFind, owner + 28, link)) {
        g.Call(guest::effects::routine::SortedTreeRemove, owner + 28, tree_node);
      }
    }
    if (marked.size() < kBatch) return;
  }
}
GUEST_FUNCTION(0x82138F80, RemoveFlaggedLinks);

// ---------------------------------------------------------------------------
// Entry retirement

// An entry with a word at +16 becomes a record of the pending list (the entry
// is kept); any other leaves the holder's search tree (+0 root; nodes keyed
// by the entry's address at +0, lower child +8, upper +12) and is freed.
void RetireEntry(Guest& g, u32 holder, u32 entry) {
  if (g.Read<u32>(entry + 16) != 0) {
    g.Write<u8>(guest::render::title::kPendingListTouched, 1);
    GuestFrame frame(g, 64);
    const u32 record = frame.Locals();
    std::memmove(g.Host(record), g.Host(entry), 16);
    std::memset(g.Host(record + 16), 0, 32);
    g.Write<u32>(record + 48, 0xFFFF0000u);
    g.Write<u8>(record + 52, 0);
    g.Call(guest::render::routine::PendingListAppend, record);
    return;
  }
  u32 node = g.Read<u32>(holder);
  while (node != 0) {
    const u32 key = g.Read<u32>(node);
    if (key == entry) {
      g.Call(guest::effects::routine::OrderedTree4Erase, holder, node);
      break;
    }
    node = g.Read<u32>(node + (key < entry ? 12 : 8));
  }
  g.Call(guest::objects::routine::ObjectFree, entry);
}
GUEST_FUNCTION(0x82137440, RetireEntry);

// The pending list: up to 16 records of 64 bytes; a full list drops the record.
void PendingListAppend(Guest& g, u32 record) {
  const u32 count = g.Read<u32>(guest::render::title::kPendingListCount);
  if (count >= kPendingListCapacity) return;
  std::memmove(g.Host(guest::render::title::kPendingList + 64 * count), g.Host(record), 64);
  g.Write<u32>(guest::render::title::kPendingListCount, count + 1);
}
GUEST_FUNCTION(0x820BA3A8, PendingListAppend);

}  // namespace corvale::guest::render
