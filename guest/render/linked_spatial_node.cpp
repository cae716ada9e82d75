// The linked spatial node: construction with its render settings and an
// identity link matrix, the type virtual, the link-matrix setter, the
// destructor body that unlinks the node from its parent and its children,
// and the member copy; Class52's construction and copy, and Class48's
// destructor body, which hands its pooled element chain back to the pool.
#include <cstring>

#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u16 kLinkIdNone = 0xFFFF;
inline constexpr u16 kLinkFlagsDefault = 80;
inline constexpr u32 kAttachFlag = 0x2000;
inline constexpr u32 kMatrixBytes = 64;
inline constexpr u32 kDirtyLinkMatrix = 4;

// Class52's members past the linked node.
struct Class52 {
  LinkedSpatialNode linked;
  u8 unknown_388[12];
  be<u32> word_400;
  be<u32> word_404;  // not set by the constructor
  be<u32> points;    // Array16 member
  be<u32> word_412;
};
GUEST_OFFSET(Class52, word_400, 400);
GUEST_OFFSET(Class52, points, 408);
GUEST_OFFSET(Class52, word_412, 412);

// Class48's element chain: pooled nodes linked through their word +136.
inline constexpr u32 kClass48Chain = 400;
inline constexpr u32 kPooledNext = 136;

// What the registry pool can hold at most: the three record counts of the
// settings it is made from. A chain longer than that has closed into a loop.
u32 PoolCapacity(const Guest& g) {
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  if (settings == 0) return 0;
  return g.Read<u32>(settings + 276) + g.Read<u32>(settings + 284) + g.Read<u32>(settings + 288);
}

}  // namespace

// (node, owner) -> the node: the spatial node (its container the owner that
// the creators pass on in the second argument, which the title's constructor
// leaves in its register for the spatial node's), the settings (0 and the title's one),
// the unlinked hierarchy words, link id 0xFFFF and flags 80, the attach flag
// 0x2000 and the identity link matrix (lane 3 of rows 0..2 left as it is).
u32 LinkedSpatialNodeConstruct(Guest& g, u32 node, u32 owner) {
  g.Call(guest::render::routine::SpatialNodeConstruct, node, owner);
  LinkedSpatialNode& n = g.At<LinkedSpatialNode>(node);
  n.node.vtable = guest::render::title::kLinkedSpatialNodeVtable;
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  for (auto& word : n.settings) word = 0;
  n.settings_scale = one;
  n.settings_scales[0] = one;
  n.settings_scales[1] = one;
  for (auto& word : n.settings_words) word = 0;
  n.parent = 0;
  n.children_head = 0;
  n.child_previous = 0;
  n.child_next = 0;
  n.link_id = kLinkIdNone;
  n.link_flags = kLinkFlagsDefault;
  g.Call(guest::world::routine::SpatialNodeAttachWithFlags, node, kAttachFlag, u32{0});
  LinkedSpatialNode& m = g.At<LinkedSpatialNode>(node);
  for (u32 row = 0; row < 3; ++row) {
    for (u32 lane = 0; lane < 3; ++lane) m.link_matrix[4 * row + lane] = row == lane ? one : zero;
  }
  for (u32 lane = 0; lane < 4; ++lane) m.link_matrix[12 + lane] = 0.0f;
  return node;
}
GUEST_FUNCTION(0x8213B198, LinkedSpatialNodeConstruct);

GUEST_TYPE_VIRTUAL(0x8213B338, AddressOf(guest::objects::routine::Class23GetType));

// (node, matrix): a matrix that differs from the link matrix is stored and
// the node marked through slot 13 (4, 0); an equal one changes nothing.
void LinkedSpatialNodeSetLinkMatrix(Guest& g, u32 node, u32 matrix) {
  const u32 stored = node + offsetof(LinkedSpatialNode, link_matrix);
  if (g.Call(guest::render::routine::Mat44Compare, matrix, stored) != 0) return;
  std::memmove(g.Host(stored), g.Host(matrix), kMatrixBytes);
  g.CallVirtual(node, kNodeSlotChangeFlags, kDirtyLinkMatrix, u32{0});
}
GUEST_FUNCTION(0x8213B340, LinkedSpatialNodeSetLinkMatrix);

