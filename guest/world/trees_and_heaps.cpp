// Ordered trees with parent links (lookup, node creation, post-order clearing
// without recursion, in-order step), the two float-keyed min-heaps and the
// 256-record pool. One walk serves each job for every node layout.
#include "guest/world/trees_and_heaps.h"

#include <array>
#include <bit>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/world/world.h"
#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

namespace {

// Works on trees, heaps and a record pool that lie in guest memory and are reached by guest
// address. The tree layouts differ in their link offsets, so the find, allocate and clear routines
// hand a TreeLinks to shared helpers; the two heaps likewise hand a HeapForm to one push and one
// pop. The node makers only allocate and fill a node with zeroed links: they neither attach it nor
// touch the tree's count. Address 0 stands for no node.
qel::log::LogCategory g_log("guest.world.heaps", "World registry: heaps");

// Where a node layout keeps its parent (bit 0 is the colour) and children.
struct TreeLinks {
  u32 parent;
  u32 left;
  u32 right;
};
constexpr TreeLinks kSortedTreeLinks{96, 100, 104};
constexpr TreeLinks kVectorTreeLinks{16, 20, 24};
constexpr TreeLinks kLinkedEntryLinks{4, 8, 12};

// The mask drops the colour bit: a parent word of 0x1001 gives node 0x1000, and a word of 1 gives
// 0, which ends a climb at the root.
u32 Parent(const Guest& g, u32 node, const TreeLinks& l) { return g.Read<u32>(node + l.parent) & ~1u; }
u32 Left(const Guest& g, u32 node, const TreeLinks& l) { return g.Read<u32>(node + l.left); }
u32 Right(const Guest& g, u32 node, const TreeLinks& l) { return g.Read<u32>(node + l.right); }

// `compare` is a guest routine called with (key, node): below zero goes left, above zero goes
// right. The tree must be ordered by that same routine, or present keys are missed. An empty tree
// or an absent key gives 0.
u32 FindNode(Guest& g, u32 tree, u32 key, u32 compare, const TreeLinks& l) {
  u32 node = g.Read<u32>(tree);
  while (node != 0) {
    const s32 order = g.CallAt<s32>(compare, key, node);
    if (order == 0) return node;
    node = order < 0 ? Left(g, node, l) : Right(g, node, l);
  }
  return 0;
}

// The first node in post-order below `node`: left while there is a left
// child, else right, down to a leaf.
u32 FirstLeaf(const Guest& g, u32 node, const TreeLinks& l) {
  // `node` must not be 0, since its links are read before any test.
  for (;;) {
    if (const u32 left = Left(g, node, l)) {
      node = left;
    } else if (const u32 right = Right(g, node, l)) {
      node = right;
    } else {
      return node;
    }
  }
}

// Frees every node, children before their parents, and empties the header
// (+0 root, +4 count); the free routine gets the header + 8 as its first
// argument.
void FreePostOrder(Guest& g, u32 header, const TreeLinks& l) {
  FreeTreePostOrder(g, header, l.parent, l.left, l.right,
                    [](Guest& g2, u32 h, u32 node) { g2.Call(guest::objects::routine::ObjectFreeFrom, h + 8, node); });
}

u32 NewNodeFrom(Guest& g, u32 heap, u32 size, u32 alignment) {
  const u32 arena = g.At<core::Heap>(heap).arena;
  return g.CallVirtual<u32>(arena, core::kArenaSlotAlloc, size, alignment, 0u, 0u);
}

u32 NewVectorNode(Guest& g, u32 heap, u32 entry) {
  const u32 node = NewNodeFrom(g, heap, 28, 4);
  if (node == 0) return 0;
  // The 16 payload bytes end where the parent link begins, and 16 + 3 * 4 gives the 28 bytes
  // allocated.
  std::memmove(g.Host(node), g.Host(entry), 16);
  for (const u32 at : {kVectorTreeLinks.parent, kVectorTreeLinks.left, kVectorTreeLinks.right}) {
    g.Write<u32>(node + at, 0);
  }
  return node;
}

}  // namespace

