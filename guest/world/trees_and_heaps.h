#pragma once

#include "guest/kit/kit.h"

// Ordered trees with parent links, their in-order step and clearing, the two
// float-keyed min-heaps, the 256-record pool, and the routines of the block
// pool, the sorts and the handle lists that the render objects share.
namespace corvale::guest::world {

u32 SortedTreeFind(Guest& g, u32 tree, u32 key);
u32 VectorTreeFind(Guest& g, u32 tree, u32 key);
u32 SortedTreeNewNode(Guest& g, u32 unused, u32 entry);
u32 VectorTreeNewNodeA(Guest& g, u32 unused, u32 entry);
u32 VectorTreeNewNodeB(Guest& g, u32 unused, u32 entry);
void SortedTreeClear(Guest& g, u32 tree);
void VectorTreeClear(Guest& g, u32 tree);
void FreeLinkedEntries(Guest& g, u32 container);
// Frees every node of a tree with parent links (bit 0 of the parent word is a
// colour), children before their parents, without recursion, and empties the
// header (+0 root, +4 count).
using FreeTreeNodeFn = void (*)(Guest&, u32 header, u32 node);
void FreeTreePostOrder(Guest& g, u32 header, u32 parent_at, u32 left_at, u32 right_at, FreeTreeNodeFn free_node);
void TreeIteratorNext(Guest& g, u32 iterator);
void NodeMinHeapPush(Guest& g, u32 heap, u32 node_word);
u32 NodeMinHeapPop(Guest& g, u32 heap);
void KeyedMinHeapPush(Guest& g, u32 heap, u32 entry);
u32 KeyedMinHeapPopMin(Guest& g, u32 out, u32 heap);
void RecordPool256Init(Guest& g, u32 pool);

inline constexpr u32 kNodeHeapCapacity = 4096;
inline constexpr u32 kNodeHeapCount = 0x4000;  // s32
inline constexpr u32 kKeyedHeapCapacity = 1000;
inline constexpr u32 kKeyedHeapCount = 8000;  // s32

// Block pool: 512 descriptors of 20 bytes from +32 in a ring, the rover where
// a search starts, and the default alignment.
struct BlockDescriptor {
  be<u32> start;
  be<u32> alignment;
  be<u32> size2;  // size x 2, bit 0 set while free; 0 = unused descriptor
  be<u32> previous;
  be<u32> next;
};
GUEST_SIZE(BlockDescriptor, 20);
inline constexpr u32 kBlockDescriptors = 32;
inline constexpr u32 kBlockDescriptorCount = 512;
inline constexpr u32 kBlockRover = 10272;
inline constexpr u32 kBlockDefaultAlignment = 10288;

u32 BlockPoolFindFreeBlock(Guest& g, u32 pool, u32 size, u32 alignment);

// Sorts of arrays of record addresses. Key order A: the s32 at +8, null
// addresses first (two addresses of which one is null compare as addresses).
// Rotates the words array[first, last) so that the part from middle comes
// first. Inline: the script layer's merge uses it too.
inline void RotateRange(Guest& g, u32 array, s32 first, s32 middle, s32 last) {
  auto reverse = [&](s32 a, s32 b) {
    for (--b; a < b; ++a, --b) {
      const u32 at_a = array + 4 * static_cast<u32>(a), at_b = array + 4 * static_cast<u32>(b);
      const u32 kept = g.Read<u32>(at_a);
      g.Write<u32>(at_a, g.Read<u32>(at_b));
      g.Write<u32>(at_b, kept);
    }
  };
  reverse(first, middle);
  reverse(middle, last);
  reverse(first, last);
}
void SortByKeyInsertion(Guest& g, u32 array, s32 first, s32 last);
void MergeByKeyInPlace(Guest& g, u32 array, s32 first, s32 middle, s32 last, s32 length1, s32 length2);

// The live objects of the handles (at most 8) get the value pair as the
// volume of category `index`: (a, b) are its volume and plain volume.
inline constexpr u32 kLiveHandleRoom = 8;
void CollectLiveHandles(Guest& g, s32 index, s32 count, u32 handles, float a, float b);
void ApplyStateRecordPair(Guest& g, u32 base, u32 context, u32 view, s32 index, u32 selector, u32 source_table_ptr);

}  // namespace corvale::guest::world
