// The render objects' tree primitives that the effect definitions' balanced
// trees are built on: the rotations of every link layout, the sorted tree's
// locate-or-link, the unbalanced find-or-insert of the u32 set and map and the
// pooled trees' node makers and clears.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/kit/log_once.h"
#include "guest/render/ordered_trees.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/typed_arrays.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

using namespace ordered_tree;

// ---------------------------------------------------------------------------
// Rotations

void SortedTreeRotateLeft(Guest& g, u32 tree, u32 node) { RotateLeft<96>(g, tree, node); }
GUEST_FUNCTION(0x82108C28, SortedTreeRotateLeft);
void SortedTreeRotateRight(Guest& g, u32 tree, u32 node) { RotateRight<96>(g, tree, node); }
GUEST_FUNCTION(0x82108CF8, SortedTreeRotateRight);
void OrderedTree4RotateLeft(Guest& g, u32 tree, u32 node) { RotateLeft<4>(g, tree, node); }
GUEST_FUNCTION(0x82108E98, OrderedTree4RotateLeft);
void OrderedTree4RotateRight(Guest& g, u32 tree, u32 node) { RotateRight<4>(g, tree, node); }
GUEST_FUNCTION(0x82108DC8, OrderedTree4RotateRight);
void OrderedTree16RotateLeft(Guest& g, u32 tree, u32 node) { RotateLeft<16>(g, tree, node); }
GUEST_FUNCTION(0x82108F68, OrderedTree16RotateLeft);
void OrderedTree16RotateRight(Guest& g, u32 tree, u32 node) { RotateRight<16>(g, tree, node); }
GUEST_FUNCTION(0x82109038, OrderedTree16RotateRight);
void OrderedTree20RotateLeft(Guest& g, u32 tree, u32 node) { RotateLeft<20>(g, tree, node); }
GUEST_FUNCTION(0x82109228, OrderedTree20RotateLeft);
void OrderedTree20RotateRight(Guest& g, u32 tree, u32 node) { RotateRight<20>(g, tree, node); }
GUEST_FUNCTION(0x821092F8, OrderedTree20RotateRight);

// ---------------------------------------------------------------------------
// Inserts without rebalancing: the caller's fix-up follows

namespace {

// Links `node` (made by `make`) into the empty slot below `parent` (the root
// when 0). A new key is counted and marked inserted before its node is made;
// a node that cannot be made is linked nowhere and the count and the flag go
// back to what they were, so the header always counts the nodes it holds.
template <u32 L, class Make>
u32 LinkNewNode(Guest& g, u32 tree, u32 parent, bool left, u32 inserted, Make make) {
  using T = Links<L>;
  const u32 count = g.Read<u32>(tree + 4);
  g.Write<u32>(tree + 4, count + 1);
  g.Write<u8>(inserted, 1);
  const u32 node = make();
  if (node == 0) {
    g.Write<u32>(tree + 4, count);
    g.Write<u8>(inserted, 0);
    return 0;
  }
  if (parent == 0) {
    g.Write<u32>(tree, node);
  } else {
    left ? T::SetLeft(g, parent, node) : T::SetRight(g, parent, node);
    T::SetParent(g, node, parent);
  }
  return node;
}

// The find-or-insert over a u32 key at node +0 for layout L, compared as
// unsigned numbers; the record is the node's first L bytes.
template <u32 L>
u32 InsertByWordKey(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing, u32 inserted, u32 maker) {
  using T = Links<L>;
  g.Write<u8>(inserted, 0);
  const u32 key = g.Read<u32>(record);
  u32 parent = 0;
  bool left = false;
  for (u32 node = g.Read<u32>(tree); node != 0;) {
    const u32 node_key = g.Read<u32>(node);
    if (node_key == key) {
      if (overwrite != 0) {
        std::memmove(g.Host(node), g.Host(record), L);
        return node;
      }
      return return_existing != 0 ? node : 0;
    }
    parent = node;
    left = key < node_key;
    node = left ? T::Left(g, node) : T::Right(g, node);
  }
  return LinkNewNode<L>(g, tree, parent, left, inserted, [&] { return g.CallAt<u32>(maker, tree, record); });
}

}  // namespace

// A key that is present links nothing: its node (its payload overwritten when
// `replace` is set), or 0 when neither byte is set.
u32 SortedTreeLocateOrLink(Guest& g, u32 tree, u32 key, u8 replace, u8 return_existing, u32 linked) {
  using T = Links<96>;
  g.Write<u8>(linked, 0);
  u32 parent = 0;
  bool left = false;
  for (u32 node = g.Read<u32>(tree); node != 0;) {
    const s32 order = g.CallAt<s32>(AddressOf(guest::platform::routine::SortedTreeCompare), key, node);
    if (order == 0) {
      if (replace != 0) {
        g.Call(guest::platform::routine::VectorRecordDAssign, node, key);
        return node;
      }
      return return_existing != 0 ? node : 0;
    }
    parent = node;
    left = order < 0;
    node = left ? T::Left(g, node) : T::Right(g, node);
  }
  return LinkNewNode<96>(g, tree, parent, left, linked,
                         [&] { return g.Call(guest::world::routine::SortedTreeNewNode, tree, key); });
}
GUEST_FUNCTION(0x82108AE0, SortedTreeLocateOrLink);