// Uses the parent links in place of a stack. For a root with children A and B the order is A, B,
// root. The callback may destroy the node it is given but must leave the links of the remaining
// nodes intact.
void FreeTreePostOrder(Guest& g, u32 header, u32 parent_at, u32 left_at, u32 right_at, FreeTreeNodeFn free_node) {
  const TreeLinks l{parent_at, left_at, right_at};
  if (const u32 root = g.Read<u32>(header)) {
    u32 node = FirstLeaf(g, root, l);
    while (node != 0) {
      // The successor is worked out before free_node runs, because the node's links can't be
      // relied on afterwards.
      const u32 parent = Parent(g, node, l);
      u32 next = parent;
      // Only a left child can have a sibling subtree still waiting. Coming from the right child,
      // or with no right child, the parent is next.
      if (parent != 0 && Left(g, parent, l) == node) {
        if (const u32 right = Right(g, parent, l)) next = FirstLeaf(g, right, l);
      }
      free_node(g, header, node);
      node = next;
    }
  }
  g.Write<u32>(header, 0);
  g.Write<u32>(header + 4, 0);
}

u32 SortedTreeFind(Guest& g, u32 tree, u32 key) {
  return FindNode(g, tree, key, AddressOf(guest::platform::routine::SortedTreeCompare), kSortedTreeLinks);
}
GUEST_FUNCTION(0x820E67F0, SortedTreeFind);

u32 VectorTreeFind(Guest& g, u32 tree, u32 key) {
  return FindNode(g, tree, key, AddressOf(guest::platform::routine::CompareTreeRecord), kVectorTreeLinks);
}
GUEST_FUNCTION(0x820E6868, VectorTreeFind);

u32 SortedTreeNewNode(Guest& g, u32, u32 entry) {
  const u32 node = NewNodeFrom(g, guest::core::title::kTreeNodeHeap, 112, 16);
  if (node == 0) return 0;
  // The payload is assigned before the links are zeroed, so whatever the call leaves in the link
  // words is overwritten. The last link ends at +108, and 112 is the next multiple of the 16-byte
  // alignment.
  g.Call(guest::platform::routine::VectorRecordDAssign, node, entry);
  for (const u32 at : {kSortedTreeLinks.parent, kSortedTreeLinks.left, kSortedTreeLinks.right}) {
    g.Write<u32>(node + at, 0);
  }
  return node;
}
GUEST_FUNCTION(0x820E68E0, SortedTreeNewNode);

u32 VectorTreeNewNodeA(Guest& g, u32, u32 entry) { return NewVectorNode(g, guest::core::title::kTreeNodeHeap, entry); }
GUEST_FUNCTION(0x820E69E8, VectorTreeNewNodeA);

// Differs from the A form only in the heap the node comes from.
u32 VectorTreeNewNodeB(Guest& g, u32, u32 entry) { return NewVectorNode(g, guest::world::title::kVectorNodeHeapB, entry); }
GUEST_FUNCTION(0x820E6A78, VectorTreeNewNodeB);

// A u32 set's node: the source's value word, no parent, no children.
u32 U32SetAllocNode(Guest& g, u32, u32 source) {
  const u32 node = NewNodeFrom(g, guest::world::title::kVectorNodeHeapB, 16, 4);
  if (node == 0) return 0;
  g.Write<u32>(node, g.Read<u32>(source));
  for (const u32 at : {kLinkedEntryLinks.parent, kLinkedEntryLinks.left, kLinkedEntryLinks.right}) g.Write<u32>(node + at, 0);
  return node;
}
GUEST_FUNCTION(0x820E6970, U32SetAllocNode);

void SortedTreeClear(Guest& g, u32 tree) { FreePostOrder(g, tree, kSortedTreeLinks); }
GUEST_FUNCTION(0x820E4C18, SortedTreeClear);

void VectorTreeClear(Guest& g, u32 tree) { FreePostOrder(g, tree, kVectorTreeLinks); }
GUEST_FUNCTION(0x820E52E8, VectorTreeClear);

void FreeLinkedEntries(Guest& g, u32 container) { FreePostOrder(g, container, kLinkedEntryLinks); }
GUEST_FUNCTION(0x820E41D0, FreeLinkedEntries);

