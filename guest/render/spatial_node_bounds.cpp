// A slotted node's bounds in the frame of its local matrix and its base
// offset: the selected slot object answers first, then the node's shape
// object, and only then the node's records through their definitions.
#include <algorithm>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/world/title_data.h"

namespace corvale::guest::render {

namespace {

namespace title = guest::core::title;

// Virtual slots of the slot object, the shape object and a record
// definition.
inline constexpr u32 kSlotFillBox = 23;     // (box, matrix)
inline constexpr u32 kSlotBaseOffset = 24;  // f1
inline constexpr u32 kSlotExtent = 36;      // (direction, matrix, out 1, out 2)
// The slot object's byte that enables its base offset.
inline constexpr u32 kAnswersBaseOffset = 19;
inline constexpr u32 kBoxBytes = 32;
inline constexpr u32 kMatrixBytes = 64;

void Refresh(Guest& g, u32 node) {
  if ((g.At<SpatialNode>(node).flags & kNodeInSecondRing) != 0) g.CallVirtual(node, kNodeSlotJoinedSecond);
}

bool Empty(const Guest& g, u32 box) {
  for (u32 i = 0; i < 3; ++i) {
    if (!(g.Read<float>(box + 4 * i) > g.Read<float>(box + 16 + 4 * i))) return false;
  }
  return true;
}

}  // namespace

// (node, 16-byte aligned box).
void SlottedNodeComputeBounds(Guest& g, u32 node, u32 box) {
  for (u32 i = 0; i < 3; ++i) {
    g.Write<float>(box + 4 * i, g.Read<float>(title::kBoxEmptyMin));
    g.Write<float>(box + 16 + 4 * i, g.Read<float>(title::kBoxHigh));
  }
  const u32 resource = NodeResourceOf(g, node);
  if (resource == 0) return;
  const u32 local = node + kTransformBlockB;
  if (const u32 selected = g.Call(guest::render::routine::GetSlotObject, node); selected != 0) {
    Refresh(g, node);
    g.CallVirtual(selected, kSlotFillBox, box, local);
    return;
  }
  Refresh(g, node);
  g.CallVirtual(g.At<SlottedNode>(node).shape, kSlotFillBox, box, local);
  if (!Empty(g, box)) return;
  const u32 definitions = g.At<NodeResource>(resource).definitions;
  // The definitions are parallel to the node's records: a definition past
  // the last record has no matrix to place it with.
  const u32 count = core::CountedArrayCount(g, definitions);
  const s32 records = g.At<SlottedNode>(node).record_count;
  const u32 placed = records > 0 ? std::min(count, static_cast<u32>(records)) : 0;
  GuestFrame frame(g, kMatrixBytes + kBoxBytes);
  const u32 matrix = frame.Locals(), part = matrix + kMatrixBytes;
  for (u32 i = 0; i < placed; ++i) {
    Refresh(g, node);
    const u32 record = g.At<SlottedNode>(node).records + sizeof(NodeRecord) * i;
    g.Call(guest::math::routine::Mat44RelativeTransform, matrix, record, local);
    g.CallVirtual(g.Read<u32>(definitions + 4 * i), kSlotFillBox, part, matrix);
    g.Call(guest::math::routine::BoxUnion, box, part);
  }
}
GUEST_FUNCTION(0x820D5C00, SlottedNodeComputeBounds);

// (node) -> the local translation's height above the lowest point of the
// records' shapes, unless the selected slot object or the shape answers.
float EvaluateLinkedFloatVector(Guest& g, u32 node) {
  const float c0 = g.Read<float>(title::kFloatZero);
  if (NodeResourceOf(g, node) == 0) return c0;
  if (const u32 selected = g.Call(guest::render::routine::GetSlotObject, node);
      selected != 0 && g.Read<u8>(selected + kAnswersBaseOffset) != 0) {
    return g.CallVirtual<float>(selected, kSlotBaseOffset);
  }
  const float r = g.CallVirtual<float>(g.At<SlottedNode>(node).shape, kSlotBaseOffset);
  if (!(r == c0)) return r;
  const s32 records = g.At<SlottedNode>(node).record_count;
  if (records <= 0) return r;
  Refresh(g, node);
  float low = g.Read<float>(title::kBoxEmptyMin);
  GuestFrame frame(g, kMatrixBytes + 16 + 16);
  const u32 matrix = frame.Locals(), direction = matrix + kMatrixBytes, outs = direction + 16;
  for (s32 i = 0; i < records; ++i) {
    const u32 record = g.At<SlottedNode>(node).records + sizeof(NodeRecord) * static_cast<u32>(i);
    for (u32 k = 0; k < kMatrixBytes; k += 4) g.Write<u32>(matrix + k, g.Read<u32>(record + k));
    for (u32 k = 0; k < 16; k += 4) g.Write<u32>(direction + k, g.Read<u32>(guest::world::title::kThirdUnitAxis + k));
    g.CallVirtual(g.Read<u32>(record + offsetof(NodeRecord, definition)), kSlotExtent, direction, matrix, outs, outs + 4);
    low = std::min(low, g.Read<float>(outs));
  }
  return g.At<SpatialNode>(node).local_matrix[14] - low;
}
GUEST_FUNCTION(0x820D5E48, EvaluateLinkedFloatVector);

}  // namespace corvale::guest::render
