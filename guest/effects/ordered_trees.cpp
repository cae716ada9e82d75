// The balanced trees of the effect definitions: the sorted tree's insert and
// remove, and the ordered-tree family over the link offsets 4, 16 and 20
// (insertion with rebalancing, erase, find-or-insert of keyed records and
// find-or-insert with rebalancing). One insertion fix-up and one erase serve
// every layout; the rotations are the render objects' own.
#include <cstring>

#include "guest/render/ordered_trees.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {

using render::ordered_tree::Links;

namespace {

struct Rotations {
  u32 left;
  u32 right;
};
constexpr Rotations kSortedRotations{AddressOf(guest::render::routine::SortedTreeRotateLeft),
                                     AddressOf(guest::render::routine::SortedTreeRotateRight)};
constexpr Rotations kRotations4{AddressOf(guest::render::routine::OrderedTree4RotateLeft),
                                AddressOf(guest::render::routine::OrderedTree4RotateRight)};
constexpr Rotations kRotations16{AddressOf(guest::render::routine::OrderedTree16RotateLeft),
                                 AddressOf(guest::render::routine::OrderedTree16RotateRight)};
constexpr Rotations kRotations20{AddressOf(guest::render::routine::OrderedTree20RotateLeft),
                                 AddressOf(guest::render::routine::OrderedTree20RotateRight)};

// The red-black insertion fix-up from a newly linked red node. Colours change
// through bit 0 of the parent words only. A red node without a grandparent (a
// red root, which a sound tree never has) ends the walk.
template <u32 L>
void InsertFixUp(Guest& g, u32 tree, u32 node, const Rotations& rotate) {
  using T = Links<L>;
  for (;;) {
    u32 parent = T::Parent(g, node);
    if (parent == 0 || T::IsBlack(g, parent)) break;
    const u32 grand = T::Parent(g, parent);
    if (grand == 0) break;
    const bool parent_left = T::Left(g, grand) == parent;
    const u32 uncle = parent_left ? T::Right(g, grand) : T::Left(g, grand);
    if (T::IsRed(g, uncle)) {
      T::SetBlack(g, parent);
      T::SetBlack(g, uncle);
      T::SetRed(g, grand);
      node = grand;
      continue;
    }
    if (parent_left && T::Right(g, parent) == node) {
      node = parent;
      g.CallAt(rotate.left, tree, node);
    } else if (!parent_left && T::Left(g, parent) == node) {
      node = parent;
      g.CallAt(rotate.right, tree, node);
    }
    parent = T::Parent(g, node);
    const u32 top = T::Parent(g, parent);
    T::SetBlack(g, parent);
    T::SetRed(g, top);
    g.CallAt(parent_left ? rotate.right : rotate.left, tree, top);
  }
  if (const u32 root = g.Read<u32>(tree)) T::SetBlack(g, root);
}

// Rotates the node down-left until it has no right child, then puts its left
// child in its place. No recolouring follows: the tree keeps its order but
// may lose its balance until later inserts. The node itself is released by
// the caller.
template <u32 L>
void Unlink(Guest& g, u32 tree, u32 node, u32 rotate_left) {
  using T = Links<L>;
  while (T::Right(g, node) != 0) g.CallAt(rotate_left, tree, node);
  const u32 parent = T::Parent(g, node);
  const u32 child = T::Left(g, node);
  T::Replace(g, tree, parent, node, child);
  if (child == 0) return;
  T::SetParent(g, child, parent);
  if (parent == 0) T::SetBlack(g, child);
}

void Uncount(Guest& g, u32 tree) { g.Write<u32>(tree + 4, g.Read<u32>(tree + 4) - 1); }

// Runs an insert step that reports a new node through a byte of this frame,
// then the fix-up when it linked one.
template <u32 L, class Step>
u32 InsertThenFixUp(Guest& g, u32 tree, const Rotations& rotate, Step step) {
  GuestFrame frame(g, 16);
  const u32 inserted = frame.Locals();
  g.Write<u8>(inserted, 0);
  const u32 node = step(inserted);
  if (g.Read<u8>(inserted) != 0 && node != 0) InsertFixUp<L>(g, tree, node, rotate);
  return node;
}

// Find-or-insert of a keyed record (the +16 layout by the record comparator,
// the +20 layout by the u32 at +16): new nodes are linked red, unbalanced. A
// new key is counted even when its node cannot be made.
template <u32 L>
u32 FindOrInsert(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing, u32 inserted, u32 maker) {
  using T = Links<L>;
  g.Write<u8>(inserted, 0);
  auto order = [&](u32 node) -> s32 {
    if constexpr (L == 16) {
      return g.Call(guest::platform::routine::CompareTreeRecord, record, node);
    } else {
      const u32 key = g.Read<u32>(record + 16), node_key = g.Read<u32>(node + 16);
      return node_key > key ? -1 : node_key < key ? 1 : 0;
    }
  };
  u32 parent = 0;
  bool left = false;
  for (u32 node = g.Read<u32>(tree); node != 0;) {
    const s32 o = order(node);
    if (o == 0) {
      if (overwrite != 0) {
        std::memmove(g.Host(node), g.Host(record), L);
        return node;
      }
      return return_existing != 0 ? node : 0;
    }
    parent = node;
    left = o < 0;
    node = left ? T::Left(g, node) : T::Right(g, node);
  }
  g.Write<u32>(tree + 4, g.Read<u32>(tree + 4) + 1);
  g.Write<u8>(inserted, 1);
  const u32 node = g.CallAt<u32>(maker, tree, record);
  if (node == 0) return 0;
  if (parent == 0) {
    g.Write<u32>(tree, node);
  } else {
    left ? T::SetLeft(g, parent, node) : T::SetRight(g, parent, node);
    T::SetParent(g, node, parent);
  }
  return node;
}

}  // namespace