// (node): the node leaves its parent and every child leaves it, then the
// spatial node's body. Each unlink moves the first child on; a child that
// does not leave (its ring damaged, its parent word not this node) would
// keep the loop going for ever, so a pass that leaves the first child as it
// was ends the loop and drops the ring (logged once).
void LinkedSpatialNodeDestroyBody(Guest& g, u32 node) {
  g.At<LinkedSpatialNode>(node).node.vtable = guest::render::title::kLinkedSpatialNodeVtable;
  g.Call(guest::objects::routine::SpatialNodeSyncFromLink, node);
  for (u32 child = g.At<LinkedSpatialNode>(node).children_head; child != 0;) {
    g.Call(guest::objects::routine::SpatialNodeSyncFromLink, child);
    const u32 next = g.At<LinkedSpatialNode>(node).children_head;
    if (next == child) {
      GUEST_LOG_ONCE(kWarning, "corvale: a linked node's child {:08X} does not leave its ring; the ring is dropped", child);
      g.At<LinkedSpatialNode>(node).children_head = 0;
      break;
    }
    child = next;
  }
  g.Call(guest::effects::routine::SpatialNodeDestroyBody, node);
}
GUEST_FUNCTION(0x8213B3C0, LinkedSpatialNodeDestroyBody);

// (destination, source) -> the destination: the spatial-node part, then the
// settings, the link matrix, the link words and the hierarchy words as plain
// values (no ring is updated: a copy of a linked node carries links its
// neighbours do not know, as the title's own copy does). +300 is not copied.
u32 LinkedSpatialNodeCopyFrom(Guest& g, u32 destination, u32 source) {
  g.CallAt(AddressOf(guest::render::routine::SpatialNodeCopyMembers), destination, source);
  constexpr u32 kSettings = offsetof(LinkedSpatialNode, settings);
  constexpr u32 kSettingsEnd = offsetof(LinkedSpatialNode, unset_word);
  constexpr u32 kLinkMatrix = offsetof(LinkedSpatialNode, link_matrix);
  std::memmove(g.Host(destination + kSettings), g.Host(source + kSettings), kSettingsEnd - kSettings);
  std::memmove(g.Host(destination + kLinkMatrix), g.Host(source + kLinkMatrix), sizeof(LinkedSpatialNode) - kLinkMatrix);
  return destination;
}
GUEST_FUNCTION(0x8213B418, LinkedSpatialNodeCopyFrom);

// (node, owner) -> the node.
u32 Class52Construct(Guest& g, u32 node, u32 owner) {
  g.Call(guest::render::routine::LinkedSpatialNodeConstruct, node, owner);
  Class52& c = g.At<Class52>(node);
  c.word_400 = 0;
  c.linked.node.vtable = guest::render::title::kClass52Vtable;
  c.points = 0;
  c.word_412 = 0;
  return node;
}
GUEST_FUNCTION(0x8213D288, Class52Construct);

// (destination, source) -> the destination.
u32 Class52CopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::render::routine::LinkedSpatialNodeCopyFrom, destination, source);
  g.At<Class52>(destination).word_400 = static_cast<u32>(g.At<Class52>(source).word_400);
  g.At<Class52>(destination).word_404 = static_cast<u32>(g.At<Class52>(source).word_404);
  g.Call(guest::input::routine::Array16AssignB, destination + offsetof(Class52, points), source + offsetof(Class52, points));
  g.At<Class52>(destination).word_412 = static_cast<u32>(g.At<Class52>(source).word_412);
  return destination;
}
GUEST_FUNCTION(0x8213D2D8, Class52CopyFrom);

// (node): the element chain goes back to the registry pool's ring (each
// node's next word read before the ring relinks it), then the linked node's
// body. The walk ends after as many nodes as the pool can hold: a chain that
// closed into a loop would never end (logged once).
void Class48DestroyBody(Guest& g, u32 node) {
  g.Write<u32>(node, guest::render::title::kClass48Vtable);
  const u32 pool = g.Read<u32>(guest::core::title::kRegistryPool);
  if (pool != 0 && g.Read<u32>(pool) != 0) {
    const u32 capacity = PoolCapacity(g);
    u32 returned = 0;
    for (u32 element = g.Read<u32>(node + kClass48Chain); element != 0; ++returned) {
      if (returned == capacity) {
        GUEST_LOG_ONCE(kWarning, "corvale: a pooled element chain of node {:08X} is longer than its pool; the rest is left", node);
        break;
      }
      const u32 next = g.Read<u32>(element + kPooledNext);
      g.Call(guest::objects::routine::ObjectRing4Append, pool, element);
      element = next;
    }
  }
  g.Call(guest::render::routine::LinkedSpatialNodeDestroyBody, node);
}
GUEST_FUNCTION(0x8213E918, Class48DestroyBody);

}  // namespace corvale::guest::render