// The iterator's first word is the current node. It becomes 0 after the last node, and stepping
// from 0 changes nothing.
void TreeIteratorNext(Guest& g, u32 iterator) {
  constexpr TreeLinks l = kLinkedEntryLinks;
  u32 node = g.Read<u32>(iterator);
  if (node == 0) return;
  if (u32 right = Right(g, node, l)) {
    while (const u32 left = Left(g, right, l)) right = left;
    g.Write<u32>(iterator, right);
    return;
  }
  u32 parent = Parent(g, node, l);
  // Climbs while the node is its parent's right child; the first parent reached from the left is
  // the successor. In a tree 1-2-3 rooted at 2, node 1 steps to 2, while node 3 climbs past 2 and
  // ends at 0.
  while (parent != 0 && Right(g, parent, l) == node) {
    node = parent;
    g.Write<u32>(iterator, node);
    parent = Parent(g, node, l);
  }
  g.Write<u32>(iterator, parent);
}
GUEST_FUNCTION(0x820E4E20, TreeIteratorNext);

// ---------------------------------------------------------------------------
// Min-heaps: slot 0 holds an entry with the smallest key; a parent's key is
// never above its children's. A push at capacity is refused (logged); a pop
// of an empty heap answers 0 and writes nothing.

namespace {

struct HeapForm {
  u32 entry;     // bytes per slot
  u32 capacity;  // slots
  u32 count_at;  // s32 count after the slots
  u32 key_of;    // offset of the f32 key: in the node the entry names, or in the entry
  bool in_node;
  const char* name;
};
// The count directly follows the slots in both forms: 4096 * 4 = 0x4000 here, 1000 * 8 = 8000
// below.
constexpr HeapForm kNodeHeap{4, 4096, 0x4000, 28, true, "node heap"};
constexpr HeapForm kKeyedHeap{8, 1000, 8000, 4, false, "keyed heap"};

using Entry = std::array<u8, 8>;

// In the node form the key is read from the node each time, so changing the key of a queued node
// can break the heap order.
float KeyOf(Guest& g, u32 entry, const HeapForm& f) {
  return g.Read<float>(f.in_node ? g.Read<u32>(entry) + f.key_of : entry + f.key_of);
}
// Entries are held as raw guest bytes, most significant first: 00 00 10 20 reads as 0x1020
// whatever the host's byte order.
u32 WordOf(const Entry& e, u32 at) {
  return u32(e[at]) << 24 | u32(e[at + 1]) << 16 | u32(e[at + 2]) << 8 | u32(e[at + 3]);
}
float KeyOf(Guest& g, const Entry& e, const HeapForm& f) {
  if (f.in_node) return g.Read<float>(WordOf(e, 0) + f.key_of);
  return std::bit_cast<float>(WordOf(e, f.key_of));
}
u32 Slot(u32 heap, u32 i, const HeapForm& f) { return heap + f.entry * i; }
void Move(Guest& g, u32 to, u32 from, const HeapForm& f) { std::memmove(g.Host(to), g.Host(from), f.entry); }
Entry Take(Guest& g, u32 from, const HeapForm& f) {
  Entry e{};
  std::memcpy(e.data(), g.Host(from), f.entry);
  return e;
}
void Put(Guest& g, u32 to, const Entry& e, const HeapForm& f) { std::memcpy(g.Host(to), e.data(), f.entry); }

// `source` is the address of the entry; for the node heap that is a word holding the node's
// address, not the node itself.
void HeapPush(Guest& g, u32 heap, u32 source, const HeapForm& f) {
  const s32 count = g.Read<s32>(heap + f.count_at);
  // A negative count is refused too, before it could become a huge slot index.
  if (count < 0 || static_cast<u32>(count) >= f.capacity) {
    QEL_LOG(g_log, qel::log::kError, "guest.world: the {} at {:08X} is full ({} entries); entry dropped", f.name,
            heap, count);
    return;
  }
  EnterScalarFloatMode(g.ctx);
  const Entry added = Take(g, source, f);
  const float key = KeyOf(g, added, f);
  g.Write<s32>(heap + f.count_at, count + 1);
  u32 i = static_cast<u32>(count);
  // Larger parents move down into the hole; an equal key stops the climb. Pushing 1 onto 2, 5, 3
  // starts at slot 3, moves 5 there and 2 to slot 1, then puts 1 in slot 0.
  while (i > 0) {
    const u32 parent = (i - 1) / 2;
    if (!(KeyOf(g, Slot(heap, parent, f), f) > key)) break;
    Move(g, Slot(heap, i, f), Slot(heap, parent, f), f);
    i = parent;
  }
  Put(g, Slot(heap, i, f), added, f);
}

// Copies the top entry to `out` and sifts the last entry down from the top.
bool HeapPop(Guest& g, u32 heap, u32 out, const HeapForm& f) {
  s32 count = g.Read<s32>(heap + f.count_at);
  if (count <= 0) return false;
  EnterScalarFloatMode(g.ctx);
  Move(g, out, heap, f);
  --count;
  g.Write<s32>(heap + f.count_at, count);
  // With one entry left this is the top itself: the loop is skipped and it is written back to slot
  // 0, beyond the new count.
  const Entry last = Take(g, Slot(heap, static_cast<u32>(count), f), f);
  const float key = KeyOf(g, last, f);
  u32 hole = 0;
  // The hole follows the smaller child. Popping 1, 4, 2, 9 takes out 9, moves 2 to the top and, as
  // child 5 is past the count of 3, leaves 9 in slot 2.
  for (u32 child = 1; child < static_cast<u32>(count); child = 2 * child + 1) {
    if (child + 1 < static_cast<u32>(count) &&
        KeyOf(g, Slot(heap, child, f), f) > KeyOf(g, Slot(heap, child + 1, f), f)) {
      ++child;
    }
    if (!(key > KeyOf(g, Slot(heap, child, f), f))) break;
    Move(g, Slot(heap, hole, f), Slot(heap, child, f), f);
    hole = child;
  }
  Put(g, Slot(heap, hole, f), last, f);
  return true;
}

}  // namespace