// The u32 set (links at +4): nodes from the set's allocator.
u32 OrderedTree4InsertUnbalanced(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing, u32 inserted) {
  return InsertByWordKey<4>(g, tree, record, overwrite, return_existing, inserted, AddressOf(guest::world::routine::U32SetAllocNode));
}
GUEST_FUNCTION(0x82109108, OrderedTree4InsertUnbalanced);

// The u32 map (links at +16): one body, two node allocators.
u32 OrderedTree16InsertUnbalanced(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing, u32 inserted) {
  return InsertByWordKey<16>(g, tree, record, overwrite, return_existing, inserted, AddressOf(guest::world::routine::VectorTreeNewNodeA));
}
GUEST_FUNCTION(0x821096C0, OrderedTree16InsertUnbalanced);
u32 OrderedTree16InsertUnbalancedB(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing, u32 inserted) {
  return InsertByWordKey<16>(g, tree, record, overwrite, return_existing, inserted, AddressOf(guest::world::routine::VectorTreeNewNodeB));
}
GUEST_FUNCTION(0x82109998, OrderedTree16InsertUnbalancedB);

// ---------------------------------------------------------------------------
// Pooled trees' node makers: a 32-byte slot of the tree's fixed pool (at +16
// for the vector payload, at +8 for the five-word payload), the payload
// first, then a zero link triple (a red node with no parent or children).

namespace {
template <u32 kPayload, u32 kPoolAt>
u32 NewPooledNode(Guest& g, u32 tree, u32 payload) {
  const u32 node = g.Call(guest::platform::routine::FixedPool32Alloc, tree + kPoolAt);
  if (node == 0) return 0;
  std::memmove(g.Host(node), g.Host(payload), kPayload);
  for (u32 k = 0; k < 3; ++k) g.Write<u32>(node + kPayload + 4 * k, 0);
  return node;
}
}  // namespace

u32 OrderedTreeMakeNode16(Guest& g, u32 tree, u32 payload) { return NewPooledNode<16, 16>(g, tree, payload); }
GUEST_FUNCTION(0x8210B930, OrderedTreeMakeNode16);

u32 OrderedTreeMakeNode20(Guest& g, u32 tree, u32 payload) { return NewPooledNode<20, 8>(g, tree, payload); }
GUEST_FUNCTION(0x8210B980, OrderedTreeMakeNode20);

// ---------------------------------------------------------------------------
// Pooled trees' clears: every node back on its pool's free list, in post-order
// (children before their parent, left subtree before right), walked through
// the parent links without a stack. The pool's handed-out count stays: the
// freed slots come back through the free list once the array is spent.

namespace {

template <u32 L, u32 kPoolAt>
void ClearPooledTree(Guest& g, u32 tree) {
  using T = Links<L>;
  using platform::FixedPool32;
  // The first node in post-order below `node`: down to the left child, else
  // to the right child, until a node has neither.
  auto first_below = [&](u32 node) {
    for (u32 next = node; next != 0;) {
      node = next;
      next = T::Left(g, node) != 0 ? T::Left(g, node) : T::Right(g, node);
    }
    return node;
  };
  const u32 root = g.Read<u32>(tree);
  for (u32 node = root != 0 ? first_below(root) : 0; node != 0;) {
    const u32 parent = T::Parent(g, node);
    u32 next = parent;
    if (parent != 0 && T::Left(g, parent) == node && T::Right(g, parent) != 0) next = first_below(T::Right(g, parent));
    FixedPool32& pool = g.At<FixedPool32>(tree + kPoolAt);
    g.Write<u32>(node, pool.free_head);
    pool.free_head = node;
    pool.live -= 1;
    node = next;
  }
  g.Write<u32>(tree, 0);
  g.Write<u32>(tree + 4, 0);
}

}  // namespace

// The vector-payload tree: links at +16, its pool at +16 of the header.
void OrderedTree16Clear(Guest& g, u32 tree) { ClearPooledTree<16, 16>(g, tree); }
GUEST_FUNCTION(0x82108710, OrderedTree16Clear);

// The five-word tree: links at +20, its pool at +8 of the header, where its
// node maker takes the slots from and where the polytope work area's edge
// tree, this clear's caller, keeps its pool (+8 of the tree at +6448); a pool
// at +16 would be that pool's capacity word.
void OrderedTree20Clear(Guest& g, u32 tree) { ClearPooledTree<20, 8>(g, tree); }
GUEST_FUNCTION(0x82108808, OrderedTree20Clear);

}  // namespace corvale::guest::render
