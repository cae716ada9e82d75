// The spatial node's construction, its type and store-matrix virtuals, the
// linked-object setter, the flag change with its ring bookkeeping and the copy
// of the linked resource's field; and the two transform-block initialisers
// that the construction runs.
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

SpatialNode& Node(Guest& g, u32 node) { return g.At<SpatialNode>(node); }

inline constexpr u32 kResourceField = 114;

}  // namespace

// (block): the 64-byte matrix from the static identity, scalars +76 and +80
// the title's -1, +84 its 1, the words after them 0. Bytes +64..+75 stay.
void InitTransformBlockA(Guest& g, u32 block) {
  g.Call(guest::render::routine::GetVmxConstants, block);
  const u32 node = block - kTransformBlockA;
  SpatialNode& n = Node(g, node);
  n.block_a_scalars[0] = g.Read<float>(guest::core::title::kFloatMinusOne);
  n.block_a_scalars[1] = g.Read<float>(guest::core::title::kFloatMinusOne);
  n.block_a_scalars[2] = g.Read<float>(guest::core::title::kFloatOne);
  n.block_a_half_words[0] = 0;
  n.block_a_half_words[1] = 0;
  for (auto& word : n.block_a_words) word = 0;
}
GUEST_FUNCTION(0x820B5440, InitTransformBlockA);

// (block): the local matrix from the static identity, the size factors -1
// and 1, the flags 0x00E0 and the words after them 0.
void InitTransformBlockB(Guest& g, u32 block) {
  g.Call(guest::render::routine::GetVmxConstants, block);
  SpatialNode& n = Node(g, block - kTransformBlockB);
  n.size_factors[0] = g.Read<float>(guest::core::title::kFloatMinusOne);
  n.size_factors[1] = g.Read<float>(guest::core::title::kFloatOne);
  n.flags = kNodeDefaultFlags;
  n.resource_field = 0;
  n.second_ring_word = 0;
  n.block_b_word = 0;
}
GUEST_FUNCTION(0x820B5510, InitTransformBlockB);

// (memory, containing object): an unlinked node without owner or linked
// object; the containing class stores its own table afterwards.
u32 SpatialNodeConstruct(Guest& g, u32 node, u32 container) {
  Node(g, node).container = container;
  Node(g, node).vtable = title::kSpatialNodeVtable;
  g.Call(guest::render::routine::InitTransformBlockA, node + kTransformBlockA);
  g.Call(guest::render::routine::InitTransformBlockB, node + kTransformBlockB);
  SpatialNode& n = Node(g, node);
  n.first_previous = 0;
  n.first_next = 0;
  n.second_previous = 0;
  n.second_next = 0;
  n.linked_object = 0;
  n.owner = 0;
  n.scalar = g.Read<float>(guest::core::title::kFloatMinusOne);
  return node;
}
GUEST_FUNCTION(0x820D61D8, SpatialNodeConstruct);

GUEST_TYPE_VIRTUAL(0x820D6250, AddressOf(guest::objects::routine::Class22GetType));

// (node, 16-byte aligned source): the local matrix, marked changed through
// slot 13 (4, 0) and requeued with the owner.
void SpatialNodeStoreMatrix(Guest& g, u32 node, u32 source) {
  std::memmove(g.base + node + kTransformBlockB, g.base + source, 64);
  g.CallVirtual(node, kNodeSlotChangeFlags, u32{kNodeInSecondRing}, u32{0});
  if (const u32 owner = Node(g, node).owner) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
}
GUEST_FUNCTION(0x820D6258, SpatialNodeStoreMatrix);

// (node, handle, notify heap): the mode bits are cleared through slot 13
// while the old object is replaced and set again afterwards; a handle that
// does not resolve leaves no linked object.
void SpatialNodeSetLinkedObject(Guest& g, u32 node, u32 handle, u32 notify_heap) {
  const u32 mode = Node(g, node).flags & kNodeModeBits;
  if (Node(g, node).linked_object != 0 && mode != 0) g.CallVirtual(node, kNodeSlotChangeFlags, u32{0}, u32{kNodeModeBits});
  Node(g, node).linked_object = core::ResolveHandle(g, handle);
  if ((notify_heap & 0xFF) != 0) {
    const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, node);
    g.CallVirtual(node, kNodeSlotNotifyHeap, heap, u32{1});
  }
  if (mode != 0) g.CallVirtual(node, kNodeSlotChangeFlags, mode, u32{0});
}
GUEST_FUNCTION(0x820D62E0, SpatialNodeSetLinkedObject);

// (node, bits to set, bits to clear): a changed word is stored; joining the
// second ring is asked for by 0x0004, and a change of the active bit requeues
// the node with its owner and puts it in or takes it out of the second ring
// by its size.
void SpatialNodeChangeFlags(Guest& g, u32 node, u32 set, u32 clear) {
  const u16 old = Node(g, node).flags;
  const u16 now = static_cast<u16>((old | set) & ~clear);
  if (now == old) return;
  const u32 owner = Node(g, node).owner;
  if ((set & kNodeInSecondRing) != 0 && owner != 0) g.Call(guest::objects::routine::SpatialNodeAddToSecondRing, owner, node);
  // The ring call above may have changed the flags: the active bit is compared
  // with the word as it is now.
  const u16 again = Node(g, node).flags;
  Node(g, node).flags = now;
  if (((now ^ again) & kNodeActive) == 0) return;
  if (owner != 0) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
  if ((now & kNodeActive) != 0) {
    const float size = Node(g, node).size_factors[0] * Node(g, node).size_factors[1];
    if (size > g.Read<float>(guest::core::title::kFloatZero)) {
      Node(g, node).flags = static_cast<u16>(Node(g, node).flags | kNodeInSecondRing);
      if (owner != 0) g.Call(guest::objects::routine::SpatialNodeAddToSecondRing, owner, node);
      g.CallVirtual(node, kNodeSlotJoinedSecond);
      return;
    }
  }
  if (owner != 0) g.Call(guest::objects::routine::SpatialNodeRemoveFromSecondRing, owner, node);
  Node(g, node).second_ring_word = 0;
}
GUEST_FUNCTION(0x820D63B8, SpatialNodeChangeFlags);

// (node): the linked resource's u16 +114 into +202, 0 when the resource's
// handle does not resolve; nothing without a linked object.
void SpatialNodeCopyResourceField(Guest& g, u32 node) {
  const u32 linked = Node(g, node).linked_object;
  if (linked == 0) return;
  const u32 resource = NodeResourceOf(g, node);
  Node(g, node).resource_field = resource != 0 ? g.Read<u16>(resource + kResourceField) : u16{0};
}
GUEST_FUNCTION(0x820D64C0, SpatialNodeCopyResourceField);

}  // namespace corvale::guest::render