void NodeMinHeapPush(Guest& g, u32 heap, u32 node_word) { HeapPush(g, heap, node_word, kNodeHeap); }
GUEST_FUNCTION(0x820E42C8, NodeMinHeapPush);

u32 NodeMinHeapPop(Guest& g, u32 heap) {
  // HeapPop writes to a guest address, so the popped word needs room in a guest frame.
  GuestFrame frame(g, 8);
  return HeapPop(g, heap, frame.Locals(), kNodeHeap) ? g.Read<u32>(frame.Locals()) : 0;
}
GUEST_FUNCTION(0x820E4328, NodeMinHeapPop);

void KeyedMinHeapPush(Guest& g, u32 heap, u32 entry) { HeapPush(g, heap, entry, kKeyedHeap); }
GUEST_FUNCTION(0x820E43D8, KeyedMinHeapPush);

// `out` comes before `heap` here, and needs room for 8 bytes.
u32 KeyedMinHeapPopMin(Guest& g, u32 out, u32 heap) { return HeapPop(g, heap, out, kKeyedHeap) ? out : 0; }
GUEST_FUNCTION(0x820E4478, KeyedMinHeapPopMin);

// ---------------------------------------------------------------------------

void RecordPool256Init(Guest& g, u32 pool) {
  // The pool spans 32 + 256 * 32 = 8224 bytes; its first word is set to the address of the first
  // record.
  constexpr u32 kRecords = 256, kRecordSize = 32, kFirst = 32;
  g.Write<u32>(pool, pool + kFirst);
  g.Write<u32>(pool + 4, 0);
  g.Write<u32>(pool + 8, kRecords);
  g.Write<u32>(pool + 12, 0);
  g.Write<u32>(pool + 16, 0);
  // Read once, so all records start with the same value in their three words. The record words at
  // +8, +12 and +28 keep their contents.
  const u32 value = g.Read<u32>(guest::world::title::kRecordPoolValue);
  for (u32 i = 0; i < kRecords; ++i) {
    const u32 record = pool + kFirst + kRecordSize * i;
    g.Write<u32>(record, 0);
    g.Write<u32>(record + 4, 0);
    for (const u32 at : {16u, 20u, 24u}) g.Write<u32>(record + at, value);
  }
}
GUEST_FUNCTION(0x820E4180, RecordPool256Init);

}  // namespace corvale::guest::world
