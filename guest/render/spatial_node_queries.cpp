// Node query virtuals: a slotted node's range factor (falling to 0 past a far
// band and inside a near band), its parameter vector, a node's ray query
// handed to its containing object, and the slotted node's two empty
// virtuals. Arithmetic is single precision, one rounding per operation.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::render {

namespace {

namespace title = guest::core::title;

// The linked object's far and near ranges.
inline constexpr u32 kFarRange = 88;
inline constexpr u32 kNearRange = 104;
// The view record's flag that turns the near band off.
inline constexpr u32 kNearBandOff = 0x10000000;
// Virtual slot of a node's containing object that runs a ray query.
inline constexpr u32 kContainerSlotRayQuery = 19;

}  // namespace

// (node, view record) -> f1: the scale times the near and far factors.
float SlottedNodeEvaluateRangeFactor(Guest& g, u32 node, u32 view) {
  const float c0 = g.Read<float>(title::kFloatZero), c1 = g.Read<float>(title::kFloatOne);
  const u32 linked = g.At<SpatialNode>(node).linked_object;
  if (linked == 0) return c0;
  const float d = g.Call(guest::render::routine::EvaluateMatrixCase, view, node + kTransformBlockA + 48);
  const SpatialNode& n = g.At<SpatialNode>(node);
  const float radius = n.block_a_scalars[1] * n.block_a_scalars[2];
  const float far_start = g.Read<float>(linked + kFarRange) + radius;
  float t = c1;
  if (d > far_start) {
    t = c1 - (d - far_start) / (g.Read<float>(title::kFloatTwo) * radius);
    if (t < c0) t = c0;
  }
  float near_factor = c1;
  const float near = g.Read<float>(linked + kNearRange);
  if (!(near == c0) && (g.Read<u32>(view) & kNearBandOff) == 0) {
    if (d < near) return c0;
    const float size = n.size_factors[0] * n.size_factors[1];
    if (d < size + near) near_factor = (d - near) / size;
  }
  return g.At<SlottedNode>(node).range_scale * near_factor * t;
}
GUEST_FUNCTION(0x820D4F60, SlottedNodeEvaluateRangeFactor);

// (node, 16-byte aligned destination).
void SlottedNodeGetParamVector(Guest& g, u32 node, u32 destination) {
  for (u32 i = 0; i < 4; ++i) g.Write<float>(destination + 4 * i, g.At<SlottedNode>(node).param_vector[i]);
}
GUEST_FUNCTION(0x820D5048, SlottedNodeGetParamVector);

// (-, node, ray, -, result base, f1 radius) -> what the containing object's
// ray query answers for the query record built here.
u32 SpatialNodeForwardRayQuery(Guest& g, u32, u32 node, u32 ray, u32, u32 result, float radius) {
  GuestFrame frame(g, 80);
  const u32 query = frame.Locals();
  const float length = g.Read<float>(ray + 32);
  for (u32 i = 0; i < 4; ++i) {
    const float origin = g.Read<float>(ray + 4 * i), direction = g.Read<float>(ray + 16 + 4 * i);
    g.Write<float>(query + 4 * i, i < 3 ? origin : radius);
    g.Write<float>(query + 16 + 4 * i, origin);
    g.Write<float>(query + 32 + 4 * i, origin + direction * length);
    g.Write<float>(query + 48 + 4 * i, direction);
  }
  g.Write<float>(query + 64, length);
  const u32 container = g.At<SpatialNode>(node).container;
  return g.CallVirtual<u32>(container, kContainerSlotRayQuery, query, query + 16, node, result + 16, result + 32,
                            result + 48, radius);
}
GUEST_FUNCTION(0x820D6140, SpatialNodeForwardRayQuery);

void SlottedNodeNoOp(Guest&) {}
GUEST_FUNCTION(0x820D4E30, SlottedNodeNoOp);
GUEST_FUNCTION(0x820D58C0, SlottedNodeNoOp);

}  // namespace corvale::guest::render
