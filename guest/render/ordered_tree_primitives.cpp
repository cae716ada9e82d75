// The render objects' tree primitives that the effect definitions' balanced
// trees are built on: the rotations of every link layout, the sorted tree's
// locate-or-link, the unbalanced find-or-insert of the keyed layouts, the node
// makers, and the makers of the spatial trees' nodes.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/render/ordered_trees.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

using namespace ordered_tree;

// ---------------------------------------------------------------------------
// Rotations

void SortedTreeRotateLeft(Guest& g, u32 tree, u32 node) { RotateLeft<96, true>(g, tree, node); }
GUEST_FUNCTION(0x82108C28, SortedTreeRotateLeft);
void SortedTreeRotateRight(Guest& g, u32 tree, u32 node) { RotateRight<96, true>(g, tree, node); }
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
// The sorted tree's locate-or-link

// A key that is present links nothing: its node (its payload overwritten when
// `replace` is set), or 0 when neither byte is set. A new key is counted and
// marked linked before its node is made; a node the maker cannot make is
// linked nowhere and 0 comes back.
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
  g.Write<u32>(tree + 4, g.Read<u32>(tree + 4) + 1);
  g.Write<u8>(linked, 1);
  const u32 node = g.Call(guest::world::routine::SortedTreeNewNode, tree, key);
  if (node == 0) return 0;
  if (parent == 0) {
    g.Write<u32>(tree, node);
  } else {
    left ? T::SetLeft(g, parent, node) : T::SetRight(g, parent, node);
    T::SetParent(g, node, parent);
  }
  return node;
}
GUEST_FUNCTION(0x82108AE0, SortedTreeLocateOrLink);

// ---------------------------------------------------------------------------
// Node makers: a node of the record followed by a zero link triple (a red
// node with no parent or children), from the tree-node heap. The 20-byte
// layout's erase keeps its released nodes on the header's free list (+12,
// live count at +24): its maker takes them back first.

namespace {

constexpr u32 kFreeList = 12;
constexpr u32 kLiveNodes = 24;

u32 AllocateTreeNode(Guest& g, u32 size) {
  const u32 arena = g.At<core::Heap>(guest::core::title::kTreeNodeHeap).arena;
  return g.CallVirtual<u32>(arena, core::kArenaSlotAlloc, size, 16u, 0u, 0u);
}

u32 FillNode(Guest& g, u32 node, u32 record, u32 record_size) {
  if (node == 0) return 0;
  std::memmove(g.Host(node), g.Host(record), record_size);
  for (u32 k = 0; k < 3; ++k) g.Write<u32>(node + record_size + 4 * k, 0);
  return node;
}

// The unbalanced find-or-insert over a u32 key at node +0 for layout L: the
// record is the node's first L bytes.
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
  g.Write<u32>(tree + 4, g.Read<u32>(tree + 4) + 1);
  g.Write<u8>(inserted, 1);
  const u32 node = maker != 0 ? g.CallAt<u32>(maker, tree, record) : FillNode(g, AllocateTreeNode(g, L + 12), record, L);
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

u32 OrderedTreeMakeNode16(Guest& g, u32, u32 record) { return FillNode(g, AllocateTreeNode(g, 28), record, 16); }
GUEST_FUNCTION(0x8210B930, OrderedTreeMakeNode16);

u32 OrderedTreeMakeNode20(Guest& g, u32 tree, u32 record) {
  u32 node = g.Read<u32>(tree + kFreeList);
  if (node != 0) {
    g.Write<u32>(tree + kFreeList, g.Read<u32>(node));
  } else {
    node = AllocateTreeNode(g, 32);
    if (node == 0) return 0;
  }
  g.Write<u32>(tree + kLiveNodes, g.Read<u32>(tree + kLiveNodes) + 1);
  return FillNode(g, node, record, 20);
}
GUEST_FUNCTION(0x8210B980, OrderedTreeMakeNode20);

u32 OrderedTree4InsertUnbalanced(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing, u32 inserted) {
  return InsertByWordKey<4>(g, tree, record, overwrite, return_existing, inserted, 0);
}
GUEST_FUNCTION(0x82109108, OrderedTree4InsertUnbalanced);
u32 OrderedTree16InsertUnbalanced(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing, u32 inserted) {
  return InsertByWordKey<16>(g, tree, record, overwrite, return_existing, inserted, AddressOf(guest::render::routine::OrderedTreeMakeNode16));
}
GUEST_FUNCTION(0x821096C0, OrderedTree16InsertUnbalanced);
u32 OrderedTree16InsertUnbalancedB(Guest& g, u32 tree, u32 record, u8 overwrite, u8 return_existing, u32 inserted) {
  return InsertByWordKey<16>(g, tree, record, overwrite, return_existing, inserted, AddressOf(guest::render::routine::OrderedTreeMakeNode16));
}
GUEST_FUNCTION(0x82109998, OrderedTree16InsertUnbalancedB);

// ---------------------------------------------------------------------------
// Spatial-tree node makers: 96 bytes (alignment 16) from the allocator whose
// address the title keeps at 0x824BD364, made a node under the parent. The
// second tree's nodes have the first's layout.

namespace {
u32 MakeTreeNode(Guest& g, u32 parent) {
  const u32 allocator = g.Read<u32>(guest::core::title::kContactRecordAllocator);
  const u32 node = g.CallVirtual<u32>(allocator, core::kArenaSlotAlloc, 96u, 16u, 0u, 0u);
  if (node != 0) g.Call(guest::world::routine::TreeNodeAInitWithParent, node, parent);
  return node;
}
}  // namespace

u32 TreeNodeACreate(Guest& g, u32 parent, u32) { return MakeTreeNode(g, parent); }
GUEST_FUNCTION(0x8210B9E8, TreeNodeACreate);
u32 TreeNodeBCreateChild(Guest& g, u32 parent, u32) { return MakeTreeNode(g, parent); }
GUEST_FUNCTION(0x8210BA50, TreeNodeBCreateChild);

}  // namespace corvale::guest::render