// ---------------------------------------------------------------------------
// The sorted tree (links at +96)

u32 SortedTreeInsert(Guest& g, u32 tree, u32 key, u8 replace, u8 return_existing) {
  return InsertThenFixUp<96>(g, tree, kSortedRotations, [&](u32 linked) {
    return g.Call(guest::render::routine::SortedTreeLocateOrLink, tree, key, replace, return_existing, linked);
  });
}
GUEST_FUNCTION(0x82121BC0, SortedTreeInsert);

void SortedTreeRemove(Guest& g, u32 tree, u32 node) {
  Unlink<96>(g, tree, node, kSortedRotations.left);
  g.Call(guest::objects::routine::ObjectFreeFrom, tree + 8, node);
  Uncount(g, tree);
}
GUEST_FUNCTION(0x82121DE0, SortedTreeRemove);

// ---------------------------------------------------------------------------
// Ordered trees

u32 OrderedTree4InsertRebalance(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing) {
  return InsertThenFixUp<4>(g, tree, kRotations4, [&](u32 inserted) {
    return g.Call(guest::render::routine::OrderedTree4InsertUnbalanced, tree, record, overwrite, return_existing, inserted);
  });
}
GUEST_FUNCTION(0x82121EF0, OrderedTree4InsertRebalance);

u32 OrderedTree16InsertRebalance(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing) {
  return InsertThenFixUp<16>(g, tree, kRotations16, [&](u32 inserted) {
    return g.Call(guest::render::routine::OrderedTree16InsertUnbalanced, tree, record, overwrite, return_existing, inserted);
  });
}
GUEST_FUNCTION(0x821223B8, OrderedTree16InsertRebalance);

u32 OrderedTree16InsertRebalanceB(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing) {
  return InsertThenFixUp<16>(g, tree, kRotations16, [&](u32 inserted) {
    return g.Call(guest::render::routine::OrderedTree16InsertUnbalancedB, tree, record, overwrite, return_existing, inserted);
  });
}
GUEST_FUNCTION(0x821225D8, OrderedTree16InsertRebalanceB);

void OrderedTree4Erase(Guest& g, u32 tree, u32 node) {
  Unlink<4>(g, tree, node, kRotations4.left);
  g.Call(guest::objects::routine::ObjectFreeFrom, tree + 8, node);
  Uncount(g, tree);
}
GUEST_FUNCTION(0x82122110, OrderedTree4Erase);

void OrderedTree16Erase(Guest& g, u32 tree, u32 node) {
  Unlink<16>(g, tree, node, kRotations16.left);
  g.Call(guest::objects::routine::ObjectFreeFrom, tree + 8, node);
  Uncount(g, tree);
}
GUEST_FUNCTION(0x821227F8, OrderedTree16Erase);

// The node goes on the header's free list (+12) and the live count (+24) drops.
void OrderedTree20Erase(Guest& g, u32 tree, u32 node) {
  Unlink<20>(g, tree, node, kRotations20.left);
  g.Write<u32>(node, g.Read<u32>(tree + 12));
  g.Write<u32>(tree + 12, node);
  g.Write<u32>(tree + 24, g.Read<u32>(tree + 24) - 1);
  Uncount(g, tree);
}
GUEST_FUNCTION(0x82122220, OrderedTree20Erase);

u32 OrderedTree16FindOrInsert(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing, u32 inserted) {
  return FindOrInsert<16>(g, tree, record, overwrite, return_existing, inserted, AddressOf(guest::render::routine::OrderedTreeMakeNode16));
}
GUEST_FUNCTION(0x82122908, OrderedTree16FindOrInsert);

u32 OrderedTree20FindOrInsert(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing, u32 inserted) {
  return FindOrInsert<20>(g, tree, record, overwrite, return_existing, inserted, AddressOf(guest::render::routine::OrderedTreeMakeNode20));
}
GUEST_FUNCTION(0x82122A50, OrderedTree20FindOrInsert);

u32 OrderedTree16FindOrInsertRebalance(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing) {
  return InsertThenFixUp<16>(g, tree, kRotations16, [&](u32 inserted) {
    return g.Call(guest::effects::routine::OrderedTree16FindOrInsert, tree, record, overwrite, return_existing, inserted);
  });
}
GUEST_FUNCTION(0x821336C8, OrderedTree16FindOrInsertRebalance);

u32 OrderedTree20FindOrInsertRebalance(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing) {
  return InsertThenFixUp<20>(g, tree, kRotations20, [&](u32 inserted) {
    return g.Call(guest::effects::routine::OrderedTree20FindOrInsert, tree, record, overwrite, return_existing, inserted);
  });
}
GUEST_FUNCTION(0x821338E8, OrderedTree20FindOrInsertRebalance);

// The navigation mesh's zone map: the byte-keyed find-or-insert followed by
// the red-black fix-up of the +16 layout (parent +16, children +20/+24).
u32 NavZoneMapInsert(Guest& g, u32 map, u32 entry, u8 replace, u8 return_existing) {
  return InsertThenFixUp<16>(g, map, kRotations16, [&](u32 inserted) {
    return g.Call(guest::render::routine::ByteKeyTreeFindOrInsert, map, entry, replace, return_existing, inserted);
  });
}
GUEST_FUNCTION(0x8215AF80, NavZoneMapInsert);

}  // namespace corvale::guest::effects
